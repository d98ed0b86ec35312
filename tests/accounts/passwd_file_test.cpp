#include "accounts/installation_config.h"
#include "accounts/passwd_file.h"
#include "core/globals.h"
#include "support/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The plain administrator password, and no hash of an earlier pass file.
void SetAdmin(const char* p)
{
    ForgetPasswdHash();
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    std::strncpy(g_szAdminPasswd, p, kAdminPasswdSize - 1);
}

std::string ReadAll(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& f, const std::string& bytes)
{
    std::ofstream(f, std::ios::binary) << bytes;
}

std::string I32(int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(uint32_t(v) >> (8 * i) & 0xFF);
    return s;
}

std::string Field(uint16_t type, const std::string& data, int sizeOverride = -1)
{
    const uint16_t size = sizeOverride < 0 ? uint16_t(data.size()) : uint16_t(sizeOverride);
    std::string s;
    s += char(type & 0xFF);
    s += char(type >> 8);
    s += char(size & 0xFF);
    s += char(size >> 8);
    return s + data;
}

std::string Shift(const std::string& plain)
{
    std::string s;
    for (char c : plain)
        s += char((uint8_t(c) - kPasswdByteOffset) & 0xFF);
    return s;
}

std::string Header(int32_t fields, int32_t version = 1)
{
    return I32(version) + std::string(kPasswdFileHeader) + I32(fields);
}

} // namespace

// The password is stored as a salted slow hash in a file only its owner
// reads: two saves of one password differ, neither shows it, and only the
// right password matches after reading the file back.
TEST(PasswdFile, SavedAsASaltedHashReadableByItsOwnerOnly)
{
    TempDir dir;
    SetAdmin("s3cret-Pw");
    ASSERT_EQ(SavePasswdFile(dir / "a.dat"), 1);
    EXPECT_STREQ(g_szAdminPasswd, "");  // only the hash stays in memory
    SetAdmin("s3cret-Pw");
    ASSERT_EQ(SavePasswdFile(dir / "b.dat"), 1);
    const std::string a = ReadAll(dir / "a.dat");
    EXPECT_NE(a, ReadAll(dir / "b.dat"));
    EXPECT_EQ(a.substr(0, 4), I32(kPasswdHashFileVersion));
    EXPECT_EQ(a.substr(4, 25), "Corvantis  passFile      ");
    EXPECT_NE(a.find("$argon2id$"), std::string::npos);
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    EXPECT_EQ(a.find(Shift("s3cret")), std::string::npos);
    EXPECT_EQ(fs::status(dir / "a.dat").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    SetAdmin("untouched");
    ASSERT_EQ(OpenPasswdFile(dir / "a.dat"), 1);
    EXPECT_STREQ(g_szAdminPasswd, "");
    EXPECT_TRUE(VerifyAdminPasswd("s3cret-Pw"));
    EXPECT_FALSE(VerifyAdminPasswd("s3cret-pw"));
    EXPECT_FALSE(VerifyAdminPasswd(""));
}

// An old-format file (the password shifted byte by byte) is read once; the
// first successful check replaces it by the hashed form, a wrong one not.
TEST(PasswdFile, OldFormatIsReplacedAtTheNextSuccessfulCheck)
{
    TempDir dir;
    const fs::path file = dir / kPasswdFileName;
    const std::string old = Header(1) + Field(11, Shift("legacy-pw"));
    WriteAll(file, old);
    SetAdmin("");
    ASSERT_EQ(OpenPasswdFile(file), 1);
    EXPECT_FALSE(VerifyAdminPasswd("wrong-pw"));
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_TRUE(VerifyAdminPasswd("legacy-pw"));
    const std::string now = ReadAll(file);
    EXPECT_EQ(now.substr(0, 4), I32(kPasswdHashFileVersion));
    EXPECT_EQ(now.find(Shift("legacy-pw")), std::string::npos);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(OpenPasswdFile(file), 1);
    EXPECT_TRUE(VerifyAdminPasswd("legacy-pw"));
    EXPECT_FALSE(VerifyAdminPasswd("legacy-pW"));
}

TEST(PasswdFile, DamagedFilesGiveZeroAndLeaveThePasswordAlone)
{
    const std::string good = Field(11, Shift("abcdefg"));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"seven bytes", Header(1).substr(0, 7)},
        {"version 2", Header(1, 2) + good},
        {"version 0", Header(1, 0) + good},
        {"no field count", Header(1).substr(0, 30)},
        {"no fields", Header(0)},
        {"negative field count", Header(-3) + good},
        {"count beyond the fields", Header(2) + good},
        {"field past the end", Header(1) + Field(11, Shift("abcdefg"), 9)},
        {"password of 5", Header(1) + Field(11, Shift("abcde"))},
        {"password of 21", Header(1) + Field(11, Shift(std::string(21, 'x')))},
        {"password ends after 4", Header(1) + Field(11, Shift(std::string("abcd\0ef", 7)))},
        {"only other fields", Header(1) + Field(12, Shift("abcdefg"))},
        {"oversized field past the end", Header(2) + Field(3, std::string(150, 'z'), 300) + good},
        {"password beyond 1000 bytes", Header(2) + Field(3, std::string(990, 'z')) + good},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteAll(dir / kPasswdFileName, c.bytes);
        SetAdmin("before");
        EXPECT_EQ(OpenPasswdFile(dir / kPasswdFileName), 0) << c.what;
        EXPECT_STREQ(g_szAdminPasswd, "before") << c.what;
    }
    EXPECT_EQ(OpenPasswdFile(dir / "missing.dat"), 0);
}

