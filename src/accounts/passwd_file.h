#pragma once
// The pass file "passwd.dat": the administrator password, kept in the
// program folder as a salted, slow hash (libsodium's crypto_pwhash, Argon2id)
// in a file only its owner can read. The old form (version 1: each byte
// shifted by a fixed offset, readable by anyone who has the file) is still
// read, once: the next successful check of the password replaces it by the
// hashed form.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr const char* kPasswdFileName = "passwd.dat";
inline constexpr int32_t kPasswdFileVersion = 1;      // the old, shifted form
inline constexpr int32_t kPasswdHashFileVersion = 2;  // the hashed form
// 25 characters, no terminator in the file.
inline constexpr std::string_view kPasswdFileHeader = "Corvantis  passFile      ";
inline constexpr uint16_t kPasswdFieldType = 11;
inline constexpr uint16_t kPasswdHashFieldType = 12;   // the crypto_pwhash_str text
// The byte offset K shared by reader and writer.
inline constexpr int kPasswdByteOffset = 0x5B;
// Valid administrator passwords.
inline constexpr std::size_t kPasswdMinLen = 6;
inline constexpr std::size_t kPasswdMaxLen = 20;

// Reads the pass file; 1 when it holds a valid password, 0 otherwise (then
// g_szAdminPasswd is left as it was). A hashed file is kept as its hash and
// g_szAdminPasswd is emptied; an old one sets g_szAdminPasswd, and the file
// is rewritten hashed by the next VerifyAdminPasswd that matches. A relative
// name is taken in the working directory, which is the program folder.
int OpenPasswdFile(const std::filesystem::path& file = kPasswdFileName);
// Hashes g_szAdminPasswd, writes the pass file (owner read and write only),
// replacing it whole, and keeps only the hash in memory (g_szAdminPasswd is
// wiped). 1 on success, 0 when it could not be written (the new password
// still holds until the program ends).
int SavePasswdFile(const std::filesystem::path& file = kPasswdFileName);
// True when the bytes are the administrator password: checked against the
// hash of the pass file when one was read or saved, else against
// g_szAdminPasswd (the initial password, or an old-format file). An empty
// password matches nothing.
bool VerifyAdminPasswd(std::string_view password);
// Forgets a hash read or saved earlier (when the pass file is gone).
void ForgetPasswdHash();

// The two halves on bytes, for the file functions and for tests.
// ParsePasswdFile gives true and the restored password when the bytes are a
// valid pass file.
bool ParsePasswdFile(const uint8_t* data, std::size_t size, std::string& password);
std::string BuildPasswdFile(std::string_view password);
// The hashed form: the same frame, version 2, one field with the hash text.
bool ParsePasswdHashFile(const uint8_t* data, std::size_t size, std::string& hash);
std::string BuildPasswdHashFile(std::string_view hash);
