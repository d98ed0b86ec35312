// The SMTP client against a real SMTP server on the loopback address:
// STARTTLS, implicit TLS and AUTH, the message parsed back, and every way a
// send can fail.

#include "mail/mail_text.h"
#include "mail/send_state.h"
#include "mail/smtp_sender.h"
#include "core/globals.h"
#include "smtp_test_server.h"
#include "strings/string_table.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#define REQUIRE_SERVER(s)                                                                                              \
    if (!(s).failure().empty())                                                                                        \
    GTEST_SKIP() << (s).failure()

// Waits for the completion the worker reports.
class Completion {
public:
    SmtpSender::Completion Callback()
    {
        return [this](const SendResult& r) {
            const std::lock_guard lock(m_mutex);
            m_result = r;
            m_cv.notify_all();
        };
    }
    std::optional<SendResult> Wait(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, limit, [this] { return m_result.has_value(); });
        return m_result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<SendResult> m_result;
};

std::string AllBytes()
{
    std::string s;
    for (int i = 0; i < 4096; ++i)
        s += char((i * 7 + i / 256) & 0xff);
    return s;
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

OutgoingMail PolishMail(const TempDir& dir)
{
    OutgoingMail m;
    m.from = "kardiolog@przychodnia.example";
    m.to = "konsultant@szpital.example";
    m.subject = "Badanie EKG – prośba o konsultację, pacjent Żółkiewski";
    m.body = "Dzień dobry,\nproszę o opinię.\nZażółć gęślą jaźń.\n";
    WriteFile(dir / "123Żółkiewski20110305.pdf", "%PDF-1.4\n" + AllBytes());
    WriteFile(dir / "ecgdata.scp", AllBytes() + "end");
    m.attachments = {{dir / "123Żółkiewski20110305.pdf", "123Żółkiewski20110305.pdf"},
                     {dir / "ecgdata.scp", "ecgdata.scp"}};
    return m;
}

SmtpAccount Account(const SmtpTestServer& s, const std::string& login = {}, const std::string& password = {})
{
    SmtpAccount a;
    a.host = "127.0.0.1";
    a.port = s.port();
    a.login = login;
    a.password = password;
    a.caFile = fs::exists(s.certFile()) ? s.certFile().string() : std::string();
    return a;
}

SendResult SendAndWait(const SmtpAccount& account, const OutgoingMail& mail, SmtpTimeouts t = {})
{
    SmtpSender sender;
    sender.SetTimeouts(t);
    Completion done;
    std::string error;
    EXPECT_TRUE(sender.SendAsync(account, mail, done.Callback(), &error)) << error;
    const auto r = done.Wait(60s);
    EXPECT_TRUE(r.has_value());
    return r.value_or(SendResult{});
}

} // namespace

class SmtpSenderTest : public ::testing::Test {
protected:
    void SetUp() override { SelectStringTable(kLangEnglish); }
    TempDir dir;
};

TEST_F(SmtpSenderTest, StartTlsWithLoginDeliversTheWholeMessage)
{
    SmtpTestServer server(SmtpTestServer::Mode::StartTls, "dr.kowalska", "hasło-ąę");
    REQUIRE_SERVER(server);
    const OutgoingMail mail = PolishMail(dir);
    const SendResult r = SendAndWait(Account(server, "dr.kowalska", "hasło-ąę"), mail);
    ASSERT_EQ(r.outcome, SendOutcome::Sent) << r.error;
    ASSERT_EQ(server.MessageCount(), 1);
    const ReceivedMail m = server.Message(0);
    EXPECT_EQ(m.from, mail.from);
    EXPECT_EQ(m.to, mail.to);
    EXPECT_EQ(m.subject, mail.subject);
    EXPECT_EQ(m.body, mail.body);
    ASSERT_EQ(m.attachments.size(), 2u);
    // The PDF first, then the examination file, both as opaque bytes.
    EXPECT_EQ(m.attachments[0], "123Żółkiewski20110305.pdf;application/octet-stream");
    EXPECT_EQ(m.attachments[1], "ecgdata.scp;application/octet-stream");
    EXPECT_EQ(m.attachmentBytes[0], ReadWholeFile(mail.attachments[0].path));
    EXPECT_EQ(m.attachmentBytes[1], ReadWholeFile(mail.attachments[1].path));
}

