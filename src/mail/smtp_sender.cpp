#include "mail/smtp_sender.h"

#include "core/text.h"
#include "mail/mail_text.h"
#include "strings/string_table.h"

#include <curl/curl.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

namespace {

constexpr StringId kStringNoEncryption = StringId::kServerOffersNoEncryption;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Date in the fixed English form mail needs, whatever the process locale.
std::string MailDate()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    gmtime_s(&t, &now);
#else
    gmtime_r(&now, &t);
#endif
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.tm_wday], t.tm_mday,
                  months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string MessageId(const std::string& from)
{
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08x%08x.%lld", rd(), rd(), static_cast<long long>(std::time(nullptr)));
    const auto at = from.find('@');
    std::string id("<");
    id.append(buf).append("@").append(at == std::string::npos ? std::string("lumbrix") : from.substr(at + 1)).append(">");
    return id;
}

// A host name or address literal only: nothing that could change the URL.
bool PlainHost(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return host.front() != '-';
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

curl_slist* Append(curl_slist* list, const std::string& line)
{
    curl_slist* next = curl_slist_append(list, line.c_str());
    return next ? next : list;
}

int XferInfo(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(clientp);
    return cancel && cancel->load() ? 1 : 0;
}

std::string CheckMail(const SmtpAccount& account, const OutgoingMail& mail)
{
    if (std::string why = mail::CheckAddress(mail.from); !why.empty())
        return "Sender address: " + why;
    if (std::string why = mail::CheckAddress(mail.to); !why.empty())
        return "Recipient address: " + why;
    if (!PlainHost(account.host))
        return "The SMTP server name is not valid.";
    if (account.port < 1 || account.port > 65535)
        return "The SMTP port is not valid.";
    for (const MailAttachment& a : mail.attachments) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(a.path, ec))
            return "The attachment " + a.path.string() + " cannot be read.";
    }
    return {};
}

} // namespace

SmtpSender::SmtpSender() = default;

SmtpSender::~SmtpSender()
{
    Cancel();
    Wait();
}

void SmtpSender::Cancel() { m_cancel.store(true); }

void SmtpSender::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool SmtpSender::SendAsync(const SmtpAccount& account, const OutgoingMail& mail, Completion done, std::string* error)
{
    if (m_busy.load()) {
        if (error)
            *error = "A message is being sent already.";
        return false;
    }
    Wait();
    if (std::string why = CheckMail(account, mail); !why.empty()) {
        if (error)
            *error = why;
        return false;
    }
    InitCurlOnce();
    m_cancel.store(false);
    m_busy.store(true);
    m_thread = std::thread([this, account, mail, done = std::move(done), timeouts = m_timeouts] {
        const SendResult r = SendNow(account, mail, timeouts, &m_cancel);
        if (done)
            done(r);
        m_busy.store(false);
    });
    return true;
}

SendResult SmtpSender::SendNow(const SmtpAccount& account, const OutgoingMail& mail, const SmtpTimeouts& timeouts,
                               const std::atomic<bool>* cancel)
{
    SendResult result;
    if (std::string why = CheckMail(account, mail); !why.empty()) {
        result.error = why;
        return result;
    }
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = "The mail library could not start.";
        return result;
    }
    CURL* c = curl.get();
    const bool implicitTls = account.port == account.implicitTlsPort;
    const bool login = !account.login.empty();
    const std::string url =
        std::string(implicitTls ? "smtps://" : "smtp://") + account.host + ":" + std::to_string(account.port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A login goes only over an encrypted connection; without one, STARTTLS
    // is still used when the server offers it.
    if (!implicitTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, login ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, account.caFile.c_str());
    if (login) {
        curl_easy_setopt(c, CURLOPT_USERNAME, account.login.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeouts.connect);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts.stall);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts.stall);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeouts.total);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &XferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

    const std::string envelopeFrom = "<" + mail.from + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    std::unique_ptr<curl_slist, CurlDeleter> rcpt(Append(nullptr, "<" + mail.to + ">"));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    curl_slist* h = nullptr;
    h = Append(h, "Date: " + MailDate());
    h = Append(h, "From: " + mail.from);
    h = Append(h, "To: " + mail.to);
    h = Append(h, "Subject: " + mail::EncodeHeaderText(mail.subject));
    h = Append(h, "Message-ID: " + MessageId(mail.from));
    std::unique_ptr<curl_slist, CurlDeleter> headers(h);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, CurlDeleter> mime(curl_mime_init(c));
    std::vector<std::unique_ptr<curl_slist, CurlDeleter>> partHeaders;
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, mail.body.data(), mail.body.size());
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const MailAttachment& a : mail.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_filedata(part, a.path.c_str());
        curl_mime_filename(part, nullptr); // the disposition below names it
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
        partHeaders.emplace_back(Append(nullptr, "Content-Disposition: " + mail::AttachmentDisposition(a.fileName)));
        curl_mime_headers(part, partHeaders.back().get(), 0);
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        result.outcome = SendOutcome::Sent;
        return result;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->load()) {
        result.outcome = SendOutcome::Cancelled;
        return result;
    }
    if (rc == CURLE_USE_SSL_FAILED) {
        result.error = ToUtf8(Str(kStringNoEncryption));
        return result;
    }
    result.error = curl_easy_strerror(rc);
    if (errbuf[0] != '\0')
        result.error += std::string(": ") + errbuf;
    long reply = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply >= 400)
        result.error += " (server reply " + std::to_string(reply) + ")";
    return result;
}
