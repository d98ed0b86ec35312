#include "viewer/tool_strip_overflow.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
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
        if (pinned) {
            m_pinned.push_back(tool);
        } else if (qobject_cast<QComboBox*>(tool) != nullptr && !m_groups.empty()) {
            Group& group = m_groups.back();
            group.tools.push_back(tool);
            if (group.caption == nullptr)
                group.caption = qobject_cast<QLabel*>(group.tools.front());
        } else {
            m_groups.push_back(Group{{tool}});
        }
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
    ShowCaptionsAsTips();
}

bool ToolStripOverflow::InPanel(const QWidget* tool) const { return tool->parentWidget() == m_panel; }

void ToolStripOverflow::Fit()
{
    if (m_fitting)
        return;
    const Plan plan = Placement();
    if (plan != m_plan)
        Rebuild(plan);
    ShowCaptionsAsTips();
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

int ToolStripOverflow::ToolWidth(const QWidget* tool, bool shortCaption) const
{
    if (!Intended(tool))
        return -1;
    if (qobject_cast<const QLabel*>(tool) != nullptr)
        return shortCaption ? 0 : tool->sizeHint().width();
    return tool->sizeHint().expandedTo(tool->minimumSize()).boundedTo(tool->maximumSize()).width();
}

int ToolStripOverflow::GroupWidth(const Group& group, bool shortCaption) const
{
    int width = -1;
    for (const QWidget* tool : group.tools)
        if (const int w = ToolWidth(tool, shortCaption && tool == group.caption); w >= 0)
            width += (width >= 0 ? m_row->spacing() : 1) + w;
    return width;
}

int ToolStripOverflow::RowWidth(bool shortCaptions) const
{
    int width = -1;
    const auto add = [&](int w) {
        if (w >= 0)
            width += (width >= 0 ? m_row->spacing() : 1) + w;
    };
    for (const Group& group : m_groups)
        add(GroupWidth(group, shortCaptions));
    for (const QWidget* tool : m_pinned)
        add(ToolWidth(tool, false));
    return width;
}

ToolStripOverflow::Plan ToolStripOverflow::Placement() const
{
    const int spacing = m_row->spacing();
    const QMargins margins = m_row->contentsMargins();
    const int available = m_strip->width() - margins.left() - margins.right();

    // First the captions give up their room (their boxes show them as tips),
    // then the last groups move into the panel, where they keep them.
    Plan plan{false, std::vector<int>(m_groups.size(), -1)};
    if (RowWidth(false) <= available)
        return plan;
    plan.shortCaptions = true;
    if (RowWidth(true) <= available)
        return plan;

    // The extension button comes right after the last group that fits.
    int used = m_extension->sizeHint().width();
    for (const QWidget* tool : m_pinned)
        if (const int w = ToolWidth(tool, false); w >= 0)
            used += spacing + w;
    const int panelWidth = std::max(m_host->width() - margins.left() - margins.right() - 2 * m_panel->frameWidth(), 1);
    bool overflowing = false;
    int panelRow = 0;
    int rowWidth = -1;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const int onStrip = GroupWidth(m_groups[i], true);
        if (!overflowing && (onStrip < 0 || used + onStrip + spacing <= available)) {
            used += onStrip >= 0 ? onStrip + spacing : 0;
            continue;
        }
        overflowing = true;
        plan.rows[i] = panelRow;
        const int w = GroupWidth(m_groups[i], false);
        if (w < 0)
            continue;
        if (rowWidth >= 0 && rowWidth + spacing + w > panelWidth) {
            plan.rows[i] = ++panelRow;
            rowWidth = -1;
        }
        rowWidth += (rowWidth >= 0 ? spacing : 1) + w;
    }
    return plan;
}

void ToolStripOverflow::Rebuild(const Plan& plan)
{
    m_fitting = true;
    Empty(m_row);
    Empty(m_panelRows);
    std::vector<QHBoxLayout*> rows;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const bool toStrip = plan.rows[i] < 0;
        QHBoxLayout* to = m_row;
        if (!toStrip) {
            while (int(rows.size()) <= plan.rows[i]) {
                rows.push_back(new QHBoxLayout);
                rows.back()->setSpacing(m_row->spacing());
                m_panelRows->addLayout(rows.back());
            }
            to = rows[std::size_t(plan.rows[i])];
        }
        if (QLabel* caption = m_groups[i].caption)
            caption->setMaximumWidth(toStrip && plan.shortCaptions ? 0 : QWIDGETSIZE_MAX);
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
    m_plan = plan;
    m_row->activate();
    m_fitting = false;
}

void ToolStripOverflow::ShowCaptionsAsTips()
{
    for (Group& group : m_groups) {
        if (group.caption == nullptr)
            continue;
        const bool hidden = group.caption->maximumWidth() == 0;
        if (!hidden && !group.tipsFromCaption)
            continue;
        for (QWidget* tool : group.tools)
            if (tool != group.caption)
                tool->setToolTip(hidden ? group.caption->text() : QString());
        group.tipsFromCaption = hidden;
    }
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