TEST_F(SmtpSenderTest, ImplicitTlsWithLogin)
{
    SmtpTestServer server(SmtpTestServer::Mode::Implicit, "user", "secret");
    REQUIRE_SERVER(server);
    SmtpAccount account = Account(server, "user", "secret");
    account.implicitTlsPort = server.port(); // stands for 465
    const SendResult r = SendAndWait(account, PolishMail(dir));
    ASSERT_EQ(r.outcome, SendOutcome::Sent) << r.error;
    ASSERT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(server.Message(0).subject, PolishMail(dir).subject);
}

TEST_F(SmtpSenderTest, ServerWithoutEncryptionNeverSeesTheLogin)
{
    SmtpTestServer server(SmtpTestServer::Mode::Plain, "user", "secret");
    REQUIRE_SERVER(server);
    const SendResult r = SendAndWait(Account(server, "user", "secret"), PolishMail(dir));
    EXPECT_EQ(r.outcome, SendOutcome::Failed);
    EXPECT_EQ(r.error, "This server does not offer an encrypted connection; the password was not sent.");
    EXPECT_EQ(server.AuthAttempts(), 0);
    EXPECT_EQ(server.MessageCount(), 0);
}

TEST_F(SmtpSenderTest, LocalRelayWithoutLoginNeedsNoEncryption)
{
    SmtpTestServer server(SmtpTestServer::Mode::Plain);
    REQUIRE_SERVER(server);
    const SendResult r = SendAndWait(Account(server), PolishMail(dir));
    ASSERT_EQ(r.outcome, SendOutcome::Sent) << r.error;
    EXPECT_EQ(server.MessageCount(), 1);
}

TEST_F(SmtpSenderTest, FailuresCarryTheirReason)
{
    SmtpTestServer server(SmtpTestServer::Mode::StartTls, "user", "secret");
    REQUIRE_SERVER(server);
    const OutgoingMail mail = PolishMail(dir);

    SendResult r = SendAndWait(Account(server, "user", "wrong"), mail);
    EXPECT_EQ(r.outcome, SendOutcome::Failed);
    EXPECT_NE(r.error.find("Login denied"), std::string::npos) << r.error;

    // The self-signed certificate is not trusted without the clinic's file.
    SmtpAccount untrusted = Account(server, "user", "secret");
    untrusted.caFile.clear();
    r = SendAndWait(untrusted, mail);
    EXPECT_EQ(r.outcome, SendOutcome::Failed);
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;

    SmtpAccount unknown = Account(server, "user", "secret");
    unknown.host = "no-such-host.invalid";
    r = SendAndWait(unknown, mail);
    EXPECT_EQ(r.outcome, SendOutcome::Failed);
    EXPECT_NE(r.error.find("resolve"), std::string::npos) << r.error;
    EXPECT_EQ(server.MessageCount(), 0);
}

