#pragma once
// Sizing and grid lines of small lists: those of the analysis windows are as tall and as
// wide as their rows and columns, so no scroll bar hides one of them; the
// examination lists keep their usual widths unless a date or name needs more.

#include <QString>

class QTreeWidget;

// Columns sized to their contents; the list's minimum size then holds the
// header, every row and every column without scroll bars.
void FitListToRows(QTreeWidget* list);

// Each column at least as wide as its contents, never narrower than it was.
void WidenColumnsToContents(QTreeWidget* list);

// A style sheet drawing grid lines of this colour around every cell; a
// selected row keeps the highlight behind its text (a rule for the items
// alone leaves the text in the highlight's colour on a plain background).
QString GridLinesStyle(const QString& colour);
