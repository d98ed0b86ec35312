#include "core/globals.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "viewer/filter_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class FilterFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        g_nGetExamState = 0;
        g_nChangeFilters = 0;
    }
    void TearDown() override { g_nGetExamState = 0; }
    static void Store(const char* iso, const char* low, const char* mains)
    {
        if (iso)
            SaveSettingText("Filters", "isoline", iso);
        if (low)
            SaveSettingText("Filters", "low_pass_filter", low);
        if (mains)
            SaveSettingText("Filters", "power_supply_filter", mains);
    }
    SettingsSandbox settings;
};

} // namespace

TEST_F(FilterFormTest, StoredSettingsLoadWithTheirDefaults)
{
    struct Case {
        const char *iso, *low, *mains;
        int eIso, eLow, eMains;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 25, 35, 50}, // nothing stored
        {"12", "150", "60", 12, 150, 60},
        {"0", "0", "0", 25, 35, 0},              // "0" mains is off; "0" isoline keeps the default
        {"abc", "35x", "-1", 25, 35, 50},        // not numbers
        {"5", "25", "50", 5, 25, 50},
    };
    for (const Case& c : cases) {
        SettingsSandbox fresh;
        Store(c.iso, c.low, c.mains);
        FilterForm form;
        EXPECT_EQ(form.Filters().nIsolineFilter, c.eIso) << (c.iso ? c.iso : "-");
        EXPECT_EQ(form.Filters().nLowPassFilter, c.eLow);
        EXPECT_EQ(form.Filters().nMainsFilter, c.eMains);
        EXPECT_EQ(form.TempFilters().nMainsFilter, c.eMains);
    }
}

TEST_F(FilterFormTest, SetStoresTheEditedSettingsAndStartsTheHandshake)
{
    g_nGetExamState = 10; // the live link streams
    FilterForm form;
    form.SetFilterStrings(0, nullptr);
    EXPECT_TRUE(form.m_buttonSet->isEnabled());
    form.m_comboIsoline->setCurrentIndex(0);
    form.m_comboLowPass->setCurrentIndex(2);
    form.m_check60->setChecked(true);
    EXPECT_FALSE(form.m_check50->isChecked());
    EXPECT_EQ(form.TempFilters().nMainsFilter, 60);
    form.m_buttonSet->click();
    EXPECT_EQ(g_nChangeFilters.load(), 1);
    EXPECT_FALSE(form.IsShown());
    EXPECT_TRUE(form.m_timer->isActive());
    EXPECT_EQ(ReadSettingText("Filters", "isoline"), "5");
    EXPECT_EQ(ReadSettingText("Filters", "low_pass_filter"), "150");
    EXPECT_EQ(ReadSettingText("Filters", "power_supply_filter"), "60");
    // The next start reads them back.
    FilterForm again;
    EXPECT_EQ(again.Filters().nIsolineFilter, 5);
    EXPECT_EQ(again.Filters().nLowPassFilter, 150);
    EXPECT_EQ(again.Filters().nMainsFilter, 60);
    // Unticking leaves the mains filter off.
    again.SetFilterStrings(0, nullptr);
    again.m_check60->setChecked(false);
    EXPECT_EQ(again.TempFilters().nMainsFilter, 0);

    // The recorder confirms: the timer stops without a message.
    RecordingSink sink;
    g_nChangeFilters = 3;
    form.OnTimerTick();
    EXPECT_FALSE(form.m_timer->isActive());
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(FilterFormTest, RecorderThatNeverConfirmsIsReportedOnce)
{
    g_nGetExamState = 10;
    FilterForm form;
    form.SetFilterStrings(0, nullptr);
    form.buttonSet_Click();
    RecordingSink sink;
    for (int i = 0; i < 150 && form.m_timer->isActive(); ++i)
        form.OnTimerTick();
    EXPECT_EQ(form.m_nTimerCounter, 101);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Setting filter error 5329"});
    // Applied and stored all the same.
    EXPECT_EQ(ReadSettingText("Filters", "isoline"), "25");
}

TEST_F(FilterFormTest, SetIsEnabledOnlyWhileStreamingAndNotSaving)
{
    FilterForm form;
    form.SetFilterStrings(0, nullptr);
    EXPECT_FALSE(form.m_buttonSet->isEnabled()); // no live signal
    QTest::keyClick(form.m_comboIsoline, Qt::Key_F5);
    EXPECT_EQ(g_nChangeFilters.load(), 0); // F5 obeys the same rule
    g_nGetExamState = 10;
    form.EnableSet(0); // a recording is being saved
    EXPECT_FALSE(form.m_buttonSet->isEnabled());
    form.EnableSet(1);
    EXPECT_TRUE(form.m_buttonSet->isEnabled());
    QTest::keyClick(form.m_comboIsoline, Qt::Key_F5);
    EXPECT_EQ(g_nChangeFilters.load(), 1);
}

TEST_F(FilterFormTest, ReviewShowsTheRecordedSettingsReadOnly)
{
    FilterForm form;
    const online_sig_filters recorded{12, 150, 60};
    form.SetFilterStrings(1, &recorded);
    EXPECT_EQ(form.m_comboIsoline->currentText(), "0,12 Hz");
    EXPECT_EQ(form.m_comboLowPass->currentText(), "150 Hz");
    EXPECT_TRUE(form.m_check60->isChecked());
    EXPECT_FALSE(form.m_check50->isChecked());
    EXPECT_FALSE(form.m_comboIsoline->isEnabled());
    EXPECT_FALSE(form.m_check50->isEnabled());
    EXPECT_TRUE(form.m_buttonSet->isHidden());
    // Edits in review change nothing.
    form.m_comboIsoline->setCurrentIndex(0);
    EXPECT_EQ(form.TempFilters().nIsolineFilter, 25);
    // A value outside the lists hides its box.
    const online_sig_filters odd{7, 40, 0};
    form.SetFilterStrings(1, &odd);
    EXPECT_TRUE(form.m_comboIsoline->isHidden());
    EXPECT_TRUE(form.m_comboLowPass->isHidden());
    EXPECT_FALSE(form.m_check50->isChecked());
    EXPECT_FALSE(form.m_check60->isChecked());
    // Back to online use: the current settings, boxes shown again.
    form.SetFilterStrings(0, nullptr);
    EXPECT_FALSE(form.m_comboIsoline->isHidden());
    EXPECT_EQ(form.m_comboIsoline->currentText(), "0,25 Hz");
}
