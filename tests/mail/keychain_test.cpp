// The e-mail password through the real per-user secret store (the Secret
// Service of an unlocked gnome-keyring on a session bus of the test's own,
// see with_keyring.sh): stored, read back by a new window, removed, and
// never in the settings file.

#include "mail/email_form.h"
#include "platform/secret_store.h"
#include "platform/settings.h"
#include "smtp_test_server.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SecretStore, PasswordRoundTripThroughTheSystemStore)
{
    const char* state = std::getenv("LUMBRIX_KEYRING");
    if (!state || std::string(state) != "started")
        GTEST_SKIP() << "no Secret Service provider could be started: " << (state ? state : "run through with_keyring.sh");
    SelectStringTable(kLangEnglish);
    SettingsSandbox settings;
    RecordingSink sink;
    SecretStore& store = GetSecretStore();

    QString error;
    ASSERT_TRUE(store.Write("test/key", "zażółć-1", &error)) << error.toStdString();
    EXPECT_EQ(store.Read("test/key", &error).value_or(QString()), "zażółć-1") << error.toStdString();
    EXPECT_TRUE(store.Remove("test/key", &error)) << error.toStdString();
    EXPECT_FALSE(store.Read("test/key", &error).has_value());
    EXPECT_TRUE(error.isEmpty()) << "a missing entry is not an error: " << error.toStdString();

    ExamData exam;
    PatientData patient;
    {
        EmailForm f(&exam, nullptr, {}, {}, 0, nullptr, nullptr, nullptr, &patient, nullptr, {});
        f.textPassword->setText("Hasło-Kardio-42");
        f.checkSavePasswd->setChecked(true);
        f.SaveEmailSettings();
    }
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
    EXPECT_EQ(ReadWholeFile(settings.file().toStdString()).find("Kardio"), std::string::npos);
    EXPECT_EQ(ReadSettingText("Email", "password"), "{secret-store}");
    {
        EmailForm f(&exam, nullptr, {}, {}, 0, nullptr, nullptr, nullptr, &patient, nullptr, {});
        EXPECT_EQ(f.textPassword->text(), "Hasło-Kardio-42");
        EXPECT_TRUE(f.checkSavePasswd->isChecked());
        f.checkSavePasswd->setChecked(false);
        f.SaveEmailSettings();
    }
    EXPECT_FALSE(store.Read("Email/password", &error).has_value());
}
