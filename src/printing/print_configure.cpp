#include "printing/print_configure.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "formats/ecg_record.h"
#include "platform/dialogs.h"
#include "platform/ui_text.h"
#include "strings/string_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr int kSpeeds[] = {25, 50, 100, 250, 500, 1000};
constexpr int kAmplitudes[] = {5, 10, 20, 40, 50};
constexpr int kLeadCounts[] = {1, 3, 6, 12};
const char* const kLeadNames[12] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};

// The sheet of the chosen orientation, framed.
class OrientationPicture : public QWidget {
public:
    explicit OrientationPicture(const int32_t* landscape, QWidget* parent) : QWidget(parent), m_landscape(landscape)
    {
        setFixedSize(70, 70);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::darkGray, 1));
        const QRect sheet = *m_landscape == 1 ? QRect(5, 15, 60, 42) : QRect(14, 5, 42, 60);
        p.fillRect(sheet, Qt::white);
        p.drawRect(sheet);
        p.setPen(QPen(QColor(200, 120, 120), 1));
        for (int y = sheet.top() + 6; y < sheet.bottom(); y += 6)
            p.drawLine(sheet.left() + 3, y, sheet.right() - 3, y);
    }

private:
    const int32_t* m_landscape;
};

} // namespace

PrintedGrid::PrintedGrid(int thickness, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(T(StringId::kGridThickness));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(T(StringId::kGridThickness), this));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(T(StringId::kThin), this));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 20);
    m_slider->setValue(thickness / 5);
    m_nTrackBarPos = m_slider->value();
    row->addWidget(m_slider);
    row->addWidget(new QLabel(T(StringId::kThick), this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    m_buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    m_buttonCancel = new QPushButton(T(StringId::kCancel), this);
    buttons->addStretch();
    buttons->addWidget(m_buttonOk);
    buttons->addWidget(m_buttonCancel);
    layout->addLayout(buttons);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { m_nTrackBarPos = v; });
    connect(m_buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

PrintConfigure::PrintConfigure(const sig_lead_group* pRecordGroup, PrintSignalParams* params, bool bOnlySave,
                               int nConf, QWidget* parent)
    : QDialog(parent), m_pRecordGroup(pRecordGroup), m_pParams(params), m_bOnlySave(bOnlySave),
      m_nConf(nConf == kPrintConfMain ? kPrintConfMain : kPrintConfSecond)
{
    const bool main = nConf == kPrintConfMain;
    setWindowTitle(main ? T(StringId::kPrintingConfiguration) : T(StringId::kSecondPrintingConfiguration));
    m_labelHeading = new QLabel(main ? T(StringId::kMainPrintingConfiguration)
                                     : T(StringId::kSecondPrintingConfiguration) + QStringLiteral(" - ") +
                                           T(StringId::kPrintingPatient),
                                this);

    m_comboSpeed = new QComboBox(this);
    // "2.5 mm/s" with the interface language's decimal separator.
    m_comboSpeed->addItems({QStringLiteral("2") + QChar(DecimalSeparator(g_nLanguage)) + QStringLiteral("5 mm/s"),
                            "5 mm/s", "10 mm/s", "25 mm/s", "50 mm/s", "100 mm/s"});
    m_comboSpeed->setCurrentIndex(3);
    m_comboAmplitude = new QComboBox(this);
    m_comboAmplitude->addItems({"5 mm/mV", "10 mm/mV", "20 mm/mV", "40 mm/mV", "50 mm/mV"});
    m_comboAmplitude->setCurrentIndex(1);
    m_comboLeads = new QComboBox(this);
    m_comboLeads->addItems({"1", "3", "6", "12"});
    m_comboLeads->setCurrentIndex(1);

    auto* orientation = new QGroupBox(T(StringId::kOrientation), this);
    m_radioLandscape = new QRadioButton(T(StringId::kLandscape), orientation);
    m_radioPortrait = new QRadioButton(T(StringId::kPortrait), orientation);
    m_picture = new OrientationPicture(&m_pParams->landscape, orientation);
    auto* ol = new QHBoxLayout(orientation);
    auto* oradios = new QVBoxLayout;
    oradios->addWidget(m_radioLandscape);
    oradios->addWidget(m_radioPortrait);
    ol->addLayout(oradios);
    ol->addWidget(m_picture);

    auto* scope = new QGroupBox(T(StringId::kScope), this);
    m_radioOnePage = new QRadioButton(T(StringId::kOnePage), scope);
    m_radioMorePages = new QRadioButton(T(StringId::kSeveralPages), scope);
    m_editPages = new QLineEdit(scope);
    m_editPages->setMaximumWidth(60);
    auto* sl = new QGridLayout(scope);
    sl->addWidget(m_radioOnePage, 0, 0);
    sl->addWidget(m_radioMorePages, 1, 0);
    sl->addWidget(m_editPages, 1, 1);

    auto* begin = new QGroupBox(T(StringId::kBeginAt), this);
    m_radioBegin = new QRadioButton(T(StringId::kBeginningOfExamination), begin);
    m_radioCurrent = new QRadioButton(T(StringId::kCurrentViewPosition), begin);
    m_radioTime = new QRadioButton(T(StringId::kTime), begin);
    m_editTime = new QDateTimeEdit(begin);
    auto* bl = new QGridLayout(begin);
    bl->addWidget(m_radioBegin, 0, 0, 1, 2);
    bl->addWidget(m_radioCurrent, 1, 0, 1, 2);
    bl->addWidget(m_radioTime, 2, 0);
    bl->addWidget(m_editTime, 2, 1);
    m_radioTime->setEnabled(false);
    m_editTime->setEnabled(false);

    auto* channels = new QGroupBox(T(StringId::kChannels), this);
    m_checkAuto = new QCheckBox(T(StringId::kAutomatic), channels);
    m_checkManual = new QCheckBox(T(StringId::kManual), channels);
    auto* cl = new QGridLayout(channels);
    cl->addWidget(m_checkAuto, 0, 0);
    cl->addWidget(new QLabel(T(StringId::kChannelsPerPage), channels), 0, 1);
    cl->addWidget(m_comboLeads, 0, 2);
    m_radio1Column = new QRadioButton(T(StringId::k1Column), channels);
    m_radio2Columns = new QRadioButton(T(StringId::k2Columns), channels);
    m_checkDownII = new QCheckBox(T(StringId::kPrintChannelIiBottom), channels);
    cl->addWidget(m_radio1Column, 1, 0);
    cl->addWidget(m_radio2Columns, 1, 1);
    cl->addWidget(m_checkDownII, 1, 2);
    cl->addWidget(m_checkManual, 2, 0);
    for (int i = 0; i < 12; ++i) {
        m_checkLeads[std::size_t(i)] = new QCheckBox(QString::fromLatin1(kLeadNames[i]), channels);
        cl->addWidget(m_checkLeads[std::size_t(i)], 3 + i / 6, i % 6);
    }

    auto* analysis = new QGroupBox(T(StringId::kAnalysis), this);
    m_checkReport = new QCheckBox(T(StringId::kPrintAnalysisReport), analysis);
    m_checkInterpret = new QCheckBox(T(StringId::kPrintInterpretation), analysis);
    m_checkAnaWithSignal = new QCheckBox(T(StringId::kPrintAnalysisParametersSignal), analysis);
    auto* al = new QVBoxLayout(analysis);
    al->addWidget(m_checkReport);
    al->addWidget(m_checkInterpret);
    al->addWidget(m_checkAnaWithSignal);

    m_buttonGrid = new QPushButton(T(StringId::kGrid), this);
    m_buttonSave = new QPushButton(T(StringId::kSave), this);
    m_buttonSavePrint = new QPushButton(T(StringId::kSaveAndPrint), this);
    m_buttonSavePrintNoLead = new QPushButton(T(StringId::kSaveAndPrint), this);
    m_buttonCancel = new QPushButton(T(StringId::kCancel), this);
    m_buttonSavePrintNoLead->hide();
    if (m_bOnlySave)
        m_buttonSavePrint->hide();

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_labelHeading);
    auto* scales = new QGridLayout;
    scales->addWidget(new QLabel(T(StringId::kTimeScaleLabel), this), 0, 0);
    scales->addWidget(m_comboSpeed, 0, 1);
    scales->addWidget(new QLabel(T(StringId::kAmplitudeLabel), this), 1, 0);
    scales->addWidget(m_comboAmplitude, 1, 1);
    top->addLayout(scales);
    auto* mid = new QHBoxLayout;
    mid->addWidget(orientation);
    mid->addWidget(scope);
    mid->addWidget(begin);
    top->addLayout(mid);
    top->addWidget(channels);
    top->addWidget(analysis);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_buttonGrid);
    buttons->addStretch();
    buttons->addWidget(m_buttonSave);
    buttons->addWidget(m_buttonSavePrint);
    buttons->addWidget(m_buttonSavePrintNoLead);
    buttons->addWidget(m_buttonCancel);
    top->addLayout(buttons);

    connect(m_comboSpeed, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < 6)
            m_pParams->speed = kSpeeds[i];
    });
    connect(m_comboAmplitude, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < 5)
            m_pParams->amplitude = kAmplitudes[i];
    });
    connect(m_comboLeads, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < 4)
            m_pParams->leadNo = kLeadCounts[i];
        ColumnRule();
    });
    connect(m_radio1Column, &QRadioButton::clicked, this, [this] {
        m_pParams->twoColumns = 0;
        m_pParams->downIIchannel = 0;
        m_checkDownII->setChecked(false);
        m_checkDownII->setEnabled(false);
    });
    connect(m_radio2Columns, &QRadioButton::clicked, this, [this] {
        m_pParams->twoColumns = 1;
        m_checkDownII->setEnabled(true);
    });
    connect(m_checkDownII, &QCheckBox::toggled, this, [this](bool on) { m_pParams->downIIchannel = on ? 1 : 0; });
    const auto orientationChanged = [this] {
        m_pParams->landscape = m_radioLandscape->isChecked() ? 1 : 0;
        m_picture->update();
        ColumnRule();
    };
    connect(m_radioLandscape, &QRadioButton::clicked, this, orientationChanged);
    connect(m_radioPortrait, &QRadioButton::clicked, this, orientationChanged);
    connect(m_checkAuto, &QCheckBox::clicked, this, [this](bool on) { SetAutomatic(on); });
    connect(m_checkManual, &QCheckBox::clicked, this, [this](bool on) { SetAutomatic(!on); });
    for (int i = 0; i < 12; ++i)
        connect(m_checkLeads[std::size_t(i)], &QCheckBox::toggled, this, [this, i](bool on) {
            m_pParams->manualSet[i] = on ? 1 : 0;
            LeadCountCheck();
        });
    connect(m_checkReport, &QCheckBox::toggled, this, [this](bool on) {
        m_pParams->printReport = on ? 1 : 0;
        m_checkInterpret->setEnabled(on);
        if (!on)
            m_checkInterpret->setChecked(false);
    });
    connect(m_checkInterpret, &QCheckBox::toggled, this,
            [this](bool on) { m_pParams->printAnaInterpret = on ? 1 : 0; });
    connect(m_checkAnaWithSignal, &QCheckBox::toggled, this,
            [this](bool on) { m_pParams->anaWithSignal = on ? 1 : 0; });
    connect(m_radioOnePage, &QRadioButton::clicked, this, [this] {
        m_pParams->onePage = 1;
        m_editPages->setEnabled(false);
        m_buttonSave->setEnabled(true);
        m_buttonSavePrint->setEnabled(true);
    });
    connect(m_radioMorePages, &QRadioButton::clicked, this, [this] {
        bool ok = false;
        const int n = m_editPages->text().trimmed().toInt(&ok);
        const int pages = ok && n >= 1 && n <= 999 ? n : 2;
        if (m_editPages->text().trimmed().isEmpty())
            m_editPages->setText(QString::number(pages));
        m_pParams->onePage = pages;
        m_editPages->setEnabled(true);
        OnPagesEdited();
    });
    connect(m_editPages, &QLineEdit::textChanged, this, [this] { OnPagesEdited(); });
    connect(m_radioBegin, &QRadioButton::clicked, this, [this] { m_pParams->startTime = 0; });
    connect(m_radioCurrent, &QRadioButton::clicked, this, [this] { m_pParams->startTime = -1; });
    connect(m_buttonGrid, &QPushButton::clicked, this, [this] {
        PrintedGrid grid(m_pParams->gridThickness, this);
        if (RunDialog(grid) == QDialog::Accepted)
            m_pParams->gridThickness = grid.m_nTrackBarPos * 5;
    });
    connect(m_buttonSavePrint, &QPushButton::clicked, this, [this] {
        SetChannelData();
        TakeOverScope();
        SavePrintParams();
        accept();
    });
    connect(m_buttonSavePrintNoLead, &QPushButton::clicked, this,
            [] { ShowMessage(Str(StringId::kChooseAtLeastOneLead)); });
    connect(m_buttonSave, &QPushButton::clicked, this, [this] {
        TakeOverScope();
        SavePrintParams();
        reject();
    });
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The page shown at first is the group of the current leads per page.
    m_printGroup.nLeads = int8_t(m_pParams->leadNo);
    SetEcgLeadData(0, &m_printGroup, m_pRecordGroup);
}

