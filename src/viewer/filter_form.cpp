#include "viewer/filter_form.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "platform/settings.h"
#include "strings/error.h"
#include "platform/ui_text.h"
#include "strings/string_table.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

const QString kSubkey = QStringLiteral("Filters");
constexpr int kIsolineValues[] = {5, 12, 25};
constexpr int kLowPassValues[] = {25, 35, 150};
constexpr int kConfirmTicks = 100; // 10 s of 100 ms ticks

QString Text(StringId id) { return UiText(id); }

// A stored number, or -1 when missing or not a number.
int StoredValue(const QString& name)
{
    bool found = false;
    const QString text = ReadSettingText(kSubkey, name, &found).trimmed();
    if (!found)
        return -1;
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 && v <= 0xFFFF ? v : -1;
}

template <std::size_t N>
int IndexOf(const int (&values)[N], int v)
{
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == v)
            return int(i);
    return -1;
}

} // namespace

FilterForm::FilterForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(197, 150);
    m_labelIsoline = new QLabel(this);
    m_labelIsoline->setGeometry(8, 10, 80, 22);
    m_comboIsoline = new QComboBox(this);
    m_comboIsoline->setGeometry(92, 10, 95, 22);
    m_comboIsoline->addItems({"0,05 Hz", "0,12 Hz", "0,25 Hz"});
    m_labelLowPass = new QLabel(this);
    m_labelLowPass->setGeometry(8, 40, 80, 22);
    m_comboLowPass = new QComboBox(this);
    m_comboLowPass->setGeometry(92, 40, 95, 22);
    m_comboLowPass->addItems({"25 Hz", "35 Hz", "150 Hz"});
    m_labelPowerLine = new QLabel(this);
    m_labelPowerLine->setGeometry(8, 70, 180, 20);
    m_check50 = new QCheckBox(QStringLiteral("50 Hz"), this);
    m_check50->setGeometry(8, 92, 80, 22);
    m_check60 = new QCheckBox(QStringLiteral("60 Hz"), this);
    m_check60->setGeometry(92, 92, 80, 22);
    m_buttonSet = new QPushButton(this);
    m_buttonSet->setGeometry(60, 120, 77, 26);
    m_labelClose = new QLabel(QStringLiteral(" X"), this);
    m_labelClose->setGeometry(180, 0, 17, 16);
    m_labelClose->installEventFilter(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);

    for (QWidget* w : std::initializer_list<QWidget*>{m_comboIsoline, m_comboLowPass, m_check50, m_check60, m_buttonSet})
        w->installEventFilter(this);
    connect(m_comboIsoline, &QComboBox::currentIndexChanged, this, &FilterForm::OnIsolineChanged);
    connect(m_comboLowPass, &QComboBox::currentIndexChanged, this, &FilterForm::OnLowPassChanged);
    connect(m_check50, &QCheckBox::toggled, this, &FilterForm::On50Toggled);
    connect(m_check60, &QCheckBox::toggled, this, &FilterForm::On60Toggled);
    connect(m_buttonSet, &QPushButton::clicked, this, &FilterForm::buttonSet_Click);
    connect(m_timer, &QTimer::timeout, this, &FilterForm::OnTimerTick);
    LoadFilters();
    SetFilterStrings(0, nullptr);
}

// The labels take the width their texts need in the interface language; the
// lists, the button and the window move and grow with them.
void FilterForm::FitLabelsToTexts()
{
    const QFontMetrics fm(m_labelIsoline->font());
    const int label = std::max({80, fm.horizontalAdvance(m_labelIsoline->text()) + 4,
                                fm.horizontalAdvance(m_labelLowPass->text()) + 4});
    const int listX = 8 + label + 4;
    const int powerLine = std::max(180, fm.horizontalAdvance(m_labelPowerLine->text()) + 4);
    const int width = std::max({197, listX + 95 + 10, 8 + powerLine + 9});
    m_labelIsoline->setGeometry(8, 10, label, 22);
    m_labelLowPass->setGeometry(8, 40, label, 22);
    m_comboIsoline->setGeometry(listX, 10, 95, 22);
    m_comboLowPass->setGeometry(listX, 40, 95, 22);
    m_labelPowerLine->setGeometry(8, 70, powerLine, 20);
    const QFontMetrics bf(m_buttonSet->font());
    const int button = std::max(77, bf.horizontalAdvance(m_buttonSet->text()) + 16);
    m_buttonSet->setGeometry((width - button) / 2, 120, button, 26);
    m_labelClose->setGeometry(width - 17, 0, 17, 16);
    setFixedSize(width, 150);
}

int FilterForm::LoadFilters()
{
    m_pFilters = online_sig_filters{25, 35, 50};
    const int iso = StoredValue(QStringLiteral("isoline"));
    const int low = StoredValue(QStringLiteral("low_pass_filter"));
    const int mains = StoredValue(QStringLiteral("power_supply_filter"));
    if (iso > 0)
        m_pFilters.nIsolineFilter = uint16_t(iso);
    if (low > 0)
        m_pFilters.nLowPassFilter = uint16_t(low);
    if (mains >= 0)
        m_pFilters.nMainsFilter = uint16_t(mains);
    m_pTempFilters = m_pFilters;
    return 1;
}

