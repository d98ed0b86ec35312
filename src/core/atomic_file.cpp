#include "core/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
}

#ifndef _WIN32
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

#endif

} // namespace

void SyncFolder(const fs::path& folder)
{
#ifndef _WIN32
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

bool CopyFileDurably(const fs::path& from, const fs::path& to, std::string* error)
{
#ifdef _WIN32
    std::error_code ec;
    if (!fs::copy_file(from, to, ec)) {
        SetError(error, "cannot copy " + from.string() + ": " + ec.message());
        fs::remove(to, ec);
        return false;
    }
    return true;
#else
    const int in = OpenRegularFile(from);
    if (in < 0) {
        SetError(error, errno == EINVAL ? from.string() + " is not a regular file"
                                        : "cannot open " + from.string() + ": " + std::strerror(errno));
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
    if (out < 0) {
        SetError(error, "cannot create " + to.string() + ": " + std::strerror(errno));
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetError(error, "cannot read " + from.string() + ": " + std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), std::size_t(n))) {
            SetError(error, "cannot write " + to.string() + ": " + std::strerror(errno));
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0) {
        SetError(error, "cannot write " + to.string() + ": " + std::strerror(errno));
        ok = false;
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        SetError(error, "cannot write " + to.string() + ": " + std::strerror(errno));
        ok = false;
    }
    if (!ok)
        ::unlink(to.c_str());
    return ok;
#endif
}

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, std::string* error, unsigned mode)
{
    return WriteFileAtomicallyIf(file, bytes, {}, error, mode) == ReplaceResult::Written;
}

ReplaceResult WriteFileAtomicallyIf(const fs::path& file, std::string_view bytes,
                                    const std::function<bool()>& stillCurrent, std::string* error, unsigned mode)
{
    const fs::path folder = file.parent_path();
    std::random_device rd;
    const fs::path temp = folder / (file.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
#ifdef _WIN32
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            SetError(error, "cannot create " + temp.string());
            return ReplaceResult::Failed;
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            SetError(error, "cannot write " + temp.string());
            return ReplaceResult::Failed;
        }
    }
#else
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        SetError(error, "cannot create " + temp.string() + ": " + std::strerror(errno));
        return ReplaceResult::Failed;
    }
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + temp.string() + ": " + std::strerror(written ? errno : savedErrno));
        return ReplaceResult::Failed;
    }
#endif
    std::error_code ec;
    if (stillCurrent && !stillCurrent()) {
        fs::remove(temp, ec);
        SetError(error, file.string() + " changed while it was written");
        return ReplaceResult::Changed;
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        SetError(error, "cannot replace " + file.string() + ": " + ec.message());
        return ReplaceResult::Failed;
    }
    SyncFolder(folder);
    return ReplaceResult::Written;
}

bool WriteFileAtomically(const fs::path& file, const std::vector<uint8_t>& bytes, std::string* error)
{
    return WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               error);
}

int OpenRegularFile(const fs::path& file)
{
#ifdef _WIN32
    return ::_open(file.string().c_str(), _O_RDONLY | _O_BINARY);
#else
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
#endif
}

bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& out, std::string* error, uint64_t maxBytes)
{
#ifdef _WIN32
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > maxBytes)
        return false;
    in.seekg(0, std::ios::beg);
    out.resize(std::size_t(size));
    if (size > 0)
        in.read(reinterpret_cast<char*>(out.data()), size);
    return bool(in) || in.gcount() == size;
#else
    const int fd = OpenRegularFile(file);
    if (fd < 0) {
        SetError(error, errno == EINVAL ? file.string() + " is not a regular file"
                                        : "cannot open " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        SetError(error, file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    const int savedErrno = errno;
    ::close(fd);
    if (got != out.size()) {
        out.resize(got);
        SetError(error, "cannot read " + file.string() + ": " + std::strerror(savedErrno));
        return false;
    }
    return true;
#endif
}

bool CreateDataFolder(const fs::path& folder, std::error_code& ec)
{
    ec.clear();
#ifdef _WIN32
    fs::create_directory(folder, ec);
    return !ec;
#else
    if (::mkdir(folder.c_str(), kDataFolderMode) == 0)
        return true;
    const int err = errno;
    if (err == EEXIST && fs::is_directory(fs::symlink_status(folder, ec)))
        return true;
    ec = std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category());
    return false;
#endif
}
