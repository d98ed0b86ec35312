#include "mail/email_form.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "mail/email_sending.h"
#include "mail/mail_text.h"
#include "mail/send_state.h"
#include "platform/secret_store.h"
#include "platform/settings.h"
#include "printing/pdf_forms.h"
#include "printing/print_manager.h"
#include "platform/ui_text.h"
#include "strings/error.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kKey = QStringLiteral("Email");
// What "password" holds when the password itself is in the secret store.
const QString kProtectedMarker = QStringLiteral("{secret-store}");
const QString kSecretName = QStringLiteral("Email/password");
constexpr int kWidth = 657;
constexpr int kHeightOpen = 500;
constexpr int kHeightClosed = 280;
constexpr int kMaxMailedPages = 50;

QString Setting(const char* name) { return ReadSettingText(kKey, QString::fromLatin1(name)); }
void Save(const char* name, const QString& v) { SaveSettingText(kKey, QString::fromLatin1(name), v); }

} // namespace

EmailForm::EmailForm(const ExamData* examination, CPrintManager* printManager, const std::filesystem::path& dbFolder,
                     const QString& pdfPath, int longExam, ILongPrintSource* longData, ecg_scp_data* ecgScpData,
                     const PrintSignalParams* printParams, const PatientData* patient, CEcgScpData* scpData,
                     const QString& pdfFolder, QWidget* parent)
    : QDialog(parent), m_pPdfFilePath(pdfPath.left(399)), m_pStrDBPath(dbFolder), m_pdfFolder(pdfFolder),
      m_nLongExam(longExam),
      m_pPrintManager(printManager), m_pLongData(longData), m_pEcgScpData(ecgScpData), m_pScpData(scpData)
{
    setObjectName(QStringLiteral("EmailForm"));
    if (examination)
        m_pCurrExamination = *examination;
    if (patient)
        m_pPatientData = *patient;
    if (printParams)
        m_pPrintParams = *printParams;

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    for (QLabel*& l : m_labels)
        l = new QLabel(this);
    textTo = new QLineEdit(this);
    textSubject = new QLineEdit(this);
    textMessage = new QPlainTextEdit(this);
    top->addWidget(m_labels[0], 0, 0);
    top->addWidget(textTo, 0, 1);
    top->addWidget(m_labels[1], 1, 0);
    top->addWidget(textSubject, 1, 1);
    top->addWidget(m_labels[2], 2, 0, Qt::AlignTop);
    top->addWidget(textMessage, 2, 1);
    m_labelAttachment = new QLabel(this);
    checkScp = new QCheckBox(this);
    checkPdf = new QCheckBox(this);
    auto* attach = new QHBoxLayout;
    attach->addWidget(checkScp);
    attach->addWidget(checkPdf);
    attach->addStretch();
    top->addWidget(m_labelAttachment, 3, 0);
    top->addLayout(attach, 3, 1);
    layout->addLayout(top, 1);

    auto* buttons = new QHBoxLayout;
    buttonSettings = new QPushButton(this);
    buttonSend = new QPushButton(this);
    buttonCancel = new QPushButton(this);
    buttons->addWidget(buttonSettings);
    buttons->addStretch();
    buttons->addWidget(buttonSend);
    buttons->addWidget(buttonCancel);
    layout->addLayout(buttons);

    groupAccount = new QGroupBox(this);
    auto* acc = new QGridLayout(groupAccount);
    textEmail = new QLineEdit(groupAccount);
    textSmtp = new QLineEdit(groupAccount);
    textLogin = new QLineEdit(groupAccount);
    textPassword = new QLineEdit(groupAccount);
    textPassword->setEchoMode(QLineEdit::Password);
    textPort = new QLineEdit(groupAccount);
    checkSsl = new QCheckBox(groupAccount);
    checkSavePasswd = new QCheckBox(groupAccount);
    acc->addWidget(m_labels[3], 0, 0);
    acc->addWidget(textEmail, 0, 1);
    acc->addWidget(m_labels[4], 0, 2);
    acc->addWidget(textSmtp, 0, 3);
    acc->addWidget(m_labels[5], 1, 0);
    acc->addWidget(textLogin, 1, 1);
    acc->addWidget(m_labels[6], 1, 2);
    acc->addWidget(textPassword, 1, 3);
    acc->addWidget(m_labels[7], 2, 0);
    acc->addWidget(textPort, 2, 1);
    acc->addWidget(checkSavePasswd, 2, 3);
    acc->addWidget(checkSsl, 3, 0, 1, 4);
    layout->addWidget(groupAccount);

    timerSendEmail = new QTimer(this);
    timerSendEmail->setInterval(1000);
    m_sending = new EmailSending(this);

    connect(buttonSend, &QPushButton::clicked, this, &EmailForm::buttonSend_Click);
    connect(buttonSettings, &QPushButton::clicked, this, &EmailForm::buttonSettings_Click);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(timerSendEmail, &QTimer::timeout, this, &EmailForm::timerSendEmail_Tick);
    connect(checkSsl, &QCheckBox::toggled, this, &EmailForm::OnSslToggled);
    connect(checkScp, &QCheckBox::toggled, this, [this](bool on) {
        if (m_bAttachScp != -1)
            m_bAttachScp = on ? 1 : 0;
    });
    connect(checkPdf, &QCheckBox::toggled, this, [this](bool on) { m_bAttachPdf = on ? 1 : 0; });

    SetEmailFormStrings();
}

