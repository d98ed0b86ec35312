#pragma once
// Sends one message through an SMTP server with libcurl on a worker thread.
// The message is a MIME message built by libcurl (UTF-8 text body, Base64
// attachments with their file names). Whenever a login is sent the
// connection is encrypted: implicit TLS on port 465, STARTTLS elsewhere, and
// a server that offers neither gets nothing. Certificates are checked
// against the system's store, or a clinic's own authority file.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct MailAttachment {
    std::filesystem::path path;
    std::string fileName; // UTF-8, as the recipient sees it
};

struct OutgoingMail {
    std::string from, to, subject, body; // UTF-8
    std::vector<MailAttachment> attachments;
};

struct SmtpAccount {
    std::string host;
    int port = 25;
    std::string login;    // empty: no AUTH (a relay on the local network)
    std::string password;
    std::string caFile;   // extra certificate authority file; empty: the system's store
    int implicitTlsPort = 465; // the port that speaks TLS from the first byte
};

// Bounds of one send, in seconds.
struct SmtpTimeouts {
    long connect = 20;  // reaching the server
    long stall = 60;    // waiting for any one server reply
    long total = 900;   // the whole send
};

enum class SendOutcome { Sent, Failed, Cancelled };

struct SendResult {
    SendOutcome outcome = SendOutcome::Failed;
    std::string error; // UTF-8, for the user
};

class SmtpSender {
public:
    using Completion = std::function<void(const SendResult&)>;

    SmtpSender();
    // Cancels a running send and waits for the worker.
    ~SmtpSender();
    SmtpSender(const SmtpSender&) = delete;
    SmtpSender& operator=(const SmtpSender&) = delete;

    // Starts the send and returns at once; `done` is called on the worker
    // thread when it ends. False (and `done` never called) when the message
    // cannot be sent at all, with the reason in *error.
    bool SendAsync(const SmtpAccount& account, const OutgoingMail& mail, Completion done, std::string* error);
    // Asks a running send to stop; it ends with SendOutcome::Cancelled.
    void Cancel();
    // Waits for the worker to end.
    void Wait();
    bool Busy() const { return m_busy.load(); }
    void SetTimeouts(const SmtpTimeouts& t) { m_timeouts = t; }

    // The blocking send itself (the worker's body), for tools and benches.
    static SendResult SendNow(const SmtpAccount& account, const OutgoingMail& mail, const SmtpTimeouts& timeouts,
                              const std::atomic<bool>* cancel);

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_busy{false};
    SmtpTimeouts m_timeouts;
};
