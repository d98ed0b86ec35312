#pragma once
// Sizing of the small fixed lists of the analysis windows: a list of a few
// rows is as tall and as wide as its rows and columns, so no scroll bar hides
// one of them.

class QTreeWidget;

// Columns sized to their contents; the list's minimum size then holds the
// header, every row and every column without scroll bars.
void FitListToRows(QTreeWidget* list);