int PrintConfigure::ReadAndSetPrintParams(int nOnlyRead, int nConf)
{
    m_nConf = nConf == kPrintConfMain ? kPrintConfMain : kPrintConfSecond;
    if (ReadPrintParams(*m_pParams, nConf) == 0)
        return 0;
    if (nOnlyRead == 1)
        return 1;
    LoadControls();
    return 1;
}

void PrintConfigure::LoadControls()
{
    m_bLoading = true;
    PrintSignalParams& p = *m_pParams;
    const PrintSignalParams keep = p;
    for (int i = 0; i < 12; ++i)
        m_checkLeads[std::size_t(i)]->setChecked(keep.manualSet[i] != 0);
    for (int i = 0; i < 5; ++i)
        if (kAmplitudes[i] == keep.amplitude)
            m_comboAmplitude->setCurrentIndex(i);
    for (int i = 0; i < 6; ++i)
        if (kSpeeds[i] == keep.speed)
            m_comboSpeed->setCurrentIndex(i);
    if (keep.onePage == 1) {
        m_radioOnePage->setChecked(true);
        m_editPages->setEnabled(false);
    } else {
        m_radioMorePages->setChecked(true);
        m_editPages->setText(QString::number(keep.onePage));
        m_editPages->setEnabled(true);
    }
    m_checkReport->setChecked(keep.printReport != 0);
    if (keep.printReport == 0) {
        m_checkInterpret->setChecked(false);
        m_checkInterpret->setEnabled(false);
    } else {
        m_checkInterpret->setEnabled(true);
        m_checkInterpret->setChecked(keep.printAnaInterpret != 0);
    }
    m_checkAnaWithSignal->setChecked(keep.anaWithSignal != 0);
    (keep.landscape == 1 ? m_radioLandscape : m_radioPortrait)->setChecked(true);
    p.landscape = keep.landscape == 1 ? 1 : 0;
    m_picture->update();
    for (int i = 0; i < 4; ++i)
        if (kLeadCounts[i] == keep.leadNo)
            m_comboLeads->setCurrentIndex(i);
    // Restore what the controls' handlers may have touched while loading.
    p.twoColumns = keep.twoColumns;
    p.downIIchannel = keep.downIIchannel;
    p.onePage = keep.onePage;
    std::copy(std::begin(keep.manualSet), std::end(keep.manualSet), p.manualSet);
    SetAutomatic(keep.autoLeads == 1);
    ColumnRule();
    (keep.startTime == 0 ? m_radioBegin : m_radioCurrent)->setChecked(true);
    m_radioTime->setEnabled(false);
    m_editTime->setEnabled(false);
    m_bLoading = false;
}

