#include "support/label_fit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

int TextWidth(const QWidget& w, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, w.fontMetrics().horizontalAdvance(line));
    return widest;
}

} // namespace

QStringList CutCaptions(QWidget& window)
{
    QStringList cut;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->width() <= 0)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            const int room = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
            const int needed = TextWidth(*label, label->text());
            if (needed > room)
                cut << QStringLiteral("label \"%1\" needs %2 px, has %3").arg(label->text()).arg(needed).arg(room);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            // A push button's size hint holds a minimum width that has
            // nothing to do with its text; below it, its text and margins must fit.
            const QStyle* style = button->style();
            const int needed = qobject_cast<QPushButton*>(button)
                                   ? std::min(button->sizeHint().width(),
                                              TextWidth(*button, button->text()) +
                                                  2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                                  (button->icon().isNull() ? 0 : button->iconSize().width() + 4))
                                   : button->sizeHint().width();
            if (needed > button->width())
                cut << QStringLiteral("button \"%1\" needs %2 px, has %3").arg(button->text()).arg(needed).arg(button->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Every item shows in the closed box once chosen: its text must fit
            // the box's text field.
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.frame = combo->hasFrame();
            const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
            for (int i = 0; i < combo->count(); ++i) {
                const int needed = TextWidth(*combo, combo->itemText(i)) + (combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4);
                if (needed > room)
                    cut << QStringLiteral("combo item \"%1\" needs %2 px, has %3").arg(combo->itemText(i)).arg(needed).arg(room);
            }
        } else if (auto* view = qobject_cast<QTreeView*>(w)) {
            QHeaderView* header = view->header();
            if (header->isHidden() || !view->model())
                continue;
            const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                const QString text = view->model()->headerData(i, Qt::Horizontal).toString();
                if (TextWidth(*header, text) + margin > header->sectionSize(i))
                    cut << QStringLiteral("header \"%1\" needs %2 px, has %3")
                               .arg(text)
                               .arg(TextWidth(*header, text) + margin)
                               .arg(header->sectionSize(i));
            }
        }
    }
    return cut;
}


bool CellTextShows(QTreeWidget& list, QTreeWidgetItem* row, int column)
{
    const QRect cell = list.visualItemRect(row).intersected(
        QRect(list.columnViewportPosition(column), 0, list.columnWidth(column), list.viewport()->height()));
    const QImage shot = list.viewport()->grab(cell).toImage();
    // The background is the cell's most frequent grey.
    std::array<int, 256> greys{};
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++greys[std::size_t(qGray(shot.pixel(x, y)))];
    const int background = int(std::max_element(greys.begin(), greys.end()) - greys.begin());
    int contrasting = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            contrasting += std::abs(qGray(shot.pixel(x, y)) - background) > 90 ? 1 : 0;
    return contrasting > 20;
}
