#pragma once
// Captions cut by their widgets: a label, button, check box or list header
// whose text needs more width than the widget gives it.

#include <QStringList>

class QWidget;

// The cut captions among the visible widgets of `window`, one line each
// with the text and the widths needed and given.
QStringList CutCaptions(QWidget& window);