void PrintConfigure::SetAutomatic(bool automatic)
{
    PrintSignalParams& p = *m_pParams;
    m_checkAuto->setChecked(automatic);
    m_checkManual->setChecked(!automatic);
    if (automatic) {
        p.autoLeads = 1;
        for (QCheckBox* box : m_checkLeads)
            box->setEnabled(false);
        m_comboLeads->setEnabled(true);
        m_buttonSavePrintNoLead->hide();
        if (!m_bOnlySave)
            m_buttonSavePrint->show();
    } else {
        p.autoLeads = 0;
        p.downIIchannel = 0;
        m_checkDownII->setEnabled(false);
        for (QCheckBox* box : m_checkLeads)
            box->setEnabled(true);
        m_comboLeads->setEnabled(false);
        LeadCountCheck();
    }
    ColumnRule();
}

void PrintConfigure::ColumnRule()
{
    PrintSignalParams& p = *m_pParams;
    const bool allowed = p.autoLeads == 1 && p.leadNo == 12 && p.landscape == 1;
    m_radio1Column->setEnabled(allowed);
    m_radio2Columns->setEnabled(allowed);
    m_radio2Columns->setVisible(allowed);
    if (allowed) {
        const bool two = p.twoColumns == 1;
        m_checkDownII->setEnabled(two);
        m_checkDownII->setChecked(two && p.downIIchannel == 1);
    } else {
        m_checkDownII->setChecked(false);
        p.downIIchannel = 0;
        m_checkDownII->setEnabled(false);
    }
    (p.twoColumns == 1 ? m_radio2Columns : m_radio1Column)->setChecked(true);
}

