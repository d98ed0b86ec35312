#include "smtp_test_server.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

std::string ReadWholeFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SmtpTestServer::SmtpTestServer(Mode mode, const std::string& user, const std::string& password, bool rawOnly)
{
    const fs::path out = m_dir / "out";
    fs::create_directories(out);
    if (mode == Mode::StartTls || mode == Mode::Implicit) {
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                                (m_dir / "key.pem").string() + "' -out '" + certFile().string() +
                                "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            m_failure = "openssl could not make a certificate";
            return;
        }
    }
    const char* modes[] = {"plain", "starttls", "implicit", "stall"};
    std::vector<std::string> args = {"/usr/bin/python3", LUMBRIX_SMTP_SERVER_SCRIPT, "--mode",
                                     modes[static_cast<int>(mode)], "--out", out.string()};
    if (mode == Mode::StartTls || mode == Mode::Implicit)
        args.insert(args.end(), {"--cert", certFile().string(), "--key", (m_dir / "key.pem").string()});
    if (rawOnly)
        args.push_back("--raw-only");
    if (!user.empty())
        args.insert(args.end(), {"--user", user, "--password", password});

    int in[2], outPipe[2];
    if (pipe(in) != 0 || pipe(outPipe) != 0) {
        m_failure = "no pipe";
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(in[0], 0);
        dup2(outPipe[1], 1);
        close(in[1]);
        close(outPipe[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(outPipe[1]);
    m_stdin = in[1];
    // "READY <port>" within 20 s.
    std::string line;
    pollfd p{outPipe[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[256];
        const ssize_t n = read(outPipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, std::size_t(n));
    }
    close(outPipe[0]);
    if (line.rfind("READY ", 0) != 0) {
        m_failure = "the SMTP server did not start (python3-aiosmtpd missing?)";
        return;
    }
    m_port = std::atoi(line.c_str() + 6);
}

SmtpTestServer::~SmtpTestServer()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_pid > 0) {
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            usleep(20000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int SmtpTestServer::MessageCount() const
{
    int n = 0;
    while (fs::exists(m_dir / "out" / ("msg-" + std::to_string(n))))
        ++n;
    return n;
}

ReceivedMail SmtpTestServer::Message(int n) const
{
    const fs::path d = m_dir / "out" / ("msg-" + std::to_string(n));
    ReceivedMail m;
    m.from = ReadWholeFile(d / "from.txt");
    m.to = ReadWholeFile(d / "to.txt");
    m.subject = ReadWholeFile(d / "subject.txt");
    m.body = ReadWholeFile(d / "body.txt");
    m.headers = Lines(ReadWholeFile(d / "headers.txt"));
    m.attachments = Lines(ReadWholeFile(d / "attachments.txt"));
    for (std::size_t i = 0; i < m.attachments.size(); ++i)
        m.attachmentBytes.push_back(ReadWholeFile(d / ("att-" + std::to_string(i))));
    return m;
}

int SmtpTestServer::AuthAttempts() const
{
    return int(Lines(ReadWholeFile(m_dir / "out" / "auth-attempts")).size());
}
