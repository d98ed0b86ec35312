// The e-mail window on the offscreen platform: its texts, sizes and stored
// settings, a real send to an SMTP server on loopback with the PDF it makes
// and the examination file, the failures the user sees, the password in the
// secret store, and the default e-mail program through a fake xdg-email.

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "mail/email_form.h"
#include "mail/email_sending.h"
#include "mail/send_state.h"
#include "platform/secret_store.h"
#include "platform/settings.h"
#include "platform/ui_text.h"
#include "smtp_test_server.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "support/shared_data.h"
#include "../printing/print_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The system's store stands in memory for the window tests; the real one is
// tested under its own session bus (keychain_test.cpp).
class MemorySecretStore : public SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        if (failWrites) {
            *error = QStringLiteral("no secret service");
            return false;
        }
        entries[key] = secret;
        return true;
    }
    std::optional<QString> Read(const QString& key, QString*) override
    {
        auto it = entries.find(key);
        return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    bool Remove(const QString& key, QString*) override
    {
        entries.erase(key);
        return true;
    }
    std::map<QString, QString> entries;
    bool failWrites = false;
};

void WriteBytes(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

class EmailFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        g_nLanguage = 0;
        m_oldStore = SetSecretStore(&store);
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work.path().string()));
        exam.exam.nPatientID = 3;
        exam.exam.nExamID = 9;
        CopyPatientDataToScp(&exam.patient, &exam.record);
        examFile = SetDBFileName(3, 9, work / "DataBase", kFileScp);
        const fs::path shared = SharedDataDir();
        if (!shared.empty())
            fs::create_directories(examFile.parent_path()), fs::copy_file(shared / "ecgtoolkit/Example.scp", examFile);
        else
            WriteBytes(examFile, std::string(5000, '\x5a') + "SCP");
        params = TestParams(true);
    }
    void TearDown() override
    {
        QDir::setCurrent(m_oldDir);
        SetSecretStore(m_oldStore);
        SelectStringTable(kLangEnglish);
        g_nLanguage = 0;
    }

    std::unique_ptr<EmailForm> Form(const QString& pdf = {})
    {
        auto f = std::make_unique<EmailForm>(&exam.exam, &pm, work / "DataBase", pdf, 0, nullptr, &exam.record,
                                             &params, &exam.patient, exam.reader.get(),
                                             QString::fromStdString((work / "temp_ana").string()));
        f->show();
        return f;
    }
    void StoreAccount(const SmtpTestServer& s, const QString& login = "dr.nowak")
    {
        SaveSettingText("Email", "email", "dr.nowak@przychodnia.example");
        SaveSettingText("Email", "smtpaddress", "127.0.0.1");
        SaveSettingText("Email", "port", QString::number(s.port()));
        SaveSettingText("Email", "login", login);
        SaveSettingText("Email", "receiver", "konsultant@szpital.example");
        SaveSettingText("Email", "cafile", QString::fromStdString(s.certFile().string()));
    }
    // Runs the event loop until the progress window shows a result.
    static bool WaitForResult(EmailForm& f)
    {
        return QTest::qWaitFor([&] { return !f.sendingWindow()->Running(); }, 30000) &&
               QTest::qWaitFor([&] { return !f.timerSendEmail->isActive(); }, 5000);
    }

    SettingsSandbox settings;
    RecordingSink sink;
    MemorySecretStore store;
    TempDir work;
    SyntheticExam exam{10};
    CPrintManager pm;
    PrintSignalParams params;
    fs::path examFile;

private:
    SecretStore* m_oldStore = nullptr;
    QString m_oldDir;
};