void PrintConfigure::LeadCountCheck()
{
    if (m_pParams->autoLeads == 1)
        return;
    const bool any = std::any_of(std::begin(m_pParams->manualSet), std::end(m_pParams->manualSet),
                                 [](uint8_t b) { return b != 0; });
    if (m_bOnlySave) {
        m_buttonSavePrint->hide();
        m_buttonSavePrintNoLead->hide();
        return;
    }
    m_buttonSavePrint->setVisible(any);
    m_buttonSavePrintNoLead->setVisible(!any);
}

void PrintConfigure::OnPagesEdited()
{
    if (!m_radioMorePages->isChecked() || m_bLoading)
        return;
    bool ok = false;
    const int n = m_editPages->text().trimmed().toInt(&ok);
    const bool good = ok && n != 0;
    if (!good && !m_editPages->text().isEmpty()) {
        const QSignalBlocker block(m_editPages);
        m_editPages->clear();
    }
    m_buttonSave->setEnabled(good);
    m_buttonSavePrint->setEnabled(good);
}

void PrintConfigure::TakeOverScope()
{
    PrintSignalParams& p = *m_pParams;
    p.startTime = m_radioCurrent->isChecked() ? -1 : 0;
    if (m_radioOnePage->isChecked()) {
        p.onePage = 1;
    } else {
        bool ok = false;
        const int n = m_editPages->text().trimmed().toInt(&ok);
        p.onePage = ok ? n : 0;
    }
}

