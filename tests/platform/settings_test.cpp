#include "platform/settings.h"
#include "support/settings_sandbox.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

void Put(const SettingsSandbox& box, const QString& key, const QString& value)
{
    QSettings s = box.raw();
    s.setValue(key, value);
    s.sync();
}

} // namespace

TEST(Settings, EmptyStoreGivesZeroEverywhere)
{
    SettingsSandbox box;
    for (int index = -1; index <= 12; ++index)
        EXPECT_EQ(ReadUserSettings(index), 0) << index;
    UserAddressData address;
    address.name = u"kept";
    EXPECT_FALSE(ReadRegUserData(address));
    EXPECT_EQ(address.name, u"kept");
}

TEST(Settings, ValuesReadAsNonNegativeDecimalText)
{
    SettingsSandbox box;
    struct Case {
        const char* key;
        const char* text;
        int index;
        int expected;
    } cases[] = {
        {"Settings/language", "7", kSetLanguage, 7},        {"Settings/logins", "-1", kSetLogins, 0},
        {"Settings/background", "2", kSetBackground, 2},    {"Settings/def_store_id", "abc", kSetDefStoreId, 0},
        {"Sanvira/on", "2", kSetHospitalMode, 2},           {"Settings/language", " 3 ", kSetLanguage, 3},
    };
    for (const auto& c : cases) {
        Put(box, c.key, c.text);
        EXPECT_EQ(ReadUserSettings(c.index), c.expected) << c.key << "=" << c.text;
    }
    // Index 10 names no value, even when something sits under a similar name.
    EXPECT_EQ(ReadUserSettings(10), 0);
}

TEST(Settings, SaveWritesDecimalTextUnderTheIndexName)
{
    SettingsSandbox box;
    EXPECT_EQ(SaveUserSettings(kSetLogins, 1), 1);
    EXPECT_EQ(box.raw().value("Settings/logins").toString(), "1");
    EXPECT_EQ(ReadUserSettings(kSetLogins), 1);
    // Unknown indexes write nothing and still answer 1.
    EXPECT_EQ(SaveUserSettings(3, 9), 1);
    EXPECT_EQ(SaveUserSettings(kSetHospitalMode, 1), 1);
    EXPECT_EQ(ReadUserSettings(kSetHospitalMode), 0);
    QSettings raw = box.raw();
    EXPECT_EQ(raw.childGroups(), QStringList{"Settings"});
    EXPECT_EQ(raw.allKeys(), QStringList{"Settings/logins"});
}

TEST(Settings, HospitalAddressSkipsValuesThatDoNotFit)
{
    SettingsSandbox box;
    UserAddressData written{u"Clinic Św. Łukasza", u"Długa 5", u"00-950", u"Kraków"};
    SaveRegUserData(written);
    UserAddressData read;
    ASSERT_TRUE(ReadRegUserData(read));
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.city, written.city);

    Put(box, "Hospital/street", QString(60, 'x'));
    Put(box, "Hospital/city", QString(49, 'c'));
    UserAddressData again{u"n", u"previous street", u"z", u"y"};
    ASSERT_TRUE(ReadRegUserData(again));
    EXPECT_EQ(again.street, u"previous street");
    EXPECT_EQ(again.city, std::u16string(49, u'c'));
}