TEST_F(EmailFormTest, OpensWithTheTextsSizesAndStoredValues)
{
    auto f = Form();
    EXPECT_EQ(f->windowTitle(), "Send email");
    EXPECT_EQ(f->checkScp->text(), "Examination SCP");
    EXPECT_EQ(f->checkPdf->text(), "Examination PDF");
    EXPECT_EQ(f->checkSsl->text(), "Send with the default e-mail program");
    EXPECT_EQ(f->groupAccount->title(), "Your e-mail account:");
    EXPECT_EQ(f->textPassword->echoMode(), QLineEdit::Password);
    // From the e-mail command only the examination file is preselected.
    EXPECT_TRUE(f->checkScp->isChecked());
    EXPECT_FALSE(f->checkPdf->isChecked());
    EXPECT_EQ(f->m_bAttachScp, 1);
    // Nothing stored: defaults, and the account settings are shown.
    EXPECT_EQ(f->textSubject->text(), "Examination");
    EXPECT_EQ(f->textPort->text(), "25");
    EXPECT_EQ(f->m_nCurrSize, 1);
    EXPECT_EQ(f->size(), QSize(657, 500));
    f->buttonSettings->click();
    EXPECT_EQ(f->size(), QSize(657, 280));
    EXPECT_FALSE(f->groupAccount->isVisible());

    // A complete account hides the settings; the PDF export preselects only the PDF.
    SaveSettingText("Email", "email", "a@b.example");
    SaveSettingText("Email", "smtpaddress", "smtp.example");
    SaveSettingText("Email", "login", "a");
    SaveSettingText("Email", "port", "587");
    SaveSettingText("Email", "sslencoding", "1");
    auto g = Form("temp_ana/x.pdf");
    EXPECT_EQ(g->size(), QSize(657, 280));
    EXPECT_FALSE(g->checkScp->isChecked());
    EXPECT_TRUE(g->checkPdf->isChecked());
    // The stored choice of the default program disables the account without a message.
    EXPECT_TRUE(g->checkSsl->isChecked());
    EXPECT_FALSE(g->textSmtp->isEnabled());
    EXPECT_FALSE(g->checkSavePasswd->isEnabled());
    EXPECT_TRUE(sink.messages.empty());
    g->checkSsl->click();
    EXPECT_TRUE(g->textSmtp->isEnabled());
    EXPECT_EQ(g->checkSsl->text(), "Send with the default e-mail program");
    g->checkSsl->click();
    ASSERT_EQ(sink.texts(), std::vector<std::string>{"Your default e-mail program will be used"});
    EXPECT_EQ(g->checkSsl->text(), "Send with the default e-mail program   Your default e-mail program will be used");

    // Other languages name the box truthfully too.
    for (int lang : {kLangPolish, kLangFrench, kLangItalian}) {
        SelectStringTable(lang);
        auto h = Form();
        EXPECT_NE(h->checkSsl->text().left(10), T(StringId::kSslEncoding).left(10));
        EXPECT_FALSE(h->checkSsl->text().contains("SSL"));
    }
}

