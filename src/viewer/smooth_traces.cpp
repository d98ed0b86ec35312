#include "viewer/smooth_traces.h"

#include "platform/settings.h"
#include "viewer/live_text.h"

#include <QAction>
#include <QPainter>
#include <QWidget>

namespace {

const QString kSubkey = QStringLiteral("Settings");
const QString kName = QStringLiteral("smooth_traces");
constexpr StringId kTextSmoothTraces = StringId::kSmoothTraces;

} // namespace

SmoothTraces::SmoothTraces(QObject* parent) : QObject(parent)
{
    bool found = false;
    const QString stored = ReadSettingText(kSubkey, kName, &found).trimmed();
    m_on = !found || stored != QStringLiteral("0");
}

QAction* SmoothTraces::Action(QWidget* parent)
{
    if (m_action)
        return m_action;
    m_action = new QAction(parent);
    m_action->setObjectName(QStringLiteral("actSmoothTraces"));
    m_action->setCheckable(true);
    m_action->setChecked(m_on);
    connect(m_action, &QAction::triggered, this, &SmoothTraces::SetOn);
    SetTexts();
    return m_action;
}

void SmoothTraces::SetTexts()
{
    if (m_action)
        m_action->setText(LiveText(kTextSmoothTraces));
}

void SmoothTraces::SetOn(bool on)
{
    if (m_action)
        m_action->setChecked(on);
    if (on == m_on)
        return;
    m_on = on;
    SaveSettingText(kSubkey, kName, on ? QStringLiteral("1") : QStringLiteral("0"));
    Q_EMIT changed();
}

void SmoothTraces::Apply(QPainter& painter) const
{
    if (!m_on)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The points sit on whole pixels; the centres keep vertical strokes one
    // pixel wide instead of two half-grey ones. The pens stay one pixel wide:
    // wider smoothed lines leave the raster engine's fast path (ten times slower).
    painter.translate(0.5, 0.5);
}
