#include "viewer/tool_strip_overflow.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shown, or to be shown with its window; hidden only when hidden on purpose
// (a tool of the other mode).
bool Intended(const QWidget* tool)
{
    return !(tool->isHidden() && tool->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// Takes every item out of the layout, sub-layouts with their items; the
// widgets themselves stay.
void Empty(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout())
            Empty(inner);
        delete item;
    }
}

} // namespace

ToolStripOverflow::ToolStripOverflow(QWidget* strip, QHBoxLayout* row, QWidget* host)
    : QObject(strip), m_strip(strip), m_row(row), m_host(host)
{
    bool pinned = false;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QWidget* tool = item->widget();
        if (tool == nullptr) {
            pinned = pinned || item->spacerItem() != nullptr;
            continue;
        }
        if (pinned)
            m_pinned.push_back(tool);
        else if (qobject_cast<QComboBox*>(tool) != nullptr && !m_groups.empty())
            m_groups.back().tools.push_back(tool);
        else
            m_groups.push_back(Group{{tool}});
    }
    Empty(row);

    m_extension = new QToolButton(strip);
    m_extension->setObjectName(QStringLiteral("toolStripExtension"));
    m_extension->setIcon(strip->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    m_extension->setCheckable(true);
    m_extension->setAutoRaise(true);
    m_extension->setFocusPolicy(Qt::NoFocus);
    m_extension->setFixedHeight(32);
    m_extension->hide();

    m_panel = new QFrame(host);
    m_panel->setObjectName(QStringLiteral("toolStripPanel"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panel->hide();
    m_panelRows = new QVBoxLayout(m_panel);
    m_panelRows->setContentsMargins(row->contentsMargins());
    m_panelRows->setSpacing(row->spacing());

    connect(m_extension, &QToolButton::toggled, this, [this](bool open) {
        if (open) {
            PlacePanel();
            m_panel->show();
        } else {
            m_panel->hide();
        }
    });
    strip->installEventFilter(this);
    m_panel->installEventFilter(this);
    Rebuild(Placement());
}

bool ToolStripOverflow::InPanel(const QWidget* tool) const { return tool->parentWidget() == m_panel; }

void ToolStripOverflow::Fit()
{
    if (m_fitting)
        return;
    const std::vector<int> placement = Placement();
    if (placement != m_placement)
        Rebuild(placement);
    if (m_panel->isVisible())
        PlacePanel();
}

void ToolStripOverflow::RaisePanel()
{
    if (m_panel->isVisible())
        m_panel->raise();
}

bool ToolStripOverflow::eventFilter(QObject* watched, QEvent* event)
{
    // A tool shown or hidden, a new text or a new width of the window.
    const bool relayout = event->type() == QEvent::LayoutRequest || (watched == m_strip && event->type() == QEvent::Resize);
    if (relayout)
        Fit();
    return QObject::eventFilter(watched, event);
}

int ToolStripOverflow::ToolWidth(const QWidget* tool) const
{
    if (!Intended(tool))
        return 0;
    return tool->sizeHint().expandedTo(tool->minimumSize()).boundedTo(tool->maximumSize()).width();
}

int ToolStripOverflow::GroupWidth(const Group& group) const
{
    int width = 0;
    for (const QWidget* tool : group.tools)
        if (const int w = ToolWidth(tool); w > 0)
            width += (width > 0 ? m_row->spacing() : 0) + w;
    return width;
}

std::vector<int> ToolStripOverflow::Placement() const
{
    const int spacing = m_row->spacing();
    const QMargins margins = m_row->contentsMargins();
    const int available = m_strip->width() - margins.left() - margins.right();

    int pinnedWidth = 0;
    for (const QWidget* tool : m_pinned)
        if (const int w = ToolWidth(tool); w > 0)
            pinnedWidth += spacing + w;
    int all = pinnedWidth;
    for (const Group& group : m_groups)
        if (const int w = GroupWidth(group); w > 0)
            all += spacing + w;
    std::vector<int> placement(m_groups.size(), -1);
    if (all - spacing <= available)
        return placement;

    // The extension button comes right after the last tool that fits.
    int used = m_extension->sizeHint().width() + pinnedWidth;
    const int panelWidth = std::max(m_host->width() - margins.left() - margins.right() - 2 * m_panel->frameWidth(), 1);
    bool overflowing = false;
    int panelRow = 0;
    int rowWidth = 0;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const int w = GroupWidth(m_groups[i]);
        if (!overflowing && (w == 0 || used + w + spacing <= available)) {
            used += w > 0 ? w + spacing : 0;
            continue;
        }
        overflowing = true;
        if (w > 0 && rowWidth > 0 && rowWidth + spacing + w > panelWidth) {
            ++panelRow;
            rowWidth = 0;
        }
        rowWidth += w > 0 ? (rowWidth > 0 ? spacing : 0) + w : 0;
        placement[i] = panelRow;
    }
    return placement;
}

void ToolStripOverflow::Rebuild(const std::vector<int>& placement)
{
    m_fitting = true;
    Empty(m_row);
    Empty(m_panelRows);
    std::vector<QHBoxLayout*> rows;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const bool toStrip = placement[i] < 0;
        QHBoxLayout* to = m_row;
        if (placement[i] >= 0) {
            while (int(rows.size()) <= placement[i]) {
                rows.push_back(new QHBoxLayout);
                rows.back()->setSpacing(m_row->spacing());
                m_panelRows->addLayout(rows.back());
            }
            to = rows[std::size_t(placement[i])];
        }
        for (QWidget* tool : m_groups[i].tools) {
            const bool intended = Intended(tool);
            to->addWidget(tool);
            // Back from the panel: shown now, not after the next events.
            if (toStrip && intended && m_strip->isVisible())
                tool->show();
        }
    }
    for (QHBoxLayout* r : rows)
        r->addStretch(1);
    const bool overflow = !rows.empty();
    if (overflow)
        m_row->addWidget(m_extension);
    m_row->addStretch(1);
    for (QWidget* tool : m_pinned)
        m_row->addWidget(tool);
    m_extension->setVisible(overflow);
    if (!overflow)
        m_extension->setChecked(false);
    m_placement = placement;
    m_row->activate();
    m_fitting = false;
}

void ToolStripOverflow::PlacePanel()
{
    m_panelRows->activate();
    const QSize size = m_panel->sizeHint();
    const int extensionRight = m_extension->mapTo(m_host, QPoint(m_extension->width(), 0)).x();
    const int x = std::max(0, std::min(extensionRight, m_host->width()) - size.width());
    const int y = m_strip->mapTo(m_host, QPoint(0, m_strip->height())).y();
    m_panel->setGeometry(x, y, size.width(), size.height());
    m_panel->raise();
}
