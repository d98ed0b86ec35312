#include "database/store_lock.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> g_waitMs{10000};
std::atomic<long long> g_staleMs{60000};
std::atomic<long long> g_refreshMs{0};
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

std::string UniqueSuffix()
{
    return HostName() + "." + std::to_string(::getpid()) + "." + std::to_string(g_counter.fetch_add(1));
}

bool ReadText(const fs::path& file, std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes, nullptr, 4096))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool WriteText(int fd, const std::string& text)
{
    return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

struct Owner {
    std::string host;
    long long pid = 0;
};

Owner ParseOwner(const std::string& text)
{
    Owner o;
    std::istringstream in(text);
    in >> o.host >> o.pid;
    return o;
}

// Same host: the holder is gone when its process no longer runs. A stopped
// process is alive and keeps its lock however long it sleeps.
bool OwnerIsDeadHere(const Owner& owner)
{
    if (owner.pid <= 0 || owner.pid == ::getpid())
        return false;
    return ::kill(pid_t(owner.pid), 0) != 0 && errno == ESRCH;
}

std::chrono::milliseconds RefreshPeriod(const StoreLockTimes& times)
{
    if (times.refresh.count() > 0)
        return times.refresh;
    return std::clamp(times.stale / 30, std::chrono::milliseconds(10), std::chrono::milliseconds(2000));
}

// Another host: gone when the lock was not touched for the stale bound,
// both times taken from the file system that holds it.
bool UntouchedFor(const fs::path& lock, fs::file_time_type touched, std::chrono::milliseconds bound)
{
    fs::file_time_type now;
    if (!FileSystemNow(lock.parent_path(), now))
        return false;
    return now - touched > bound;
}

// Moves the stale lock out of the way under a unique name; if what was moved
// is not the lock judged stale (a new owner got in between), it is put back.
void BreakLock(const fs::path& lock, const std::string& judged)
{
    const fs::path aside = lock.string() + ".stale." + UniqueSuffix();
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
    g_refreshMs = times.refresh.count();
}

StoreLockTimes GetStoreLockTimes()
{
    return {std::chrono::milliseconds(g_waitMs.load()), std::chrono::milliseconds(g_staleMs.load()),
            std::chrono::milliseconds(g_refreshMs.load())};
}

bool FileSystemNow(const fs::path& folder, fs::file_time_type& now)
{
    const fs::path probe = (folder.empty() ? fs::path(".") : folder) / (".clock-probe." + UniqueSuffix());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
    if (fd < 0)
        return false;
    // Writing stamps the file with the file system's time (the server's on a
    // network disk).
    const bool ok = WriteText(fd, "t");
    ::close(fd);
    std::error_code ec;
    now = fs::last_write_time(probe, ec);
    ::unlink(probe.c_str());
    return ok && !ec;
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
    const std::string token = OwnerText() + std::to_string(g_counter.fetch_add(1)) + "\n";
    // The owner text is written whole under a unique name first, so the lock
    // never exists without it; link() then takes the name or fails.
    const fs::path mine = lockFile.string() + ".new." + UniqueSuffix();
    const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
    if (fd < 0) {
        if (why)
            *why = "cannot create " + mine.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WriteText(fd, token) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(mine.c_str());
        if (why)
            *why = "cannot write " + mine.string();
        return false;
    }
    std::string owner;
    // What this program saw of the lock, and since when it has not changed.
    std::string watchedOwner;
    fs::file_time_type watchedTouch{};
    auto watchedSince = std::chrono::steady_clock::now();
    const auto watchBound = std::min(3 * RefreshPeriod(times), times.wait / 2);
    for (;;) {
        if (::link(mine.c_str(), lockFile.c_str()) == 0) {
            ::unlink(mine.c_str());
            m_token = token;
            m_path = lockFile;
            StartRefresher();
            return true;
        }
        if (errno == EPERM || errno == ENOTSUP) {
            // A file system without hard links: an exclusive create, then
            // the owner text (a reader may briefly find it empty).
            const int lfd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
            if (lfd >= 0) {
                WriteText(lfd, token);
                ::close(lfd);
                ::unlink(mine.c_str());
                m_token = token;
                m_path = lockFile;
                StartRefresher();
                return true;
            }
        }
        if (errno != EEXIST) {
            if (why)
                *why = "cannot create " + lockFile.string() + ": " + std::strerror(errno);
            ::unlink(mine.c_str());
            return false;
        }
        owner.clear();
        std::error_code ec;
        const auto touched = fs::last_write_time(lockFile, ec);
        if (!ec && ReadText(lockFile, owner)) {
            const auto now = std::chrono::steady_clock::now();
            if (owner != watchedOwner || touched != watchedTouch) {
                watchedOwner = owner;
                watchedTouch = touched;
                watchedSince = now;
            }
            const Owner o = ParseOwner(owner);
            bool gone = false;
            if (o.host == HostName())
                gone = OwnerIsDeadHere(o);
            else  // another host, or a lock without a readable owner
                gone = now - watchedSince >= watchBound && UntouchedFor(lockFile, touched, times.stale);
            if (gone) {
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
            ::unlink(mine.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + jitter() % 20));
    }
}

void CStoreLock::StartRefresher()
{
    const StoreLockTimes times = GetStoreLockTimes();
    const auto period = RefreshPeriod(times);
    m_bStop = false;
    const fs::path path = m_path;
    const std::string token = m_token;
    m_refresher = std::thread([this, path, token, period] {
        std::unique_lock<std::mutex> guard(m_mutex);
        while (!m_wake.wait_for(guard, period, [this] { return m_bStop; })) {
            // Only our own lock is touched: one broken and taken over stays
            // with its new owner and ages on its own.
            std::string content;
            if (!ReadText(path, content) || content != token)
                return;
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        }
    });
}

void CStoreLock::StopRefresher()
{
    if (!m_refresher.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_refresher.join();
}

void CStoreLock::Release()
{
    StopRefresher();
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
