#include "accounts/login.h"
#include "accounts/passwd_file.h"
#include "core/globals.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "windows/database/change_passwd_form.h"
#include "windows/database/login_settings.h"
#include "windows/database/store_tab_page.h"
#include "windows/database/user_login_form.h"
#include "windows/database/user_restrictions.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The plain administrator password, and no hash of an earlier pass file.
void SetAdmin(const char* p)
{
    ForgetPasswdHash();
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    std::strncpy(g_szAdminPasswd, p, kAdminPasswdSize - 1);
}

class LoginFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        SetAdmin("Secret-42");
        g_nUserType = 0;
        g_nLogins = 0;
    }
    void TearDown() override
    {
        SetDialogRunner({});
        g_nUserType = 0;
        g_nLogins = 0;
    }
    SettingsSandbox settings;
    TempDir folder;
    RecordingSink sink;
};

} // namespace

TEST_F(LoginFormsTest, LoginWindowDecidesTheLoginAndTheUserType)
{
    {
        UserLoginForm form(kLangEnglish);
        EXPECT_EQ(form.windowTitle(), "Lumbrix II  - Login");
        EXPECT_EQ(form.m_login->text(), "A1");
        EXPECT_EQ(form.m_password->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(form.m_ok->isDefault());
        EXPECT_EQ(form.m_cancel->text(), "Cancel");
    }
    const struct {
        const char* login;
        const char* password;
        const char* counts;
        int userType;
        bool message;
    } cases[] = {
        {"Admin", "Secret-42", "Admin", 1, false},
        {"Admin", "secret-42", "A2", 0, true},
        {"admin", "Secret-42", "A2", 0, false},
        {"A1", "", "A2", 0, false},
    };
    for (const auto& c : cases) {
        g_nUserType = 0;
        sink.messages.clear();
        QString login, leftInField;
        SetDialogRunner([&](QDialog& d) {
            auto& f = static_cast<UserLoginForm&>(d);
            f.m_login->setText(c.login);
            f.m_password->setText(c.password);
            f.m_ok->click();
            login = f.m_strUserLogin;
            leftInField = f.m_password->text();
            return d.result();
        });
        EXPECT_EQ(RunUserLogin(kLangEnglish), QDialog::Accepted);
        EXPECT_EQ(login, c.counts) << c.login << " " << c.password;
        EXPECT_EQ(g_nUserType.load(), c.userType) << c.login;
        EXPECT_TRUE(leftInField.isEmpty());
        EXPECT_EQ(sink.texts(), c.message ? std::vector<std::string>{"Error: Invalid password"}
                                          : std::vector<std::string>{})
            << c.login;
    }
    // Cancel: the user type stays as it was.
    SetDialogRunner([](QDialog& d) {
        static_cast<UserLoginForm&>(d).m_cancel->click();
        return d.result();
    });
    g_nUserType = 0;
    EXPECT_EQ(RunUserLogin(kLangEnglish), QDialog::Rejected);
    EXPECT_EQ(g_nUserType.load(), 0);
}

TEST_F(LoginFormsTest, ChangePasswordChecksInOrderAndStaysOpenOnFailure)
{
    const struct {
        const char *oldPw, *newPw, *repeat, *message;
    } cases[] = {
        {"wrong", "12345", "other", "Password is too short. Min 6 characters."},
        {"wrong", "123456789012345678901", "x", "Password is too long. Max 20 characters."},
        {"secret-42", "abcdef", "abcdef", "Error: Old password is invalid"},
        {"Secret-42", "abcdef", "abcdeF", "Error: You have to repeat the same password"},
    };
    const std::filesystem::path passFile = folder / "passwd.dat";
    for (const auto& c : cases) {
        sink.messages.clear();
        ChangePasswdForm form(passFile);
        form.m_oldPasswd->setText(c.oldPw);
        form.m_newPasswd->setText(c.newPw);
        form.m_repeatPasswd->setText(c.repeat);
        form.m_ok->click();
        EXPECT_EQ(sink.texts(), std::vector<std::string>{c.message});
        EXPECT_NE(form.result(), QDialog::Accepted) << c.message;
        EXPECT_STREQ(g_szAdminPasswd, "Secret-42");
        EXPECT_FALSE(std::filesystem::exists(passFile));
    }
}

TEST_F(LoginFormsTest, NewPasswordOfSixCharactersSurvivesARestart)
{
    const std::filesystem::path passFile = folder / "passwd.dat";
    ChangePasswdForm form(passFile);
    EXPECT_EQ(form.m_newPasswd->echoMode(), QLineEdit::Password);
    form.m_oldPasswd->setText("Secret-42");
    form.m_newPasswd->setText("n3w-pw");
    form.m_repeatPasswd->setText("n3w-pw");
    form.m_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"OK"});
    EXPECT_TRUE(CheckAdminPasswd(u"n3w-pw"));
    EXPECT_TRUE(form.m_newPasswd->text().isEmpty());

    SetAdmin("");
    ASSERT_EQ(OpenPasswdFile(passFile), 1);
    EXPECT_TRUE(CheckAdminPasswd(u"n3w-pw"));
    EXPECT_FALSE(CheckAdminPasswd(u"Secret-42"));

    // A pass file that cannot be written (a folder holds its name, which no
    // permission lets a file replace) is reported, not answered with "OK";
    // the new password holds until the program ends.
    const std::filesystem::path blocked = folder / "blocked.dat";
    std::filesystem::create_directory(blocked);
    sink.messages.clear();
    ChangePasswdForm unwritable(blocked);
    unwritable.m_oldPasswd->setText("n3w-pw");
    unwritable.m_newPasswd->setText("twenty-chars-long-pw");
    unwritable.m_repeatPasswd->setText("twenty-chars-long-pw");
    unwritable.m_ok->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"The new password could not be written to " + blocked.string() +
                                                     "; it holds only until the program is closed."});
    EXPECT_TRUE(CheckAdminPasswd(u"twenty-chars-long-pw"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    ASSERT_EQ(OpenPasswdFile(passFile), 1);
    EXPECT_TRUE(CheckAdminPasswd(u"n3w-pw")) << "the last saved password is the one a restart finds";
}

TEST_F(LoginFormsTest, UserAccountsWindowStoresTheLoginSettingOnOkOnly)
{
    {
        LoginSettings form(folder / "passwd.dat");
        EXPECT_EQ(form.windowTitle(), "User accounts");
        EXPECT_EQ(form.m_loginOn->text(), "Turn on login");
        EXPECT_FALSE(form.m_loginOn->isChecked());
        EXPECT_FALSE(form.m_accounts->isEnabled());
        ASSERT_EQ(form.m_accounts->topLevelItemCount(), 2);
        EXPECT_EQ(form.m_accounts->topLevelItem(0)->text(1), "Admin");
        EXPECT_EQ(form.m_accounts->topLevelItem(1)->text(2), "restricted");
        EXPECT_TRUE(form.m_accounts->topLevelItem(0)->text(3).isEmpty());
        EXPECT_EQ(form.m_accounts->headerItem()->text(1), "Login:");

        form.m_loginOn->setChecked(true);
        EXPECT_TRUE(form.m_accounts->isEnabled());
        EXPECT_FALSE(form.m_changePasswd->isEnabled());
        form.m_accounts->setCurrentItem(form.m_accounts->topLevelItem(1));
        EXPECT_FALSE(form.m_changePasswd->isEnabled());
        form.m_accounts->setCurrentItem(form.m_accounts->topLevelItem(0));
        ASSERT_TRUE(form.m_changePasswd->isEnabled());

        bool opened = false;
        SetDialogRunner([&](QDialog& d) {
            opened = qobject_cast<ChangePasswdForm*>(&d) != nullptr;
            return int(QDialog::Rejected);
        });
        form.m_changePasswd->click();
        EXPECT_TRUE(opened);
        form.m_cancel->click();
    }
    EXPECT_FALSE(settings.raw().contains("Settings/logins"));
    {
        LoginSettings form(folder / "passwd.dat");
        form.m_loginOn->setChecked(true);
        form.m_ok->click();
    }
    EXPECT_EQ(ReadUserSettings(kSetLogins), 1);
    EXPECT_EQ(g_nLogins.load(), 0);  // takes effect at the next start
    {
        LoginSettings form(folder / "passwd.dat");
        EXPECT_TRUE(form.m_loginOn->isChecked());
        form.m_loginOn->setChecked(false);
        form.m_ok->click();
    }
    EXPECT_EQ(settings.raw().value("Settings/logins").toString(), "0");
}

TEST_F(LoginFormsTest, OrdinaryUserLosesEditingSettingsAndTheAddStoreTab)
{
    for (const auto& [logins, userType, restricted] : {std::tuple{0, 0, false}, {1, 1, false}, {1, 0, true}}) {
        QTabWidget tabs;
        auto* page = new StoreTabPage(0, &tabs);
        tabs.addTab(page, "main");
        auto* addStore = new QWidget(&tabs);
        tabs.addTab(addStore, "...");
        QMenu settingsMenu;
        QAction printConfig(nullptr);
        for (QPushButton* b : {page->m_btnEditPatient, page->m_btnDeletePatient, page->m_btnRemoveExam})
            b->setEnabled(true);

        const UserRestrictions rules = RestrictionsFor(logins, userType);
        ApplyUserRestrictions(rules, *page);
        ApplyUserRestrictions(rules, &printConfig, &settingsMenu, &tabs, addStore);
        EXPECT_EQ(page->m_btnEditPatient->isEnabled(), !restricted);
        EXPECT_EQ(page->m_btnDeletePatient->isEnabled(), !restricted);
        EXPECT_EQ(page->m_btnRemoveExam->isEnabled(), !restricted);
        EXPECT_EQ(rules.removeExam, !restricted);
        EXPECT_EQ(printConfig.isEnabled(), !restricted);
        EXPECT_EQ(settingsMenu.menuAction()->isEnabled(), !restricted);
        EXPECT_EQ(tabs.count(), restricted ? 1 : 2);
        EXPECT_EQ(tabs.indexOf(addStore), restricted ? -1 : 1);
        if (restricted)
            delete addStore;
    }
}
