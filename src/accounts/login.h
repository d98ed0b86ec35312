#pragma once
// The login decision and the rules for the two kinds of user. Qt-free, so the
// windows only collect the texts and show what these functions decide.

#include <string>
#include <string_view>

inline constexpr std::u16string_view kAdminLogin = u"Admin";
// The login every failed or non-administrator login becomes.
inline constexpr std::u16string_view kFailedLogin = u"A2";
inline constexpr std::u16string_view kDefaultLogin = u"A1";

// One byte per character (the character's code modulo 256), as the pass file
// keeps the password.
std::string PasswordBytes(std::u16string_view text);

// True when the text equals the administrator password (case counts). An
// empty administrator password matches nothing.
bool CheckAdminPasswd(std::u16string_view password);

struct LoginDecision {
    std::u16string login;         // the login that counts afterwards
    bool invalidPassword = false; // "Admin" with a wrong password: message 281
};
// Only "Admin" (case counts) with the right password keeps its login; every
// other attempt becomes "A2".
LoginDecision DecideLogin(std::u16string_view login, std::u16string_view password);

// The database window's rule after the login window closed with OK: 1 when
// the login equals "Admin" ignoring case, else 0.
int UserTypeForLogin(std::u16string_view login);

// What the current user may do. With login off everything is allowed.
struct UserRestrictions {
    bool editPatient = true;       // "Edit Patient" in every store tab
    bool deletePatient = true;     // "Delete Patient"
    bool removeExam = true;        // "Remove Examination", also when an examination is selected
    bool mainPrintConfig = true;   // "Main printing configuration" (database and review window)
    bool settingsMenu = true;      // the whole "Settings" menu
    bool addStoreTab = true;       // the "..." tab that adds a store
};
// An ordinary user is one with login on (logins == 1) and user type not 1.
bool IsOrdinaryUser(int logins, int userType);
UserRestrictions RestrictionsFor(int logins, int userType);
// The same for g_nLogins and g_nUserType.
UserRestrictions CurrentUserRestrictions();
