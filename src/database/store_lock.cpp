#include "database/store_lock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> g_waitMs{10000};
std::atomic<long long> g_staleMs{30000};
std::atomic<unsigned> g_counter{0};

std::string HostName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0)
        return "unknown-host";
    for (char& c : buf)
        if (c == ' ' || c == '\n')
            c = '_';
    return buf;
}

bool ReadText(const fs::path& file, std::string& out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Age of the lock file by the clock of the file system that holds it.
bool LockAge(const fs::path& file, std::chrono::milliseconds& age)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return false;
    const auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    age = std::chrono::duration_cast<std::chrono::milliseconds>(now - mtime);
    return true;
}

bool OwnerIsDeadHere(const std::string& owner)
{
    std::istringstream in(owner);
    std::string host;
    long long pid = 0;
    if (!(in >> host >> pid) || pid <= 0)
        return false;
    if (host != HostName() || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Moves the stale lock out of the way under a unique name; if what was moved
// is not the lock judged stale (a new owner got in between), it is put back.
void BreakLock(const fs::path& lock, const std::string& judged)
{
    const fs::path aside = lock.string() + ".stale." + std::to_string(::getpid()) + "." +
                           std::to_string(g_counter.fetch_add(1));
    if (::rename(lock.c_str(), aside.c_str()) != 0)
        return;
    std::string moved;
    ReadText(aside, moved);
    if (moved != judged)
        (void)::link(aside.c_str(), lock.c_str());
    ::unlink(aside.c_str());
}

} // namespace

void SetStoreLockTimes(const StoreLockTimes& times)
{
    g_waitMs = times.wait.count();
    g_staleMs = times.stale.count();
}

StoreLockTimes GetStoreLockTimes()
{
    return {std::chrono::milliseconds(g_waitMs.load()), std::chrono::milliseconds(g_staleMs.load())};
}

std::string CStoreLock::OwnerText()
{
    return HostName() + " " + std::to_string(::getpid()) + " " + std::to_string((long long)std::time(nullptr)) + "\n";
}

bool CStoreLock::Acquire(const fs::path& lockFile, std::string* why)
{
    Release();
    m_bBusy = false;
    const StoreLockTimes times = GetStoreLockTimes();
    const auto deadline = std::chrono::steady_clock::now() + times.wait;
    std::minstd_rand jitter(unsigned(::getpid()) * 7919u + g_counter.fetch_add(1));
    for (;;) {
        const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_token = OwnerText() + std::to_string(g_counter.fetch_add(1)) + "\n";
            const bool ok = ::write(fd, m_token.data(), m_token.size()) == ssize_t(m_token.size());
            ::close(fd);
            m_path = lockFile;
            if (!ok) {
                // An owner text that did not reach the disk still locks; it
                // is broken by age like any other.
            }
            return true;
        }
        if (errno != EEXIST) {
            if (why)
                *why = "cannot create " + lockFile.string() + ": " + std::strerror(errno);
            return false;
        }
        std::string owner;
        std::chrono::milliseconds age{0};
        const bool present = ReadText(lockFile, owner) && LockAge(lockFile, age);
        if (present) {
            const bool stale = age > times.stale || OwnerIsDeadHere(owner) ||
                               (owner.empty() && age > std::chrono::milliseconds(2000));
            if (stale) {
                BreakLock(lockFile, owner);
                continue;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_bBusy = true;
            if (why) {
                std::string who = owner.substr(0, owner.find('\n'));
                *why = lockFile.string() + " is held by " + (who.empty() ? std::string("another program") : who);
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

void CStoreLock::Release()
{
    if (m_path.empty())
        return;
    // Only our own lock is removed: one broken as stale and taken over by
    // another program stays with its new owner.
    std::string content;
    if (ReadText(m_path, content) && content == m_token)
        ::unlink(m_path.c_str());
    m_path.clear();
    m_token.clear();
}
