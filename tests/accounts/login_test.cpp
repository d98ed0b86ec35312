#include "accounts/login.h"
#include "core/globals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
void SetAdmin(const char* p)
{
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    std::strncpy(g_szAdminPasswd, p, kAdminPasswdSize - 1);
}
} // namespace

TEST(Login, OnlyAdminWithTheRightPasswordKeepsItsLogin)
{
    SetAdmin("Right-Pw1");
    const struct {
        std::u16string login, password, expected;
        bool invalid;
    } cases[] = {
        {u"Admin", u"Right-Pw1", u"Admin", false},
        {u"Admin", u"right-pw1", u"A2", true},
        {u"Admin", u"", u"A2", true},
        {u"admin", u"Right-Pw1", u"A2", false},
        {u"A1", u"Right-Pw1", u"A2", false},
        {u"", u"", u"A2", false},
    };
    for (const auto& c : cases) {
        const LoginDecision d = DecideLogin(c.login, c.password);
        EXPECT_EQ(d.login, c.expected);
        EXPECT_EQ(d.invalidPassword, c.invalid);
    }
}

TEST(Login, EmptyAdministratorPasswordMatchesNothing)
{
    SetAdmin("");
    EXPECT_FALSE(CheckAdminPasswd(u""));
    EXPECT_EQ(DecideLogin(u"Admin", u"").login, u"A2");
}

TEST(Login, PasswordCharactersAreKeptAsOneByteEach)
{
    EXPECT_EQ(PasswordBytes(u"abc\u00e9"), "abc\xe9");
    SetAdmin("caf\xe9-123");
    EXPECT_TRUE(CheckAdminPasswd(u"caf\u00e9-123"));
}

TEST(Login, DatabaseWindowCountsAdminIgnoringCase)
{
    for (const char16_t* login : {u"Admin", u"admin", u"ADMIN", u"aDmIn"})
        EXPECT_EQ(UserTypeForLogin(login), 1);
    for (const char16_t* login : {u"A2", u"A1", u"Admin ", u"Admi", u""})
        EXPECT_EQ(UserTypeForLogin(login), 0);
}

TEST(Login, OnlyAnOrdinaryUserWithLoginOnIsRestricted)
{
    const auto all = [](const UserRestrictions& r) {
        return r.editPatient && r.deletePatient && r.removeExam && r.mainPrintConfig && r.settingsMenu && r.addStoreTab;
    };
    const auto none = [](const UserRestrictions& r) {
        return !r.editPatient && !r.deletePatient && !r.removeExam && !r.mainPrintConfig && !r.settingsMenu &&
               !r.addStoreTab;
    };
    EXPECT_TRUE(all(RestrictionsFor(0, 0)));
    EXPECT_TRUE(all(RestrictionsFor(0, 1)));
    EXPECT_TRUE(all(RestrictionsFor(1, 1)));
    EXPECT_TRUE(none(RestrictionsFor(1, 0)));
    g_nLogins = 1;
    g_nUserType = 0;
    EXPECT_TRUE(none(CurrentUserRestrictions()));
    g_nLogins = 0;
    EXPECT_TRUE(all(CurrentUserRestrictions()));
}
