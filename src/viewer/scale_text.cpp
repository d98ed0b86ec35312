#include "viewer/scale_text.h"

#include "core/globals.h"
#include "strings/string_table.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

QString ScaleChoiceText(const char* text)
{
    return QString::fromLatin1(text).replace(QLatin1Char(','), QChar(DecimalSeparator(g_nLanguage)));
}

void FitComboToItems(QComboBox* combo)
{
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QSize contents(text + 6, combo->fontMetrics().height());
    const QSize size = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, combo);
    combo->setFixedWidth(std::max(size.width(), combo->minimumSizeHint().width()));
}
