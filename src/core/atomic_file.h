#pragma once
// Files that hold the user's data are replaced whole: written to a temporary
// file in the same folder, flushed to the disk and renamed over the old one,
// so a crash or a full disk leaves either the old or the new file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// True when the new content is in place; on false the old file is untouched
// and error (when given) says why.
// mode: the permissions of the new file (the umask narrows them further).
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr,
                         unsigned mode = 0660);
bool WriteFileAtomically(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                         std::string* error = nullptr);

// As above, but stillCurrent is asked once the new content is on the disk,
// immediately before the rename: when it answers false (the file changed
// under a writer that lost its lock), nothing is replaced and Changed comes back.
enum class ReplaceResult { Written, Failed, Changed };
ReplaceResult WriteFileAtomicallyIf(const std::filesystem::path& file, std::string_view bytes,
                                    const std::function<bool()>& stillCurrent, std::string* error = nullptr,
                                    unsigned mode = 0660);

// New files and folders of the user's data let the owner and the group in,
// never others; the umask can narrow this further.
constexpr unsigned kDataFileMode = 0660;
constexpr unsigned kDataFolderMode = 0770;
// Copies a regular file to a new file (which must not exist yet) and flushes
// it to the disk; on false nothing is left at to.
bool CopyFileDurably(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string* error = nullptr);
// Makes the renames and creations in a folder lasting.
void SyncFolder(const std::filesystem::path& folder);

// Creates one folder with kDataFolderMode; true when it exists afterwards.
bool CreateDataFolder(const std::filesystem::path& folder, std::error_code& ec);

// The whole file, or false when it cannot be read. Only a regular file is
// read (a folder or a FIFO in its place is refused at once, never waited on),
// and only when it is at most maxBytes long; error (when given) says why.
constexpr uint64_t kMaxWholeFile = uint64_t(1) << 31;  // 2 GiB: no list or record file comes near it
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string* error = nullptr,
                   uint64_t maxBytes = kMaxWholeFile);

// Opens a file for reading only when it is a regular file, without blocking
// on a FIFO or a device; -1 (and errno, or EINVAL when it is no regular
// file) otherwise. The descriptor is in blocking mode.
int OpenRegularFile(const std::filesystem::path& file);