TEST_F(EmailFormTest, SendsThePdfItMakesAndTheExaminationFile)
{
    SmtpTestServer server(SmtpTestServer::Mode::StartTls, "dr.nowak", "tajne-hasło");
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    SelectStringTable(kLangPolish);
    g_nLanguage = 1;
    StoreAccount(server);
    auto f = Form();
    EXPECT_EQ(f->m_nCurrSize, 2);
    f->checkPdf->setChecked(true);
    f->textSubject->setText("Badanie EKG – prośba o konsultację");
    f->textMessage->setPlainText("Dzień dobry,\nproszę o opinię.\n");
    f->textPassword->setText("tajne-hasło");
    f->checkSavePasswd->setChecked(true);

    // The window keeps running its events while the worker sends.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(50);
    f->buttonSend->click();
    EXPECT_FALSE(f->buttonSend->isEnabled());
    // While the bar runs the progress window stays, and "Cancel" waits for 30 %.
    EmailSending* sending = f->sendingWindow();
    EXPECT_TRUE(sending->isVisible());
    EXPECT_FALSE(sending->buttonCancel->isEnabled());
    sending->close();
    EXPECT_TRUE(sending->isVisible());
    ASSERT_TRUE(WaitForResult(*f));
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(f->sendingWindow()->labelText->text(), T(StringId::kEmailSent));
    EXPECT_EQ(g_mailSent.load(), kMailSentShown);
    EXPECT_FALSE(f->buttonSend->isVisible());
    EXPECT_EQ(f->buttonCancel->text(), T(StringId::kClose));
    EXPECT_TRUE(sink.messages.empty());

    ASSERT_EQ(server.MessageCount(), 1);
    const ReceivedMail m = server.Message(0);
    EXPECT_EQ(m.from, "dr.nowak@przychodnia.example");
    EXPECT_EQ(m.to, "konsultant@szpital.example");
    EXPECT_EQ(m.subject, "Badanie EKG – prośba o konsultację");
    EXPECT_EQ(m.body, "Dzień dobry,\nproszę o opinię.\n");
    const QString pdf = f->m_strPdfFile;
    ASSERT_TRUE(QFile::exists(pdf));
    // The PDF is named from the stored patient: the record's 8-bit copy has
    // lost the letters its code page lacks.
    EXPECT_TRUE(QFileInfo(pdf).fileName().contains(QStringLiteral("Gęślą-Jaźń"))) << pdf.toStdString();
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0], QFileInfo(pdf).fileName().toStdString() + ";application/octet-stream");
    EXPECT_EQ(m.attachments[1], "ecgdata.scp;application/octet-stream");
    EXPECT_EQ(m.attachmentBytes[0], ReadWholeFile(pdf.toStdString()));
    EXPECT_EQ(m.attachmentBytes[0].rfind("%PDF", 0), 0u);
    EXPECT_EQ(m.attachmentBytes[1], ReadWholeFile(examFile));

    // The password went to the secret store; the settings file holds no trace of it.
    EXPECT_EQ(store.entries["Email/password"], "tajne-hasło");
    const std::string ini = ReadWholeFile(settings.file().toStdString());
    EXPECT_EQ(ini.find("tajne"), std::string::npos);
    EXPECT_NE(ini.find("receiver=konsultant@szpital.example"), std::string::npos);
    EXPECT_NE(ini.find("sslencoding=0"), std::string::npos);

    // Closing deletes the PDF made for the message.
    f->buttonCancel->click();
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(EmailFormTest, FailuresShowTheErrorAndAllowAnotherTry)
{
    SmtpTestServer tls(SmtpTestServer::Mode::StartTls, "dr.nowak", "right");
    SmtpTestServer plain(SmtpTestServer::Mode::Plain);
    SmtpTestServer stall(SmtpTestServer::Mode::Stall);
    if (!tls.failure().empty())
        GTEST_SKIP() << tls.failure();
    struct Case {
        const SmtpTestServer* server;
        QString host, password, expected;
    } cases[] = {
        {&tls, "127.0.0.1", "wrong", "Login denied"},
        {&plain, "127.0.0.1", "right", "This server does not offer an encrypted connection; the password was not sent."},
        {&stall, "127.0.0.1", "right", "imeout"},
        {&tls, "no-such-host.invalid", "right", "resolve"},
    };
    for (const Case& c : cases) {
        StoreAccount(*c.server);
        auto f = Form();
        f->SetSmtpTimeouts({5, 2, 20});
        f->textSmtp->setText(c.host);
        f->textPassword->setText(c.password);
        // "Send" hands over and returns: the window goes on with its events.
        const auto start = std::chrono::steady_clock::now();
        f->buttonSend->click();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        ASSERT_TRUE(WaitForResult(*f)) << c.expected.toStdString();
        EmailSending* s = f->sendingWindow();
        EXPECT_EQ(s->labelText->text(), "Email sending error");
        EXPECT_TRUE(s->textError->toPlainText().contains(c.expected)) << s->textError->toPlainText().toStdString();
        EXPECT_TRUE(s->buttonOk->isVisible());
        EXPECT_EQ(g_mailSent.load(), kMailFailedShown);
        EXPECT_TRUE(f->buttonSend->isEnabled());
        EXPECT_EQ(f->m_nCurrSize, 1);
    }
    EXPECT_EQ(plain.MessageCount(), 0);
    EXPECT_EQ(plain.AuthAttempts(), 0);

    // A port that is not a number sends on port 25.
    StoreAccount(plain);
    auto f = Form();
    f->SetSmtpTimeouts({5, 5, 20});
    f->textPort->setText("abc");
    f->textLogin->clear();
    f->buttonSend->click();
    ASSERT_TRUE(WaitForResult(*f));
    // (A machine with a mail relay of its own on port 25 takes the message.)
    if (f->sendingWindow()->labelText->text() == T(StringId::kEmailSendingError)) {
        EXPECT_TRUE(f->sendingWindow()->textError->toPlainText().contains("port 25"))
            << f->sendingWindow()->textError->toPlainText().toStdString();
    }
}