TEST(PasswdFile, SkipsOtherAndOversizedFieldsAndAcceptsFiveCharactersBeforeAZero)
{
    const struct {
        const char* what;
        std::string bytes;
        const char* password;
    } cases[] = {
        {"oversized field skipped", Header(2) + Field(11, std::string(101, 'q')) + Field(11, Shift("abcdefg")),
         "abcdefg"},
        {"unknown field skipped", Header(2) + Field(7, "xyz") + Field(11, Shift("Pa55word")), "Pa55word"},
        {"zero after five", Header(1) + Field(11, Shift(std::string("abcde\0", 6))), "abcde"},
        {"twenty characters", Header(1) + Field(11, Shift("abcdefghij0123456789")), "abcdefghij0123456789"},
        {"header not compared", I32(1) + std::string(25, '#') + I32(1) + Field(11, Shift("qwerty")), "qwerty"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteAll(dir / kPasswdFileName, c.bytes);
        SetAdmin("before");
        EXPECT_EQ(OpenPasswdFile(dir / kPasswdFileName), 1) << c.what;
        EXPECT_STREQ(g_szAdminPasswd, c.password) << c.what;
    }
}

TEST(PasswdFile, UnwritableFileGivesZeroAndKeepsTheOldFile)
{
    TempDir dir;
    SetAdmin("first-one");
    ASSERT_EQ(SavePasswdFile(dir / "p.dat"), 1);
    SetAdmin("second-one");
    EXPECT_EQ(SavePasswdFile(dir / "no-such-folder" / "p.dat"), 0);
    EXPECT_TRUE(VerifyAdminPasswd("second-one"));  // holds until the program ends
    ASSERT_EQ(OpenPasswdFile(dir / "p.dat"), 1);
    EXPECT_TRUE(VerifyAdminPasswd("first-one"));
    EXPECT_FALSE(VerifyAdminPasswd("second-one"));
}

TEST(InstallationConfig, ReadsTheKeyAndRefusesUnusableValues)
{
    TempDir dir;
    EXPECT_FALSE(ReadInstallationConfig(dir.path()).found);

    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"# comment\n[accounts]\ninitial_admin_password = ab12cd34\n", "ab12cd34"},
        {"initial_admin_password=x9y8z7w6\r\n", "x9y8z7w6"},
        {"initial_admin_password = short\n", ""},
        {"initial_admin_password = has blank\n", ""},
        {"; initial_admin_password = commented1\n", ""},
        {"other = value\n", ""},
    };
    for (const auto& c : cases) {
        WriteAll(dir / kInstallationConfigName, c.text);
        const InstallationConfig config = ReadInstallationConfig(dir.path());
        EXPECT_TRUE(config.found) << c.text;
        EXPECT_EQ(config.initialAdminPassword, c.expected) << c.text;
    }
}

TEST(InstallationConfig, TheBuildWritesAUsableInitialPassword)
{
    const InstallationConfig config = ReadInstallationConfig(TestBinDir());
    ASSERT_TRUE(config.found);
    EXPECT_GE(config.initialAdminPassword.size(), 6u);
    EXPECT_LE(config.initialAdminPassword.size(), 20u);
}

TEST(InstallationConfig, PassFileWinsAndDeletingItBringsBackTheInitialPassword)
{
    TempDir dir;
    WriteAll(dir / kInstallationConfigName, "initial_admin_password = init4321\n");
    SetAdmin("");
    EXPECT_EQ(LoadAdminPasswd(dir.path()), 0);
    EXPECT_STREQ(g_szAdminPasswd, "init4321");

    SetAdmin("changed-pw");
    ASSERT_EQ(SavePasswdFile(dir / kPasswdFileName), 1);
    SetAdmin("");
    EXPECT_EQ(LoadAdminPasswd(dir.path()), 1);
    EXPECT_TRUE(VerifyAdminPasswd("changed-pw"));
    EXPECT_FALSE(VerifyAdminPasswd("init4321"));

    fs::remove(dir / kPasswdFileName);
    EXPECT_EQ(LoadAdminPasswd(dir.path()), 0);
    EXPECT_STREQ(g_szAdminPasswd, "init4321");
    EXPECT_TRUE(VerifyAdminPasswd("init4321"));
    EXPECT_FALSE(VerifyAdminPasswd("changed-pw"));

    // Without a configuration there is no administrator password at all.
    fs::remove(dir / kInstallationConfigName);
    EXPECT_EQ(LoadAdminPasswd(dir.path()), 0);
    EXPECT_STREQ(g_szAdminPasswd, "");
}
