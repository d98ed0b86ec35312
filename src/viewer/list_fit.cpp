#include "viewer/list_fit.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

void FitListToRows(QTreeWidget* list)
{
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    int width = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        list->resizeColumnToContents(c);
        width += list->columnWidth(c);
    }
    int height = header->sizeHint().height();
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        height += list->sizeHintForRow(r) > 0 ? list->sizeHintForRow(r) : list->fontMetrics().height() + 4;
    const int frame = 2 * list->frameWidth() + 2;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumSize(width + frame, height + frame);
    header->setStretchLastSection(true);
}

void WidenColumnsToContents(QTreeWidget* list)
{
    for (int c = 0; c < list->columnCount(); ++c) {
        const int usual = list->columnWidth(c);
        list->resizeColumnToContents(c);
        list->setColumnWidth(c, std::max(usual, list->columnWidth(c)));
    }
}

QString GridLinesStyle(const QString& colour)
{
    return QStringLiteral("QTreeView::item { border: 1px solid %1; }"
                          "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }")
        .arg(colour);
}
