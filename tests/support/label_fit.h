#pragma once
// Captions cut by their widgets: a label, button, check box or list header
// whose text needs more width than the widget gives it.

#include "core/globals.h"
#include "strings/string_table.h"

#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The interface language of a test, English again afterwards.
class LanguageScope {
public:
    explicit LanguageScope(int language)
    {
        g_nLanguage = language;
        SelectStringTable(language);
    }
    ~LanguageScope()
    {
        g_nLanguage = kLangEnglish;
        SelectStringTable(kLangEnglish);
    }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

// The cut captions among the visible widgets of `window`, one line each
// with the text and the widths needed and given.
QStringList CutCaptions(QWidget& window);

// Whether a cell of a shown list draws its text so that it stands out from
// the cell's background (a selected row's text in the background's colour
// does not).
bool CellTextShows(QTreeWidget& list, QTreeWidgetItem* row, int column);
