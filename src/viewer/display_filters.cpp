#include "viewer/display_filters.h"

#include "core/globals.h"
#include "strings/string_table.h"
#include "viewer/live_text.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Texts 440-445: the submenu's title (also the on-state's prefix), its entries.
constexpr StringId kTextTitle = StringId::kDisplayFilters;
constexpr StringId kTextBaseline = StringId::kBaselineWanderFilter05Hz;
constexpr StringId kTextMains = StringId::kMainsFilter;
constexpr StringId kTextLowPass40 = StringId::kLowPassFilter40Hz;
constexpr StringId kTextLowPass150 = StringId::kLowPassFilter150Hz;
constexpr StringId kTextAllOff = StringId::kDisplayFiltersOff;

QString HzText(double hz)
{
    QString s = QString::number(hz);
    return s.replace(QLatin1Char('.'), QChar(DecimalSeparator(g_nLanguage))) + QStringLiteral(" Hz");
}

} // namespace

ReviewFilters::ReviewFilters(QObject* parent) : QObject(parent) {}

ReviewFilters::~ReviewFilters() = default;

QMenu* ReviewFilters::Menu(QWidget* parent)
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(parent);
    m_menu->setObjectName(QStringLiteral("menuDisplayFilters"));
    auto add = [this](const char* name) {
        QAction* a = m_menu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        return a;
    };
    m_actBaseline = add("actFilterBaseline");
    m_actMains = add("actFilterMains");
    m_actLowPass40 = add("actFilterLowPass40");
    m_actLowPass150 = add("actFilterLowPass150");
    m_menu->addSeparator();
    m_actOff = m_menu->addAction(QString());
    m_actOff->setObjectName(QStringLiteral("actFiltersOff"));
    connect(m_actBaseline, &QAction::triggered, this, [this](bool on) {
        ReviewFilterSwitches s = m_switches;
        s.baseline = on;
        SetSwitches(s);
    });
    connect(m_actMains, &QAction::triggered, this, [this](bool on) {
        ReviewFilterSwitches s = m_switches;
        s.mains = on;
        SetSwitches(s);
    });
    // The two low-pass corners exclude each other; a second click switches off.
    connect(m_actLowPass40, &QAction::triggered, this, [this](bool on) {
        ReviewFilterSwitches s = m_switches;
        s.lowPassHz = on ? 40 : 0;
        SetSwitches(s);
    });
    connect(m_actLowPass150, &QAction::triggered, this, [this](bool on) {
        ReviewFilterSwitches s = m_switches;
        s.lowPassHz = on ? 150 : 0;
        SetSwitches(s);
    });
    connect(m_actOff, &QAction::triggered, this, [this] { SetSwitches({}); });
    SetTexts();
    SyncMenu();
    return m_menu;
}

void ReviewFilters::SetTexts()
{
    if (!m_menu)
        return;
    m_menu->setTitle(LiveText(kTextTitle));
    m_actBaseline->setText(LiveText(kTextBaseline));
    m_actMains->setText(LiveText(kTextMains) + QLatin1Char(' ') + HzText(m_mainsHz));
    m_actLowPass40->setText(LiveText(kTextLowPass40));
    m_actLowPass150->setText(LiveText(kTextLowPass150));
    m_actOff->setText(LiveText(kTextAllOff));
}

void ReviewFilters::SyncMenu()
{
    if (!m_menu)
        return;
    m_actBaseline->setChecked(m_switches.baseline);
    m_actMains->setChecked(m_switches.mains);
    m_actLowPass40->setChecked(m_switches.lowPassHz == 40);
    m_actLowPass150->setChecked(m_switches.lowPassHz == 150);
    m_actOff->setEnabled(Active());
    // A long recording is read through the recorder's filter settings instead.
    m_menu->setEnabled(m_main.record != nullptr);
}

void ReviewFilters::SetSwitches(const ReviewFilterSwitches& switches)
{
    ReviewFilterSwitches s = switches;
    if (s.lowPassHz != 40 && s.lowPassHz != 150)
        s.lowPassHz = 0;
    const bool differs = !(s == m_switches);
    m_switches = s;
    SyncMenu();
    if (!differs)
        return;
    Refilter();
    Q_EMIT changed();
}

void ReviewFilters::SetMainsHz(int hz)
{
    const int mains = hz == 60 ? 60 : 50;
    if (mains == m_mainsHz)
        return;
    m_mainsHz = mains;
    SetTexts();
    if (m_switches.mains) {
        Refilter();
        Q_EMIT changed();
    }
}

FilterBands ReviewFilters::Bands() const
{
    FilterBands b;
    b.highPassHz = m_switches.baseline ? kBaselineHz : 0;
    b.lowPassHz = m_switches.lowPassHz;
    b.mainsHz = m_switches.mains ? m_mainsHz : 0;
    return b;
}

void ReviewFilters::SetRecord(const sig_lead_group* record, int samplingRate)
{
    m_main.record = record;
    m_main.rate = samplingRate;
    Refilter();
    SyncMenu();
}

