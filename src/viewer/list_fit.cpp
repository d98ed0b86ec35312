#include "viewer/list_fit.h"

#include <QHeaderView>
#include <QTreeWidget>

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
