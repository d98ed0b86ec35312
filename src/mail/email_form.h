#pragma once
// The e-mail window: recipient, subject, message, the sender's account, and
// which of the examination file and a PDF report go along. It sends either
// straight to an SMTP server on a worker thread (progress in EmailSending)
// or through the user's default e-mail program.

#include "core/records.h"
#include "mail/smtp_sender.h"
#include "platform/mail_program.h"
#include "printing/print_params.h"

#include <QDialog>
#include <QString>

#include <filesystem>

class CEcgScpData;
class CPrintManager;
class EmailSending;
class ILongPrintSource;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
struct ecg_scp_data;

// The user token of every SMTP send, shown in the console lines.
inline constexpr const char* kEmailUserToken = "udii hwodmag8";

class EmailForm : public QDialog {
    Q_OBJECT
public:
    // pdfPath: a PDF made beforehand by the PDF export (then only the PDF is
    // preselected and printManager/ecgScpData may be null), or empty (the
    // examination file is preselected; the form makes a PDF itself when asked,
    // in pdfFolder, made when missing).
    EmailForm(const ExamData* examination, CPrintManager* printManager, const std::filesystem::path& dbFolder,
              const QString& pdfPath, int longExam, ILongPrintSource* longData, ecg_scp_data* ecgScpData,
              const PrintSignalParams* printParams, const PatientData* patient, CEcgScpData* scpData,
              const QString& pdfFolder, QWidget* parent = nullptr);
    // Stops a running send and deletes the attached PDF.
    ~EmailForm() override;

    void SetEmailFormStrings();
    void buttonSend_Click();
    void buttonSettings_Click();
    void SaveEmailSettings();
    // 1 = account settings shown (657 x 500), 2 = hidden (657 x 280).
    void SetFormSize(int nSize);
    // The form timer's step (1000 ms).
    void timerSendEmail_Tick();
    // Bounds of an SMTP send (tests shorten them).
    void SetSmtpTimeouts(const SmtpTimeouts& t) { m_sender.SetTimeouts(t); }
    // The examination file of the examination in the store.
    std::filesystem::path ExamFilePath() const;
    EmailSending* sendingWindow() const { return m_sending; }

    void done(int r) override;

    // --- State (named as the form's members; public for tests) ---
    int m_bAttachScp = -1; // -1 while the form is being set up
    int m_bAttachPdf = 0;
    QString m_pPdfFilePath;
    QString m_strPdfFile;
    PrintSignalParams m_pPrintParams;
    ExamData m_pCurrExamination;
    PatientData m_pPatientData;
    std::filesystem::path m_pStrDBPath;
    QString m_pdfFolder; // where the form makes its own PDF
    int m_nLongExam = 0;
    int m_nCurrSize = 1;
    Email_Data m_pEmailData;
    int m_nSendApiEmail = 0;

    QLineEdit* textTo = nullptr;
    QLineEdit* textSubject = nullptr;
    QPlainTextEdit* textMessage = nullptr;
    QGroupBox* groupAccount = nullptr;
    QLineEdit* textEmail = nullptr;
    QLineEdit* textSmtp = nullptr;
    QLineEdit* textLogin = nullptr;
    QLineEdit* textPassword = nullptr;
    QLineEdit* textPort = nullptr;
    QCheckBox* checkScp = nullptr;
    QCheckBox* checkPdf = nullptr;
    QCheckBox* checkSsl = nullptr; // chooses the default e-mail program
    QCheckBox* checkSavePasswd = nullptr;
    QPushButton* buttonSend = nullptr;
    QPushButton* buttonSettings = nullptr;
    QPushButton* buttonCancel = nullptr;
    QTimer* timerSendEmail = nullptr;

private:
    void ReadEmailSettings();
    void OnSslToggled(bool on);
    bool MakePdf();
    void SendWithDefaultProgram(const QString& to, const QString& subject, const QString& message);
    void SendSmtp(const QString& to, const QString& subject, const QString& message);
    void AfterImmediateFailure();
    void DeleteAttachedPdf();

    QLabel* m_labels[9] = {};
    QLabel* m_labelAttachment = nullptr;
    CPrintManager* m_pPrintManager;
    ILongPrintSource* m_pLongData;
    ecg_scp_data* m_pEcgScpData;
    CEcgScpData* m_pScpData;
    EmailSending* m_sending = nullptr;
    SmtpSender m_sender;
    bool m_bSettingUp = true;
};
