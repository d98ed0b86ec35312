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

// The rename itself is made lasting by flushing the folder.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, std::string* error)
{
    const fs::path folder = file.parent_path();
    std::random_device rd;
    const fs::path temp = folder / (file.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
#ifdef _WIN32
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            SetError(error, "cannot create " + temp.string());
            return false;
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            SetError(error, "cannot write " + temp.string());
            return false;
        }
    }
#else
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, "cannot create " + temp.string() + ": " + std::strerror(errno));
        return false;
    }
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + temp.string() + ": " + std::strerror(written ? errno : savedErrno));
        return false;
    }
#endif
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        SetError(error, "cannot replace " + file.string() + ": " + ec.message());
        return false;
    }
#ifndef _WIN32
    SyncFolder(folder);
#endif
    return true;
}

bool WriteFileAtomically(const fs::path& file, const std::vector<uint8_t>& bytes, std::string* error)
{
    return WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               error);
}

bool ReadWholeFile(const fs::path& file, std::vector<uint8_t>& out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0, std::ios::beg);
    out.resize(std::size_t(size));
    if (size > 0)
        in.read(reinterpret_cast<char*>(out.data()), size);
    return bool(in) || in.gcount() == size;
}
