#pragma once
// The pass file "passwd.dat": the administrator password, kept in the
// program folder. Each password byte is stored shifted by a fixed offset so
// the file does not show it as plain text; that is no protection and is not
// meant as one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr const char* kPasswdFileName = "passwd.dat";
inline constexpr int32_t kPasswdFileVersion = 1;
// 25 characters, no terminator in the file.
inline constexpr std::string_view kPasswdFileHeader = "Corvantis  passFile      ";
inline constexpr uint16_t kPasswdFieldType = 11;
// The byte offset K shared by reader and writer.
inline constexpr int kPasswdByteOffset = 0x5B;
// Valid administrator passwords.
inline constexpr std::size_t kPasswdMinLen = 6;
inline constexpr std::size_t kPasswdMaxLen = 20;

// Reads the pass file; 1 and g_szAdminPasswd set when it holds a valid
// password, 0 otherwise (g_szAdminPasswd is then left as it was). A relative
// name is taken in the working directory, which is the program folder.
int OpenPasswdFile(const std::filesystem::path& file = kPasswdFileName);
// Writes g_szAdminPasswd into the pass file, replacing it whole. 1 on
// success, 0 when it could not be written.
int SavePasswdFile(const std::filesystem::path& file = kPasswdFileName);

// The two halves on bytes, for the file functions and for tests.
// ParsePasswdFile gives true and the restored password when the bytes are a
// valid pass file.
bool ParsePasswdFile(const uint8_t* data, std::size_t size, std::string& password);
std::string BuildPasswdFile(std::string_view password);
