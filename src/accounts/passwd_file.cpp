#include "accounts/passwd_file.h"

#include "core/atomic_file.h"
#include "core/globals.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace {

// The reader looks at no more than this much of the file.
constexpr std::size_t kReadLimit = 1000;
// A field larger than this is not a password and is skipped whole.
constexpr std::size_t kFieldMaxSize = 100;
constexpr std::size_t kFieldsOffset = 4 + 25;   // version, header
constexpr std::size_t kFirstFieldOffset = kFieldsOffset + 4;

int32_t ReadI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void PutI32(std::string& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(uint32_t(v) >> (8 * i) & 0xFF);
}
void PutU16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

// Walks the fields of a pass file of the given version (the header text is
// not compared); visit(type, data, size) returns false to refuse the file.
// False when the file is not of that version, a field reaches past the end
// or visit refused.
template <class Visit>
bool WalkFields(const uint8_t* data, std::size_t size, int32_t version, Visit visit)
{
    if (size > kReadLimit)
        size = kReadLimit;
    if (size < kFirstFieldOffset || ReadI32(data) != version)
        return false;
    const int32_t fields = ReadI32(data + kFieldsOffset);
    std::size_t pos = kFirstFieldOffset;
    for (int32_t f = 0; f < fields; ++f) {
        if (size - pos < 4)
            return false;
        const uint16_t type = ReadU16(data + pos);
        const std::size_t fieldSize = ReadU16(data + pos + 2);
        pos += 4;
        if (size - pos < fieldSize)
            return false;
        const uint8_t* field = data + pos;
        pos += fieldSize;
        if (!visit(type, field, fieldSize))
            return false;
    }
    return true;
}

// What the last pass file read or saved gave: its hash, or the old-format
// file to replace at the next match.
std::string g_hash;
std::filesystem::path g_oldFormatFile;

bool SodiumReady() { return sodium_init() >= 0; }

void WipeAdminPasswd() { sodium_memzero(g_szAdminPasswd, sizeof g_szAdminPasswd); }

std::filesystem::path InFolder(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") / file : file;
}

// Both layouts: version, header, one field.
std::string OneFieldFile(int32_t version, uint16_t type, std::string_view payload)
{
    std::string out;
    PutI32(out, version);
    out += kPasswdFileHeader;
    PutI32(out, 1);
    PutU16(out, type);
    PutU16(out, uint16_t(payload.size()));
    out += payload;
    return out;
}

} // namespace

bool ParsePasswdHashFile(const uint8_t* data, std::size_t size, std::string& hash)
{
    bool found = false;
    const bool whole = WalkFields(data, size, kPasswdHashFileVersion, [&](uint16_t type, const uint8_t* field, std::size_t n) {
        if (found || type != kPasswdHashFieldType)
            return true;
        const std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), n));
        if (text.empty() || text.size() >= crypto_pwhash_STRBYTES || text.rfind("$argon2", 0) != 0)
            return false;
        hash = text;
        found = true;
        return true;
    });
    return whole && found;
}

std::string BuildPasswdHashFile(std::string_view hash)
{
    return OneFieldFile(kPasswdHashFileVersion, kPasswdHashFieldType, hash);
}

bool ParsePasswdFile(const uint8_t* data, std::size_t size, std::string& password)
{
    bool found = false;
    std::string result;
    const bool whole = WalkFields(data, size, kPasswdFileVersion, [&](uint16_t type, const uint8_t* field, std::size_t n) {
        if (n > kFieldMaxSize || type != kPasswdFieldType)
            return true;
        if (n < kPasswdMinLen || n > kPasswdMaxLen)
            return false;
        std::string restored;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = char((field[i] + kPasswdByteOffset) & 0xFF);
            if (c == '\0')
                break;
            restored += c;
        }
        if (restored.size() < kPasswdMinLen - 1)
            return false;
        result = std::move(restored);
        found = true;
        return true;
    });
    if (!whole || !found)
        return false;
    password = std::move(result);
    return true;
}

std::string BuildPasswdFile(std::string_view password)
{
    std::string shifted;
    for (char c : password)
        shifted += char((uint8_t(c) - kPasswdByteOffset) & 0xFF);
    return OneFieldFile(kPasswdFileVersion, kPasswdFieldType, shifted);
}

int OpenPasswdFile(const std::filesystem::path& file)
{
    std::vector<uint8_t> bytes;
    const bool read = ReadWholeFile(file, bytes, nullptr, 64 * 1024);
    g_hash.clear();
    g_oldFormatFile.clear();
    if (!read)
        return 0;
    std::string hash;
    if (ParsePasswdHashFile(bytes.data(), bytes.size(), hash)) {
        g_hash = std::move(hash);
        WipeAdminPasswd();
        return 1;
    }
    std::string password;
    if (!ParsePasswdFile(bytes.data(), bytes.size(), password) || password.size() >= std::size_t(kAdminPasswdSize))
        return 0;
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    std::memcpy(g_szAdminPasswd, password.data(), password.size());
    sodium_memzero(password.data(), password.size());
    g_oldFormatFile = InFolder(file);
    return 1;
}

int SavePasswdFile(const std::filesystem::path& file)
{
    if (!SodiumReady())
        return 0;
    const std::string_view password(g_szAdminPasswd, strnlen(g_szAdminPasswd, kAdminPasswdSize - 1));
    char hash[crypto_pwhash_STRBYTES];
    if (password.empty() ||
        crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return 0;
    g_hash = hash;
    g_oldFormatFile.clear();
    WipeAdminPasswd();
    // Written whole through a temporary file, so a failed write keeps the
    // old pass file; only its owner may read it.
    return WriteFileAtomically(InFolder(file), BuildPasswdHashFile(g_hash), nullptr, 0600) ? 1 : 0;
}

bool VerifyAdminPasswd(std::string_view password)
{
    if (password.empty())
        return false;
    if (!g_hash.empty())
        return SodiumReady() && crypto_pwhash_str_verify(g_hash.c_str(), password.data(), password.size()) == 0;
    const std::string_view admin(g_szAdminPasswd, strnlen(g_szAdminPasswd, kAdminPasswdSize - 1));
    if (admin.empty() || admin.size() != password.size() || sodium_memcmp(admin.data(), password.data(), admin.size()) != 0)
        return false;
    // The old, readable form is replaced now that the password is known.
    if (!g_oldFormatFile.empty()) {
        const std::filesystem::path file = g_oldFormatFile;
        SavePasswdFile(file);
    }
    return true;
}

void ForgetPasswdHash()
{
    g_hash.clear();
    g_oldFormatFile.clear();
}