EmailForm::~EmailForm()
{
    m_sender.Cancel();
    m_sender.Wait();
    DeleteAttachedPdf();
}

void EmailForm::SetEmailFormStrings()
{
    m_bSettingUp = true;
    g_mailSent.store(kMailIdleOrFailed);
    ClearEmailErrorDesc();

    setWindowTitle(T(StringId::kSendEmail));
    const StringId ids[] = {StringId::kToLabel,    StringId::kSubject, StringId::kMessage,  StringId::kEmail,
                            StringId::kSmtpServer, StringId::kLogin,   StringId::kPassword, StringId::kPort};
    for (int i = 0; i < 8; ++i)
        m_labels[i]->setText(T(ids[i]));
    groupAccount->setTitle(T(StringId::kEmailAccount));
    m_labelAttachment->setText(T(StringId::kAttachment));
    checkSsl->setText(T(StringId::kSendDefaultEmailProgram));
    checkSavePasswd->setText(T(StringId::kSavePassword));
    buttonSend->setText(T(StringId::kSend));
    buttonSettings->setText(T(StringId::kSettings));
    buttonCancel->setText(T(StringId::kCancel));
    checkScp->setText(T(StringId::kExamination) + (m_nLongExam == 1 ? QStringLiteral(" HES") : QStringLiteral(" SCP")));
    checkPdf->setText(T(StringId::kExamination) + QStringLiteral(" PDF"));

    // From the PDF export only the PDF is preselected, from the e-mail
    // command only the examination file.
    const bool pdfGiven = !m_pPdfFilePath.isEmpty();
    checkScp->setChecked(!pdfGiven);
    checkPdf->setChecked(pdfGiven);
    m_bAttachScp = pdfGiven ? 0 : 1;
    m_bAttachPdf = pdfGiven ? 1 : 0;

    ReadEmailSettings();
    const bool incomplete = textEmail->text().isEmpty() || textSmtp->text().isEmpty() ||
                            textLogin->text().isEmpty() || textPort->text().isEmpty();
    SetFormSize(incomplete ? 1 : 2);
    m_bSettingUp = false;
}

void EmailForm::ReadEmailSettings()
{
    textEmail->setText(Setting("email"));
    textTo->setText(Setting("receiver"));
    bool found = false;
    const QString subject = ReadSettingText(kKey, QStringLiteral("subject"), &found);
    textSubject->setText(found ? subject : T(StringId::kExamination));
    textSmtp->setText(Setting("smtpaddress"));
    const QString port = Setting("port");
    textPort->setText(port.isEmpty() ? QStringLiteral("25") : port);
    textLogin->setText(Setting("login"));

    // The password lives in the secret store; a value stored by an older
    // version in any other form is used as it stands.
    const QString stored = Setting("password");
    QString password;
    if (stored == kProtectedMarker) {
        QString why;
        password = GetSecretStore().Read(kSecretName, &why).value_or(QString());
        if (!why.isEmpty())
            TraceLine("E-mail password not read from the secret store: " + why.toStdString());
    } else {
        password = stored;
    }
    textPassword->setText(password);
    checkSavePasswd->setChecked(!stored.isEmpty());
    checkSsl->setChecked(Setting("sslencoding") == QStringLiteral("1"));
    OnSslToggled(checkSsl->isChecked());
}

void EmailForm::OnSslToggled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{textEmail, textLogin, textPassword, textPort, textSmtp,
                                                      checkSavePasswd})
        w->setEnabled(!on);
    checkSsl->setText(on ? T(StringId::kSendDefaultEmailProgram) + QStringLiteral("   ") +
                               T(StringId::kDefaultEmailProgramUsed)
                         : T(StringId::kSendDefaultEmailProgram));
    if (on && !m_bSettingUp)
        ShowMessage(Str(StringId::kDefaultEmailProgramUsed));
}

