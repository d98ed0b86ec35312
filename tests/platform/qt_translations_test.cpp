// Qt's own dialog texts follow the interface language.

#include "platform/qt_translations.h"
#include "strings/string_table.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsSpeakTheInterfaceLanguage)
{
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_pl.qm"))
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    const struct {
        int language;
        const char* cancel;
    } cases[] = {{kLangPolish, "Anuluj"}, {kLangFrench, "Annuler"}, {kLangItalian, "Annulla"}, {kLangEnglish, "Cancel"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(SelectQtTranslations(c.language)) << c.language;
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), c.cancel) << c.language;
    }
}
