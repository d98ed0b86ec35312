#pragma once
// A real SMTP server (Python's aiosmtpd) on the loopback address, started by
// the test with a self-signed certificate of its own, that lays out every
// message it receives as parsed by Python's e-mail package.

#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

struct ReceivedMail {
    std::string from, to, subject, body;
    std::vector<std::string> headers;     // header names in order
    std::vector<std::string> attachments; // "file name;media type" in order
    std::vector<std::string> attachmentBytes;
};

class SmtpTestServer {
public:
    enum class Mode { Plain, StartTls, Implicit, Stall };
    // rawOnly: keep only the raw message (benchmarks), no parsing.
    explicit SmtpTestServer(Mode mode, const std::string& user = {}, const std::string& password = {},
                            bool rawOnly = false);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Empty when the server runs; otherwise why it does not.
    const std::string& failure() const { return m_failure; }
    int port() const { return m_port; }
    // The server's certificate, to trust as a clinic's own authority file.
    std::filesystem::path certFile() const { return m_dir / "cert.pem"; }
    int MessageCount() const;
    ReceivedMail Message(int n) const;
    int AuthAttempts() const;

private:
    TempDir m_dir;
    std::string m_failure;
    int m_port = 0;
    int m_pid = -1;
    int m_stdin = -1;
};

std::string ReadWholeFile(const std::filesystem::path& p);