TEST_F(SmtpSenderTest, StallingServerTimesOutAndCancelEndsAtOnce)
{
    SmtpTestServer server(SmtpTestServer::Mode::Stall);
    REQUIRE_SERVER(server);
    SmtpTimeouts t;
    t.stall = 2;
    t.total = 10;
    auto start = std::chrono::steady_clock::now();
    const SendResult r = SendAndWait(Account(server), PolishMail(dir), t);
    EXPECT_EQ(r.outcome, SendOutcome::Failed);
    EXPECT_NE(r.error.find("imeout"), std::string::npos) << r.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);

    SmtpSender sender;
    Completion done;
    ASSERT_TRUE(sender.SendAsync(Account(server), PolishMail(dir), done.Callback(), nullptr));
    EXPECT_TRUE(sender.Busy());
    std::this_thread::sleep_for(300ms);
    start = std::chrono::steady_clock::now();
    sender.Cancel();
    const auto c = done.Wait(10s);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->outcome, SendOutcome::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(SmtpSenderTest, LineBreaksNeverAddAHeaderOrARecipient)
{
    SmtpTestServer server(SmtpTestServer::Mode::Plain);
    REQUIRE_SERVER(server);
    OutgoingMail mail = PolishMail(dir);
    mail.subject = "ECG\r\nBcc: spy@evil.example\r\n\r\nforged body";
    mail.attachments[1].fileName = "ecg\r\nBcc: spy@evil.example\".scp";
    const SendResult r = SendAndWait(Account(server), mail);
    ASSERT_EQ(r.outcome, SendOutcome::Sent) << r.error;
    const ReceivedMail m = server.Message(0);
    EXPECT_EQ(m.to, mail.to); // the only recipient
    for (const std::string& h : m.headers)
        EXPECT_NE(h, "Bcc");
    EXPECT_EQ(m.subject, "ECG  Bcc: spy@evil.example    forged body");
    EXPECT_EQ(m.body, mail.body);

    // An address with a line break (or anything but one plain address) is refused before sending.
    for (const char* to : {"a@b.example\r\nRCPT TO:<spy@evil.example>", "a@b.example, spy@evil.example",
                           "<a@b.example>", "-oQ/tmp/x@b.example", "a b@c.example", "no-at-sign", ""}) {
        OutgoingMail bad = PolishMail(dir);
        bad.to = to;
        SmtpSender sender;
        std::string error;
        EXPECT_FALSE(sender.SendAsync(Account(server), bad, {}, &error)) << to;
        EXPECT_NE(error.find("Recipient address"), std::string::npos) << error;
    }
    EXPECT_EQ(server.MessageCount(), 1);
}

TEST(MailText, HeaderWordsAndAttachmentNames)
{
    EXPECT_EQ(mail::EncodeHeaderText("Examination"), "Examination");
    EXPECT_EQ(mail::EncodeHeaderText("a\r\nb"), "a  b");
    // Non-ASCII and "=?" go into encoded words; UTF-8 sequences are never split.
    const std::string e = mail::EncodeHeaderText(std::string(40, 'a') + "żółć");
    EXPECT_EQ(e.find('\n'), std::string::npos);
    EXPECT_EQ(e.rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_EQ(mail::EncodeHeaderText("=?x?="), "=?UTF-8?B?PT94Pz0=?=");
    EXPECT_EQ(mail::Base64("ab"), "YWI=");
    EXPECT_EQ(mail::AttachmentDisposition("ecgdata.scp"), "attachment; filename=\"ecgdata.scp\"");
    EXPECT_EQ(mail::AttachmentDisposition("ż\"x"),
              "attachment; filename*=UTF-8''%C5%BC%22x; filename=\"___x\"");
    EXPECT_EQ(mail::CheckAddress("dr.kowalska@przychodnia.example"), "");
}

TEST(SendState, ErrorTextIsCompleteWhenTheFailureStateIsSeen)
{
    // The completion runs on the worker; the window's timer reads on its own thread.
    const std::string longError(600, 'e');
    for (int round = 0; round < 50; ++round) {
        g_mailSent.store(kMailHandedOver);
        ClearEmailErrorDesc();
        std::thread worker([&] {
            SendResult r;
            r.error = longError + std::to_string(round);
            SendCompletedCallback("token", r);
        });
        while (g_mailSent.load() != kMailIdleOrFailed)
            std::this_thread::yield();
        EXPECT_EQ(EmailErrorDesc(), std::u16string(kEmailErrorDescChars, u'e'));
        worker.join();
    }
    g_mailSent.store(kMailIdleOrFailed);
}