void ReviewFilters::SetComparedRecord(const sig_lead_group* record, int samplingRate)
{
    m_compared.record = record;
    m_compared.rate = samplingRate;
    m_compared.Refilter(Bands(), Active());
}

void ReviewFilters::BindPrintManager(CPrintManager* printManager)
{
    m_printManager = printManager;
    Publish();
}

void ReviewFilters::OpenExamination(const sig_lead_group* record, const ExamData& exam)
{
    m_switches = {};
    m_recorded = {exam.nHighPassFilter, exam.nLowPassFilter, exam.nMainsFilter};
    SetRecord(record, exam.nSamplingRate);
}

void ReviewFilters::CloseExamination()
{
    m_recorded = {};
    m_compared.record = nullptr;
    SetRecord(nullptr, 0);
}

namespace {

// The record's leads 0-11 filtered into copy (same slots, codes and names).
void FilterInto(const sig_lead_group& record, const DisplayFilter& filter, sig_lead_group& copy)
{
    int32_t longest = 0;
    for (int slot = 0; slot < kRecordLeads; ++slot)
        if (const sig_single_lead* lead = record.pLeads[std::size_t(slot)])
            longest = std::max(longest, lead->nLen);
    copy.CreateLeads(kRecordLeads, longest);
    copy.nLeads = record.nLeads;
    copy.nFlags = record.nFlags;
    std::vector<float> x;
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        const sig_single_lead* from = record.pLeads[std::size_t(slot)];
        sig_single_lead* to = copy.pLeads[std::size_t(slot)];
        if (from == nullptr) {
            copy.pLeads[std::size_t(slot)] = nullptr;
            continue;
        }
        to->nLeadID = from->nLeadID;
        std::copy(std::begin(from->szName), std::end(from->szName), std::begin(to->szName));
        to->nFilePos = from->nFilePos;
        to->nLen = from->pSamples ? from->nLen : 0;
        if (to->nLen <= 0)
            continue;
        x.assign(from->pSamples, from->pSamples + from->nLen);
        filter.Apply(x, 0, x.size());
        for (int32_t i = 0; i < to->nLen; ++i)
            to->pSamples[i] = int16_t(std::clamp(std::lround(x[std::size_t(i)]), -32768L, 32767L));
    }
}

} // namespace

void ReviewFilters::Filtered::Refilter(const FilterBands& bands, bool active)
{
    valid = false;
    if (!active || record == nullptr || record->Empty() || rate <= 0)
        return;
    FilterInto(*record, DisplayFilter(bands, rate), copy);
    valid = true;
}

void ReviewFilters::Refilter()
{
    m_main.Refilter(Bands(), Active());
    m_compared.Refilter(Bands(), Active());
    Publish();
}

const sig_lead_group* ReviewFilters::Shown() const { return m_main.valid && Active() ? &m_main.copy : nullptr; }

const sig_lead_group* ReviewFilters::ShownCompared() const
{
    return m_compared.valid && Active() ? &m_compared.copy : nullptr;
}

const sig_single_lead* ReviewFilters::Source(const sig_single_lead* lead) const
{
    for (const Filtered* s : {&m_main, &m_compared})
        if (lead != nullptr && s->valid && s->record != nullptr)
            for (int slot = 0; slot < kRecordLeads; ++slot)
                if (s->copy.pLeads[std::size_t(slot)] == lead)
                    return s->record->pLeads[std::size_t(slot)];
    return lead;
}

PrintFilterInfo ReviewFilters::FooterFilters() const
{
    PrintFilterInfo f = m_recorded;
    // The stronger filter of the recorder's and ours is the one in effect.
    if (m_switches.baseline)
        f.nHighPass = std::max(f.nHighPass, int(std::lround(kBaselineHz * 100)));
    if (m_switches.lowPassHz > 0)
        f.nLowPass = f.nLowPass > 0 ? std::min(f.nLowPass, m_switches.lowPassHz) : m_switches.lowPassHz;
    if (m_switches.mains)
        f.nMains = m_mainsHz;
    return f;
}

void ReviewFilters::Publish() const
{
    if (m_printManager == nullptr)
        return;
    const sig_lead_group* shown = Shown();
    m_printManager->SetDisplayRecord(shown);
    if (shown)
        m_printManager->SetDisplayFilters(FooterFilters());
    else
        m_printManager->ClearDisplayFilters();
}

QString ReviewFilters::StateText() const
{
    if (Shown() == nullptr)
        return {};
    QStringList parts;
    if (m_switches.baseline)
        parts << HzText(kBaselineHz);
    if (m_switches.mains)
        parts << HzText(m_mainsHz);
    if (m_switches.lowPassHz > 0)
        parts << HzText(m_switches.lowPassHz);
    return LiveText(kTextTitle) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

void ReviewFilters::DrawState(QPainter& painter, int right, int y) const
{
    const QString text = StateText();
    if (text.isEmpty())
        return;
    const QFontMetrics fm(painter.font());
    painter.drawText(QPoint(right - fm.horizontalAdvance(text), y), text);
}