TEST_F(EmailFormTest, ClosingDuringASendStopsItAndDeletesThePdf)
{
    SmtpTestServer stall(SmtpTestServer::Mode::Stall);
    if (!stall.failure().empty())
        GTEST_SKIP() << stall.failure();
    StoreAccount(stall);
    WriteBytes(work / "temp_ana" / "handed.pdf", "%PDF-1.4");
    auto f = Form("temp_ana/handed.pdf");
    f->buttonSend->click();
    QTest::qWait(300);
    EXPECT_EQ(g_mailSent.load(), kMailHandedOver);
    const auto start = std::chrono::steady_clock::now();
    f->buttonCancel->click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->sendingWindow()->isVisible());
    EXPECT_FALSE(fs::exists(work / "temp_ana" / "handed.pdf"));
}

TEST_F(EmailFormTest, LongRecordingAttachesItsHesFile)
{
    EmailForm f(&exam.exam, &pm, work / "DataBase", {}, 1, nullptr, &exam.record, &params, &exam.patient,
                exam.reader.get(), QString::fromStdString((work / "temp_ana").string()));
    EXPECT_EQ(f.checkScp->text(), "Examination HES");
    EXPECT_EQ(f.ExamFilePath(), fs::absolute(work / "DataBase" / "pat3" / "ex9" / "longrec.hes"));
}

TEST_F(EmailFormTest, RefusesMissingFieldsAndTooManyPages)
{
    auto f = Form();
    f->textTo->setText("a@b.example");
    f->buttonSend->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Fill all fields please."});
    EXPECT_TRUE(f->buttonSend->isEnabled());
    EXPECT_FALSE(f->sendingWindow()->isVisible());

    sink.messages.clear();
    params.onePage = 60;
    auto g = Form();
    g->checkPdf->setChecked(true);
    g->buttonSend->click();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text,
              ToUtf8((T(StringId::kEmailCannotCreatePdf) + '\n' + T(StringId::kPdfFileTooBig)).toStdU16String()));
    EXPECT_TRUE(g->m_strPdfFile.isEmpty());
    EXPECT_TRUE(QDir("temp_ana").isEmpty());

    // Without a record the form cannot make a PDF.
    sink.messages.clear();
    EmailForm h(&exam.exam, nullptr, work / "DataBase", {}, 0, nullptr, nullptr, &params, &exam.patient, nullptr,
                QString::fromStdString((work / "temp_ana").string()));
    h.checkPdf->setChecked(true);
    h.buttonSend->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Error 5391"});
}