void EmailForm::SetFormSize(int nSize)
{
    m_nCurrSize = nSize == 1 ? 1 : 2;
    groupAccount->setVisible(m_nCurrSize == 1);
    setFixedSize(kWidth, m_nCurrSize == 1 ? kHeightOpen : kHeightClosed);
}

void EmailForm::buttonSettings_Click() { SetFormSize(m_nCurrSize == 1 ? 2 : 1); }

void EmailForm::SaveEmailSettings()
{
    Save("login", textLogin->text());
    Save("email", textEmail->text());
    Save("receiver", textTo->text());
    Save("subject", textSubject->text());
    Save("smtpaddress", textSmtp->text());
    Save("port", textPort->text());
    Save("sslencoding", checkSsl->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    SecretStore& store = GetSecretStore();
    if (checkSavePasswd->isChecked()) {
        QString why;
        if (store.Write(kSecretName, textPassword->text(), &why)) {
            Save("savepasswd", QStringLiteral("1"));
            Save("password", kProtectedMarker);
        } else {
            // Never kept in clear instead: the old value goes too.
            RemoveSetting(kKey, QStringLiteral("password"));
            ShowMessage((T(StringId::kPasswordNotKept) + why).toStdU16String());
        }
    } else {
        RemoveSetting(kKey, QStringLiteral("password"));
        QString why;
        if (!store.Remove(kSecretName, &why))
            TraceLine("E-mail password not removed from the secret store: " + why.toStdString());
    }
}

std::filesystem::path EmailForm::ExamFilePath() const
{
    const int kind = m_nLongExam == 1 ? kFileLongRecording : kFileScp;
    const std::filesystem::path p =
        SetDBFileName(m_pCurrExamination.nPatientID, m_pCurrExamination.nExamID, m_pStrDBPath, kind);
    return p.empty() ? p : std::filesystem::absolute(p);
}

bool EmailForm::MakePdf()
{
    if (!m_pEcgScpData || !m_pPrintManager) {
        ShowError(NumberedError(ErrorModule::Mail, 5391));
        return false;
    }
    if (m_pPrintParams.onePage > kMaxMailedPages) {
        // String 270 carries the line with the page limit.
        ShowMessage((T(StringId::kEmailCannotCreatePdf) + '\n' + T(StringId::kPdfFileTooBig)).toStdU16String());
        return false;
    }
    QDir().mkpath(m_pdfFolder);
    // The proposed name of the PDF export, already a safe file name; the
    // stored patient gives the letters the record's 8-bit copy lacks.
    const QString name = PdfFileName::DefaultFileName(m_pEcgScpData, &m_pCurrExamination, &m_pPatientData);
    const QString target = QDir(m_pdfFolder).filePath(name).left(399);
    PrintSignalParams params = m_pPrintParams;
    params.longExam = m_nLongExam;
    params.anaStartTime = m_pCurrExamination.nAnalysisPos > 0 ? m_pCurrExamination.nAnalysisPos : 0;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = m_pPrintManager->PrintToPdfFile(1, m_pEcgScpData, &m_pCurrExamination, &params,
                                                  target.toStdString(), m_pLongData, &m_pPatientData, m_pScpData);
    QGuiApplication::restoreOverrideCursor();
    if (r != 1)
        return false;
    m_strPdfFile = target;
    return true;
}

void EmailForm::buttonSend_Click()
{
    g_mailSent.store(kMailStarted);
    if (m_bAttachPdf == 1) {
        if (m_pPdfFilePath.isEmpty()) {
            if (m_strPdfFile.isEmpty() && !MakePdf()) {
                g_mailSent.store(kMailIdleOrFailed);
                return;
            }
        } else {
            m_strPdfFile = m_pPdfFilePath;
        }
    }
    buttonSend->setEnabled(false);
    const QString to = textTo->text();
    const QString subject = textSubject->text();
    const QString message = textMessage->toPlainText();
    SaveEmailSettings();
    if (checkSsl->isChecked()) {
        SendWithDefaultProgram(to, subject, message);
        g_mailSent.store(kMailSentShown);
        buttonSend->hide();
        buttonCancel->setText(T(StringId::kClose));
        buttonCancel->setEnabled(true);
        return;
    }
    SendSmtp(to, subject, message);
}

void EmailForm::SendWithDefaultProgram(const QString& to, const QString& subject, const QString& message)
{
    m_pEmailData = Email_Data{};
    m_pEmailData.attachScp = m_bAttachScp == 1 ? 1 : 0;
    m_pEmailData.attachPdf = m_bAttachPdf == 1 ? 1 : 0;
    m_pEmailData.recipient = to.trimmed().toStdString();
    m_pEmailData.subject = mail::OneLine(subject.toStdString());
    m_pEmailData.message = message.toStdString();
    if (m_pEmailData.attachScp == 1)
        m_pEmailData.examPath = ExamFilePath().string();
    if (m_pEmailData.attachPdf == 1)
        m_pEmailData.pdfPath = QFileInfo(m_strPdfFile).absoluteFilePath().toStdString();
    FitEmailData(m_pEmailData);

    int result = 0;
    // A recipient that is not one plain address never reaches the program.
    if (!m_pEmailData.recipient.empty() && !mail::CheckAddress(m_pEmailData.recipient).empty())
        result = 25;
    else
        result = SendWithDefaultMailProgram(m_pEmailData);
    if (result == 0 || result == 1 || result == 3) {
        m_nSendApiEmail = 1;
        return;
    }
    m_nSendApiEmail = -1;
    if (result == kMailProgramMissing || result == kMailProgramFunctionMissing) {
#ifdef Q_OS_WIN
        ShowMessage(std::string_view(result == kMailProgramMissing ? "error mapi32" : "error mapi32 - function"));
#else
        ShowMessage(Str(StringId::kNoDefaultEmailProgram));
#endif
        return;
    }
    std::string text = TextUtf8(StringId::kMailSendError, {std::to_string(result)});
    if (const std::string_view more = mail::MapiResultText(result); !more.empty())
        text.append("\n").append(more);
    ShowMessage(std::string_view(text));
}

void EmailForm::SendSmtp(const QString& to, const QString& subject, const QString& message)
{
    // A login is not needed for a relay on the local network; the password
    // may be empty.
    if (textEmail->text().isEmpty() || to.isEmpty() || textSmtp->text().isEmpty() || subject.isEmpty() ||
        textPort->text().isEmpty()) {
        ShowMessage(Str(StringId::kFillFields));
        buttonSend->setEnabled(true);
        g_mailSent.store(kMailIdleOrFailed);
        return;
    }
    bool ok = false;
    int port = textPort->text().trimmed().toInt(&ok);
    if (!ok)
        port = 25;

    m_sending->Start();
    SmtpAccount account;
    account.host = textSmtp->text().trimmed().toStdString();
    account.port = port;
    account.login = textLogin->text().toStdString();
    account.password = textPassword->text().toStdString();
    account.caFile = Setting("cafile").toStdString();
    OutgoingMail mail;
    mail.from = textEmail->text().trimmed().toStdString();
    mail.to = to.trimmed().toStdString();
    mail.subject = subject.toStdString();
    mail.body = message.toStdString();
    if (m_bAttachPdf == 1 && !m_strPdfFile.isEmpty())
        mail.attachments.push_back({m_strPdfFile.toStdString(), QFileInfo(m_strPdfFile).fileName().toStdString()});
    if (m_bAttachScp == 1) {
        const std::filesystem::path exam = ExamFilePath();
        mail.attachments.push_back({exam, exam.filename().string()});
    }

    // The state is "handed over" before the worker can finish, so its
    // final state is never overwritten.
    g_mailSent.store(kMailHandedOver);
    std::string error;
    if (!m_sender.SendAsync(account, mail, [](const SendResult& r) { SendCompletedCallback(kEmailUserToken, r); },
                            &error)) {
        SetEmailErrorDesc(FromUtf8(error));
        g_mailSent.store(kMailIdleOrFailed);
        AfterImmediateFailure();
        return;
    }
    timerSendEmail->start();
}

void EmailForm::AfterImmediateFailure()
{
    buttonSend->setEnabled(true);
    SetFormSize(1);
}

void EmailForm::timerSendEmail_Tick()
{
    const int state = g_mailSent.load();
    if (state != kMailSent && state != kMailIdleOrFailed)
        return;
    timerSendEmail->stop();
    m_sender.Wait(); // the worker has reported; let it go
    if (state == kMailSent) {
        g_mailSent.store(kMailSentShown);
        buttonSend->hide();
        buttonCancel->setEnabled(true);
        buttonCancel->setText(T(StringId::kClose));
    } else {
        g_mailSent.store(kMailFailedShown);
        SetFormSize(1);
        buttonSend->setEnabled(true);
    }
}

void EmailForm::DeleteAttachedPdf()
{
    // The PDF was made for this message only (in the work folder); the send
    // has ended, so the mail client is done with it.
    const QString pdf = m_strPdfFile.isEmpty() ? m_pPdfFilePath : m_strPdfFile;
    if (!pdf.isEmpty())
        QFile::remove(pdf);
    m_strPdfFile.clear();
    m_pPdfFilePath.clear();
}

void EmailForm::done(int r)
{
    timerSendEmail->stop();
    m_sender.Cancel();
    m_sender.Wait();
    if (m_sending)
        m_sending->hide();
    DeleteAttachedPdf();
    QDialog::done(r);
}
