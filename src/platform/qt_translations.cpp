#include "platform/qt_translations.h"

#include "strings/string_table.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool SelectQtTranslations(int language)
{
    static std::unique_ptr<QTranslator> current;
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const char* code = language == kLangPolish ? "pl" : language == kLangFrench ? "fr" : language == kLangItalian ? "it" : nullptr;
    if (code == nullptr)
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(code),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    current = std::move(translator);
    return true;
}