TEST_F(EmailFormTest, PasswordIsKeptProtectedOrRemoved)
{
    // A value an older version stored in clear is used unchanged ...
    SaveSettingText("Email", "password", "legacy-clear");
    auto f = Form();
    EXPECT_EQ(f->textPassword->text(), "legacy-clear");
    EXPECT_TRUE(f->checkSavePasswd->isChecked());
    // ... and protected at the next save.
    f->SaveEmailSettings();
    EXPECT_EQ(store.entries["Email/password"], "legacy-clear");
    EXPECT_EQ(ReadSettingText("Email", "password"), "{secret-store}");
    EXPECT_EQ(ReadSettingText("Email", "savepasswd"), "1");
    auto g = Form();
    EXPECT_EQ(g->textPassword->text(), "legacy-clear");

    // Unticked: removed from the settings and from the store.
    g->checkSavePasswd->setChecked(false);
    g->SaveEmailSettings();
    bool found = true;
    ReadSettingText("Email", "password", &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(store.entries.empty());

    // When the store refuses, nothing is written in clear instead.
    store.failWrites = true;
    g->checkSavePasswd->setChecked(true);
    g->textPassword->setText("s3cret");
    g->SaveEmailSettings();
    ReadSettingText("Email", "password", &found);
    EXPECT_FALSE(found);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("no secret service"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(settings.file().toStdString()).find("s3cret"), std::string::npos);
}

TEST_F(EmailFormTest, DefaultProgramGetsEverythingAndItsResultsAreShown)
{
    // A fake xdg-email first on PATH writes its arguments (NUL-separated).
    const fs::path bin = work / "bin";
    fs::create_directories(bin);
    WriteBytes(bin / "xdg-email",
               "#!/bin/sh\n: > \"$FAKE_XDG_LOG\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_XDG_LOG\"; done\n"
               "exit \"$FAKE_XDG_EXIT\"\n");
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + oldPath);
    const fs::path log = work / "xdg.log";
    qputenv("FAKE_XDG_LOG", QByteArray::fromStdString(log.string()));

    const std::string detail = "\nOne or more unspecified errors occurred. No message was sent.";
    const struct {
        int exitCode;
        std::string message;
    } cases[] = {
        {0, ""},
        {1, "send email error 2" + detail},
        {2, "send email error 11\nThe specified attachment was not found. No message was sent."},
        {3, "No default e-mail program was found on this computer."},
        {4, "send email error 2" + detail},
        {5, "send email error 12\nThe specified attachment could not be opened. No message was sent."},
    };
    for (const auto& c : cases) {
        qputenv("FAKE_XDG_EXIT", QByteArray::number(c.exitCode));
        sink.messages.clear();
        WriteBytes(work / "temp_ana" / "123ABC.pdf", "%PDF-1.4");
        auto f = Form("temp_ana/123ABC.pdf");
        f->checkScp->setChecked(true);
        f->checkSsl->setChecked(true);
        f->textTo->setText("konsultant@szpital.example");
        f->textSubject->setText("Badanie – Żółć");
        f->textMessage->setPlainText("Linia 1\nLinia 2 \"cudzysłów\" $HOME `x`");
        sink.messages.clear();
        f->buttonSend->click();
        EXPECT_EQ(sink.texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.exitCode;
        EXPECT_EQ(f->m_nSendApiEmail, c.exitCode == 0 ? 1 : -1);
        EXPECT_EQ(g_mailSent.load(), kMailSentShown);
        EXPECT_FALSE(f->buttonSend->isVisible());
        EXPECT_EQ(f->buttonCancel->text(), "Close");
        const std::string args = ReadWholeFile(log);
        const std::string pdf = (fs::canonical(work.path()) / "temp_ana" / "123ABC.pdf").string();
        std::string expected;
        for (const std::string& a : {std::string("--utf8"), std::string("--subject"), std::string("Badanie – Żółć"),
                                     std::string("--body"), std::string("Linia 1\nLinia 2 \"cudzysłów\" $HOME `x`"),
                                     std::string("--attach"), fs::absolute(examFile).string(), std::string("--attach"),
                                     pdf, std::string("konsultant@szpital.example")})
            expected += a + '\0';
        EXPECT_EQ(args, expected);
        f->buttonCancel->click();
        EXPECT_FALSE(fs::exists(work / "temp_ana" / "123ABC.pdf"));
    }

    // No xdg-email at all, and a recipient that is not one address.
    qputenv("PATH", QByteArray::fromStdString((work / "empty").string()));
    sink.messages.clear();
    auto f = Form();
    f->checkSsl->setChecked(true);
    f->textTo->clear();
    f->buttonSend->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"No default e-mail program was found on this computer."});
    qputenv("PATH", oldPath);
    sink.messages.clear();
    auto g = Form();
    g->checkSsl->setChecked(true);
    g->textTo->setText("a@b.example --attach /etc/shadow");
    g->buttonSend->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"send email error 25\nOne or more recipients were invalid or did "
                                                     "not resolve to any address."});
}

// Pictures of the window for the notes: runs only when LUMBRIX_MAIL_SHOTS
// names a folder.
TEST_F(EmailFormTest, Screenshots)
{
    const char* out = std::getenv("LUMBRIX_MAIL_SHOTS");
    if (out == nullptr)
        GTEST_SKIP() << "LUMBRIX_MAIL_SHOTS not set";
    const fs::path folder(out);
    for (const auto& [language, suffix] : {std::pair{kLangPolish, "pl"}, {kLangFrench, "fr"}, {kLangItalian, "it"}}) {
        SelectStringTable(language);
        auto f = Form();
        f->textTo->setText("konsultant@szpital.example");
        f->textMessage->setPlainText("Dzień dobry,\nproszę o opinię.");
        const auto shot = [&](const char* name, QWidget* w) {
            w->grab().save(QString::fromStdString((folder / (std::string(name) + "_" + suffix + ".png")).string()));
        };
        shot("email_form_account", f.get());
        f->SetFormSize(2);
        shot("email_form_small", f.get());
        g_mailSent.store(kMailIdleOrFailed);
        SetEmailErrorDesc(u"Login denied: Authentication failed (server reply 535)");
        f->sendingWindow()->Start();
        f->sendingWindow()->timer_Tick();
        shot("email_sending_error", f->sendingWindow());
    }
}
