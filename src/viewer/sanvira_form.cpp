#include "viewer/sanvira_form.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "interface/hospital_xml.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "viewer/review_window_internal.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fstream>

using form1_detail::Text;
namespace fs = std::filesystem;

int SanviraForm::m_nInterfaceOn = 0;
int32_t SanviraForm::m_nPatientID = 0;
CPatientDataBase* SanviraForm::m_pPatientBase = nullptr;
int SanviraForm::m_nCreateOutFiles = 0;
int SanviraForm::m_nTheSamePdfName = 1;
int SanviraForm::m_nExitOn = 0;

namespace {

const QString kKey = QStringLiteral("Sanvira");

// Message ids of the reasons a "Patient.xml" is refused.
int RefusalText(PatientXmlStatus status)
{
    switch (status) {
    case PatientXmlStatus::Missing: return 246;
    case PatientXmlStatus::TooLarge: return 630;
    case PatientXmlStatus::Encoding: return 631;
    case PatientXmlStatus::NoPatient: return 632;
    case PatientXmlStatus::BadName: return 633;
    case PatientXmlStatus::Ok: break;
    }
    return 0;
}

fs::path FolderPath(const QString& folder) { return fs::path(QDir::cleanPath(folder).toStdU16String()); }

} // namespace

SanviraForm::SanviraForm(const QString& strMainPath, int nInterfaceType, QWidget* parent)
    : QDialog(parent), m_strMainPath(strMainPath),
      m_nInterfaceType(nInterfaceType == kHospitalHalden ? kHospitalHalden : kHospitalSanvira)
{
    setObjectName("SanviraForm");
    m_checkOn = new QCheckBox(this);
    m_checkOn->setObjectName("checkOn");
    m_labelCommand = new QLabel(this);
    m_editCommand = new QLineEdit(this);
    m_editCommand->setObjectName("editCommand");
    m_editCommand->setReadOnly(true);
    m_labelInput = new QLabel(this);
    m_editInput = new QLineEdit(this);
    m_editInput->setObjectName("editInput");
    m_browseInput = new QPushButton(this);
    m_labelOutput = new QLabel(this);
    m_editOutput = new QLineEdit(this);
    m_editOutput->setObjectName("editOutput");
    m_browseOutput = new QPushButton(this);
    auto* group = new QGroupBox(QStringLiteral("cardiaque.xml"), this);
    m_radioUnicode = new QRadioButton(QStringLiteral("Unicode Encoding"), group);
    m_radioUtf8 = new QRadioButton(QStringLiteral("UTF-8 Encoding"), group);
    m_radioLatin = new QRadioButton(QStringLiteral("Western European (ISO)"), group);
    m_encodings = new QButtonGroup(this);
    m_encodings->addButton(m_radioLatin, kXmlLatin1);
    m_encodings->addButton(m_radioUnicode, kXmlUtf16);
    m_encodings->addButton(m_radioUtf8, kXmlUtf8);
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(m_radioUnicode);
    gl->addWidget(m_radioUtf8);
    gl->addWidget(m_radioLatin);
    m_checkPdfName = new QCheckBox(QStringLiteral("cardiaque.pdf"), this);
    m_checkPdfName->setObjectName("checkPdfName");
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);

    auto* grid = new QGridLayout;
    grid->addWidget(m_labelInput, 0, 0, 1, 2);
    grid->addWidget(m_editInput, 1, 0);
    grid->addWidget(m_browseInput, 1, 1);
    grid->addWidget(m_labelOutput, 2, 0, 1, 2);
    grid->addWidget(m_editOutput, 3, 0);
    grid->addWidget(m_browseOutput, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_checkPdfName);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_checkOn);
    layout->addWidget(m_labelCommand);
    layout->addWidget(m_editCommand);
    layout->addLayout(grid);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(560, height());

    connect(m_checkOn, &QCheckBox::toggled, this, &SanviraForm::OnCheckOn);
    connect(m_editInput, &QLineEdit::textChanged, this, &SanviraForm::UpdateOk);
    connect(m_editOutput, &QLineEdit::textChanged, this, &SanviraForm::UpdateOk);
    connect(m_browseInput, &QPushButton::clicked, this, [this] { Browse(m_editInput); });
    connect(m_browseOutput, &QPushButton::clicked, this, [this] { Browse(m_editOutput); });
    // The fixed PDF name holds for this run as soon as it is toggled, even on Cancel.
    connect(m_checkPdfName, &QCheckBox::toggled, this, [](bool on) { m_nTheSamePdfName = on ? 1 : 0; });
    connect(m_ok, &QPushButton::clicked, this, &SanviraForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString SanviraForm::FlavourCaption() const
{
    return m_nInterfaceType == kHospitalHalden ? QStringLiteral("Halden") : QStringLiteral("Sanvira");
}

int SanviraForm::ReadSanviraSettings()
{
    bool keyExists = false;
    for (const char* name : {"on", "input_folder", "output_folder", "pdfthesamename", "xmlencoding", "pdf_folder"}) {
        bool found = false;
        ReadSettingText(kKey, QString::fromLatin1(name), &found);
        keyExists = keyExists || found;
    }
    bool found = false;
    const QString input = ReadSettingText(kKey, QStringLiteral("input_folder"), &found);
    if (found)
        m_strInputFolder = input;
    const QString output = ReadSettingText(kKey, QStringLiteral("output_folder"), &found);
    if (found)
        m_strOutputFolder = output;
    // An existing key holds the PDF-name choice, 0 when it was never stored.
    if (keyExists)
        m_nTheSamePdfName = ReadSettingText(kKey, QStringLiteral("pdfthesamename")).trimmed() == QStringLiteral("1");
    bool ok = false;
    const int encoding = ReadSettingText(kKey, QStringLiteral("xmlencoding")).trimmed().toInt(&ok);
    m_nEncoding = ok && (encoding == kXmlUtf16 || encoding == kXmlUtf8) ? encoding : kXmlLatin1;
    return 1;
}

QRadioButton* SanviraForm::EncodingButton(int encoding) const
{
    return encoding == kXmlUtf16 ? m_radioUnicode : encoding == kXmlUtf8 ? m_radioUtf8 : m_radioLatin;
}

void SanviraForm::SetSanviraStrings()
{
    m_bLoading = true;
    const bool halden = m_nInterfaceType == kHospitalHalden;
    setWindowTitle(Text(halden ? StringId::kHaldenInterfaceConfiguration : StringId::kSanviraInterfaceConfiguration));
    m_checkOn->setText(Text(halden ? StringId::kTurnHalden : StringId::kTurnSanvira));
    m_labelCommand->setText(Text(StringId::kLaunchCommandLine));
    // The program file beside its folder; the hospital system starts it without arguments.
    m_editCommand->setText(QDir::toNativeSeparators(QDir(m_strMainPath).filePath(QStringLiteral("lumbrix"))));
    m_labelInput->setText(Text(StringId::kPatientXmlFolder));
    m_labelOutput->setText(Text(StringId::kOutputFilesFolder));
    m_browseInput->setText(Text(StringId::kBrowse));
    m_browseOutput->setText(Text(StringId::kBrowse));
    m_cancel->setText(Text(StringId::kCancel));

    m_strInputFolder.clear();
    m_strOutputFolder.clear();
    m_nTheSamePdfName = 1;
    ReadSanviraSettings();
    m_nOnEdited = m_nInterfaceOn == m_nInterfaceType ? 1 : 0;
    EncodingButton(m_nEncoding)->setChecked(true);
    m_checkPdfName->setChecked(m_nTheSamePdfName == 1);
    if (m_nOnEdited) {
        if (m_strInputFolder.isEmpty())
            m_strInputFolder = m_strMainPath;
        if (m_strOutputFolder.isEmpty())
            m_strOutputFolder = ReadSettingText(QStringLiteral("Settings"), QStringLiteral("pdf_folder"));
    }
    m_checkOn->setChecked(m_nOnEdited == 1);
    OnCheckOn(m_nOnEdited == 1);
    m_bLoading = false;
    m_ok->setEnabled(!m_editInput->text().isEmpty() && !m_editOutput->text().isEmpty());
}

void SanviraForm::OnCheckOn(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_editCommand, m_editInput, m_editOutput, m_browseInput,
                                                      m_browseOutput, m_radioUnicode, m_radioUtf8, m_radioLatin})
        w->setEnabled(on);
    if (on) {
        m_editInput->setText(m_strInputFolder);
        m_editOutput->setText(m_strOutputFolder);
        if (!m_encodings->checkedButton())
            EncodingButton(m_nEncoding)->setChecked(true);
    } else {
        m_editInput->clear();
        m_editOutput->clear();
        m_editCommand->setEnabled(false);
        m_encodings->setExclusive(false);
        for (QAbstractButton* b : m_encodings->buttons())
            b->setChecked(false);
        m_encodings->setExclusive(true);
        m_ok->setEnabled(true);
    }
}

