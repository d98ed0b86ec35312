#include "windows/database/help_form.h"

#include "platform/settings.h"
#include "strings/string_table.h"

#include <QPainter>

HelpForm::HelpForm(int language, const QString& programFolder, QWidget* parent) : QDialog(parent)
{
    setObjectName("HelpForm");
    setWindowTitle(QStringLiteral("Lumbrix II "));
    m_file = ProgramFolderFile(PictureFile(language), programFolder);
    m_picture.load(m_file);
    resize(m_picture.isNull() ? QSize(480, 200) : m_picture.size());
}

QString HelpForm::PictureFile(int language)
{
    switch (language) {
    case kLangFrench: return QStringLiteral("bmp/search_help_fr.png");
    case kLangPolish: return QStringLiteral("bmp/search_help_pl.png");
    case kLangItalian: return QStringLiteral("bmp/search_help_it.png");
    default: return QStringLiteral("bmp/search_help_en.png");
    }
}

QString HelpForm::MissingPictureText()
{
    return QStringLiteral("Quick find: tick the fields to search in and type what you know of the patient.\n"
                          "The help picture is not installed.");
}

void HelpForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull()) {
        p.fillRect(rect(), palette().window());
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, MissingPictureText());
        return;
    }
    p.drawPixmap((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2, m_picture);
}