void PrintConfigure::SetChannelData()
{
    if (!PreparePrintGroup(*m_pParams, &m_printGroup, m_pRecordGroup))
        ShowMessage(Str(StringId::kChooseAtLeastOneLead));
}

void PrintConfigure::SavePrintParams()
{
    ::SavePrintParams(*m_pParams, m_nConf);
}

namespace {

void CopyGroup(const sig_lead_group& from, sig_lead_group* to)
{
    if (to == nullptr)
        return;
    to->nLeads = from.nLeads;
    to->nFlags = from.nFlags;
    to->pLeads = from.pLeads;
}

} // namespace

int PrintSignalConfiguration(const sig_lead_group* pRecordGroup, PrintSignalParams* params, int examLength,
                             bool bShowDialog, int nConf, sig_lead_group* printGroup)
{
    params->speed = 250;
    params->amplitude = 10;
    params->leadNo = 3;
    params->onePage = 1;
    params->printReport = 0;
    params->examLength = examLength;
    std::fill(std::begin(params->manualSet), std::end(params->manualSet), uint8_t(0));
    params->autoLeads = 1;
    PrintConfigure dialog(pRecordGroup, params, false, nConf);
    const int stored = dialog.ReadAndSetPrintParams(0, nConf);
    if (bShowDialog || stored == 0) {
        if (stored == 0)
            dialog.LoadControls(); // no stored set: the controls show the defaults
        if (RunDialog(dialog) == QDialog::Accepted) {
            CopyGroup(dialog.PrintGroup(), printGroup);
            return 1;
        }
    }
    dialog.SetChannelData();
    CopyGroup(dialog.PrintGroup(), printGroup);
    return 0;
}