void SanviraForm::UpdateOk()
{
    if (m_bLoading || !m_checkOn->isChecked())
        return;
    m_ok->setEnabled(!m_editInput->text().isEmpty() && !m_editOutput->text().isEmpty());
}

void SanviraForm::Browse(QLineEdit* edit)
{
    const QString description = Text(StringId::kSelectDefaultFolder);
    QString folder;
    if (m_chooseFolder) {
        folder = m_chooseFolder(description);
    } else {
        QFileDialog dialog(this, description);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (RunDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            folder = dialog.selectedFiles().front();
        QDir::setCurrent(m_strMainPath);
    }
    if (!folder.isEmpty())
        edit->setText(folder);
}

void SanviraForm::OnOk()
{
    const int before = m_nInterfaceOn;
    if (!m_checkOn->isChecked()) {
        SaveSettingText(kKey, QStringLiteral("on"), QStringLiteral("0"));
        m_nInterfaceOn = kHospitalOff;
    } else {
        m_strInputFolder = m_editInput->text();
        m_strOutputFolder = m_editOutput->text();
        m_nEncoding = m_encodings->checkedId() < 0 ? kXmlLatin1 : m_encodings->checkedId();
        SaveSettingText(kKey, QStringLiteral("input_folder"), m_strInputFolder);
        SaveSettingText(kKey, QStringLiteral("output_folder"), m_strOutputFolder);
        SaveSettingText(kKey, QStringLiteral("on"), QString::number(m_nInterfaceType));
        SaveSettingText(kKey, QStringLiteral("pdfthesamename"), QString::number(m_nTheSamePdfName));
        SaveSettingText(kKey, QStringLiteral("xmlencoding"), QString::number(m_nEncoding));
        m_nInterfaceOn = m_nInterfaceType;
    }
    if ((before != kHospitalOff) != (m_nInterfaceOn != kHospitalOff))
        ShowMessage(Str(StringId::kCloseApplicationOpenAgain));
    accept();
}

int SanviraForm::ReadPatientData(PatientData* pPatientData)
{
    if (m_strInputFolder.isEmpty() || m_strOutputFolder.isEmpty() || pPatientData == nullptr) {
        m_nInterfaceOn = kHospitalOff;
        return 0;
    }
    fs::path file;
    PatientXmlStatus status = PatientXmlStatus::Missing;
    if (PathInFolder(FolderPath(m_strInputFolder), u"Patient.xml", file))
        status = ReadPatientXml(file, *pPatientData);
    if (status == PatientXmlStatus::Ok)
        return 1;
    TraceLine("Hospital interface: Patient.xml refused (" + std::to_string(int(status)) + ")");
    ShowMessage(Str(RefusalText(status)));
    return 0;
}

bool SanviraForm::OutputPdfPath(const QString& usualName, fs::path& out) const
{
    const QString name = m_nTheSamePdfName == 1 ? QStringLiteral("cardiaque.pdf") : usualName;
    return PathInFolder(FolderPath(m_strOutputFolder), FitFileName(name.toStdU16String()), out);
}

int SanviraForm::CreateXmlOutFile(int nAna, const ecg_scp_data* pEcgScpData)
{
    fs::path target;
    if (pEcgScpData == nullptr || !PathInFolder(FolderPath(m_strOutputFolder), u"cardiaque.xml", target))
        return 0;
    const std::string bytes = BuildCardiaqueXml(nAna, *pEcgScpData, m_nEncoding, g_nLanguage.load());
    return PublishFile(target, [&](const fs::path& temp) {
               std::ofstream out(temp, std::ios::binary | std::ios::trunc);
               out.write(bytes.data(), std::streamsize(bytes.size()));
               out.close();
               return bool(out);
           })
               ? 1
               : 0;
}

SanviraProgress::SanviraProgress(int nInterfaceOn, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("SanviraProgress");
    setWindowTitle(nInterfaceOn == kHospitalSanvira ? QStringLiteral("Sanvira Interface")
                                                    : QStringLiteral("Halden Interface"));
    m_label = new QLabel(QStringLiteral("Wait: Creating output files..."), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    resize(320, 90);
}

void SanviraProgress::SetProgress(int nP) { m_bar->setValue(std::clamp(nP, 0, 100)); }
