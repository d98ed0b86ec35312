#include "accounts/login.h"

#include "accounts/passwd_file.h"
#include "core/globals.h"

#include <cstring>

std::string PasswordBytes(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out += char(c & 0xFF);
    return out;
}

bool CheckAdminPasswd(std::u16string_view password) { return VerifyAdminPasswd(PasswordBytes(password)); }

LoginDecision DecideLogin(std::u16string_view login, std::u16string_view password)
{
    LoginDecision d;
    if (login == kAdminLogin) {
        if (CheckAdminPasswd(password)) {
            d.login = kAdminLogin;
            return d;
        }
        d.invalidPassword = true;
    }
    d.login = kFailedLogin;
    return d;
}

int UserTypeForLogin(std::u16string_view login)
{
    if (login.size() != kAdminLogin.size())
        return 0;
    for (std::size_t i = 0; i < login.size(); ++i) {
        char16_t a = login[i], b = kAdminLogin[i];
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b - u'A' + u'a');
        if (a != b)
            return 0;
    }
    return 1;
}

bool IsOrdinaryUser(int logins, int userType) { return logins == 1 && userType != 1; }

UserRestrictions RestrictionsFor(int logins, int userType)
{
    UserRestrictions r;
    if (!IsOrdinaryUser(logins, userType))
        return r;
    r.editPatient = r.deletePatient = r.removeExam = false;
    r.mainPrintConfig = r.settingsMenu = r.addStoreTab = false;
    return r;
}

UserRestrictions CurrentUserRestrictions() { return RestrictionsFor(g_nLogins.load(), g_nUserType.load()); }