void FilterForm::SetFilterStrings(int nReview, const online_sig_filters* pFilters)
{
    m_bFilling = true;
    m_nReview = nReview;
    setWindowTitle(Text(StringId::kFilters));
    m_labelIsoline->setText(Text(StringId::kIsoline));
    m_labelLowPass->setText(Text(StringId::kLowPass));
    m_labelPowerLine->setText(Text(StringId::kPowerLineFilter));
    m_buttonSet->setText(Text(StringId::kSet));
    FitLabelsToTexts();
    m_comboIsoline->setVisible(true);
    m_comboLowPass->setVisible(true);
    m_pTempFilters = m_pFilters;
    const online_sig_filters shown = nReview == 1 && pFilters ? *pFilters : m_pTempFilters;

    const int iso = IndexOf(kIsolineValues, shown.nIsolineFilter);
    if (iso >= 0)
        m_comboIsoline->setCurrentIndex(iso);
    else if (nReview == 1)
        m_comboIsoline->setVisible(false);
    const int low = IndexOf(kLowPassValues, shown.nLowPassFilter);
    if (low >= 0)
        m_comboLowPass->setCurrentIndex(low);
    else if (nReview == 1)
        m_comboLowPass->setVisible(false);
    m_check50->setChecked(shown.nMainsFilter == 50);
    m_check60->setChecked(shown.nMainsFilter == 60);

    const bool edit = nReview != 1;
    m_buttonSet->setVisible(edit);
    for (QWidget* w : std::initializer_list<QWidget*>{m_comboIsoline, m_comboLowPass, m_check50, m_check60})
        w->setEnabled(edit);
    UpdateSetEnabled();
    m_bFilling = false;
}

void FilterForm::UpdateSetEnabled()
{
    const int state = g_nGetExamState.load();
    const bool streaming = state >= 10 && state <= 99;
    m_buttonSet->setEnabled(m_nReview != 1 && streaming && m_nEnableSet == 1);
}

void FilterForm::EnableSet(int nEnable)
{
    m_nEnableSet = nEnable;
    UpdateSetEnabled();
}

void FilterForm::SetShown(bool show)
{
    m_bShow = show ? 1 : 0;
    setVisible(show);
}

void FilterForm::OnIsolineChanged(int index)
{
    if (m_bFilling || m_nReview == 1 || index < 0 || index > 2)
        return;
    m_pTempFilters.nIsolineFilter = uint16_t(kIsolineValues[index]);
}

void FilterForm::OnLowPassChanged(int index)
{
    if (m_bFilling || m_nReview == 1 || index < 0 || index > 2)
        return;
    m_pTempFilters.nLowPassFilter = uint16_t(kLowPassValues[index]);
}

void FilterForm::On50Toggled(bool on)
{
    if (m_bFilling || m_nReview == 1)
        return;
    if (on) {
        m_bFilling = true;
        m_check60->setChecked(false);
        m_bFilling = false;
    }
    m_pTempFilters.nMainsFilter = on ? 50 : 0;
}

void FilterForm::On60Toggled(bool on)
{
    if (m_bFilling || m_nReview == 1)
        return;
    if (on) {
        m_bFilling = true;
        m_check50->setChecked(false);
        m_bFilling = false;
    }
    m_pTempFilters.nMainsFilter = on ? 60 : 0;
}

void FilterForm::buttonSet_Click()
{
    if (m_nReview == 1 || m_nEnableSet != 1)
        return;
    SetShown(false);
    m_pFilters = m_pTempFilters;
    m_nTimerCounter = 0;
    g_nChangeFilters = 1;
    m_timer->start();
    setCursor(Qt::WaitCursor);
    SaveSettingText(kSubkey, QStringLiteral("isoline"), QString::number(m_pFilters.nIsolineFilter));
    SaveSettingText(kSubkey, QStringLiteral("low_pass_filter"), QString::number(m_pFilters.nLowPassFilter));
    SaveSettingText(kSubkey, QStringLiteral("power_supply_filter"), QString::number(m_pFilters.nMainsFilter));
}

void FilterForm::OnTimerTick()
{
    ++m_nTimerCounter;
    if (g_nChangeFilters.load() >= 3) {
        m_timer->stop();
        unsetCursor();
        return;
    }
    if (m_nTimerCounter > kConfirmTicks) {
        // The settings stay applied and stored; the wait cursor stays as a
        // sign that the recorder never took them.
        m_timer->stop();
        ShowError(MakeError(ErrorModule::Window, 5329, StringId::kFilterSettingError));
    }
}

void FilterForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    SetShown(false);
}

bool FilterForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_labelClose && event->type() == QEvent::MouseButtonPress) {
        SetShown(false);
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        // F5 is the keyboard form of "Set" and obeys the same enabling.
        if (m_buttonSet->isEnabled())
            buttonSet_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
