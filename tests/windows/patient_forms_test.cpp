#include "core/globals.h"
#include "core/records.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "windows/database/about_form.h"
#include "windows/database/born_date_form.h"
#include "windows/database/help_form.h"
#include "windows/database/language_form.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/user_address_form.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

class PatientFormsTest : public ::testing::Test {
protected:
    void SetUp() override { SelectStringTable(kLangEnglish); }
};

std::u16string Text(const char16_t* buf, std::size_t cap) { return std::u16string(BufferText(buf, cap)); }

PatientData Sample()
{
    PatientData p;
    p.nPatientID = 7;
    CopyArrayToBuff(p.szPatientNumber, u"P-100");
    CopyArrayToBuff(p.szSurname, u"Nowak");
    CopyArrayToBuff(p.szFirstName, u"Anna");
    CopyArrayToBuff(p.szCity, u"Kraków");
    CopyArrayToBuff(p.szAdditionalInfo, u"allergy");
    p.nHeight = 180;
    p.nWeight = 75;
    p.nSex = 0;
    p.bornDate = {1970, 4, 9};
    return p;
}

} // namespace

TEST_F(PatientFormsTest, NewPatientOkFollowsNumberSurnameAndFirstName)
{
    PatientData record;
    PatientDataForm form(PatientDataForm::kViewNew);
    form.SetTextFields(&record);
    form.EnableFields();
    EXPECT_EQ(form.windowTitle(), "Patient data");
    EXPECT_FALSE(form.m_ok->isEnabled());
    EXPECT_FALSE(form.m_surname->isReadOnly());
    EXPECT_FALSE(form.m_addressGroup->isHidden());
    for (QLineEdit* e : {form.m_firstName, form.m_surname, form.m_number}) {
        e->setText("x");
        EXPECT_TRUE(form.m_ok->isEnabled()) << e->objectName().toStdString();
        e->clear();
        EXPECT_FALSE(form.m_ok->isEnabled()) << e->objectName().toStdString();
    }
    // A disabled "Ok" writes nothing, even when clicked by other means.
    form.m_secondSurname->setText("only this");
    form.m_ok->click();
    EXPECT_EQ(Text(record.szSecondSurname, kPatientTextLen), u"");
}

TEST_F(PatientFormsTest, OkStoresCheckedDatesKeepsUnreadableNumbersAndCutsTexts)
{
    PatientData record = Sample();
    PatientDataForm form(PatientDataForm::kViewEdit);
    form.SetTextFields(&record);
    EXPECT_EQ(form.m_height->text(), "180");
    EXPECT_EQ(form.m_city->text(), QString::fromUtf8("Kraków"));
    EXPECT_EQ(form.m_info->toPlainText(), "allergy");
    EXPECT_FALSE(form.m_male->isChecked());
    EXPECT_FALSE(form.m_female->isChecked());
    EXPECT_TRUE(form.m_ok->isEnabled());

    form.m_height->clear();
    form.m_weight->setText("abc");
    form.m_day->setText("0");
    form.m_month->setText("13");
    form.m_year->setText("1880");
    form.m_number->setText(QString(60, QChar('7')));
    form.m_surname->setText(QString::fromUtf8("../\\\"Ż"));
    form.m_info->setPlainText(QString(600, QChar('i')));
    form.m_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(record.nHeight, 180);
    EXPECT_EQ(record.nWeight, 75);
    EXPECT_EQ(record.bornDate.day, -1);
    EXPECT_EQ(record.bornDate.month, -1);
    EXPECT_EQ(record.bornDate.year, -1);
    EXPECT_EQ(record.nSex, 0);
    EXPECT_EQ(Text(record.szPatientNumber, kPatientTextLen), std::u16string(49, u'7'));
    EXPECT_EQ(Text(record.szSurname, kPatientTextLen), u"../\\\"Ż");
    EXPECT_EQ(Text(record.szAdditionalInfo, kPatientInfoLen).size(), 499u);
    EXPECT_EQ(record.nPatientID, 7);

    // Invalid date parts show as empty fields the next time.
    PatientDataForm again(PatientDataForm::kViewEdit);
    again.SetTextFields(&record);
    EXPECT_TRUE(again.m_day->text().isEmpty());
    EXPECT_TRUE(again.m_month->text().isEmpty());
    EXPECT_TRUE(again.m_year->text().isEmpty());

    // The limits of the calendar are stored, as are numbers and sex.
    again.m_day->setText("31");
    again.m_month->setText("12");
    again.m_year->setText("1881");
    again.m_height->setText(" 165 ");
    again.m_weight->setText("abc");
    again.m_female->click();
    EXPECT_FALSE(again.m_male->isChecked());
    again.m_ok->click();
    EXPECT_EQ(record.bornDate, (ARBaseDate{1881, 12, 31}));
    EXPECT_EQ(record.nHeight, 165);
    EXPECT_EQ(record.nWeight, 75);
    EXPECT_EQ(record.nSex, 2);
}

TEST_F(PatientFormsTest, EditWithEverythingClearedDisablesOkAndCancelWritesNothing)
{
    PatientData record = Sample();
    PatientDataForm form(PatientDataForm::kViewEdit);
    form.SetTextFields(&record);
    form.m_number->clear();
    form.m_surname->clear();
    EXPECT_TRUE(form.m_ok->isEnabled());
    form.m_firstName->clear();
    EXPECT_FALSE(form.m_ok->isEnabled());
    form.m_firstName->setText("Ewa");
    form.m_cancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(Text(record.szFirstName, kPatientTextLen), u"Anna");
}

TEST_F(PatientFormsTest, CompactViewShowsWithoutEditingAndOkChangesNothing)
{
    PatientData record = Sample();
    record.nSex = 1;
    const PatientData before = record;
    PatientDataForm form(PatientDataForm::kViewCompact);
    form.SetTextFields(&record);
    form.EnableFields();
    EXPECT_TRUE(form.m_addressGroup->isHidden());
    EXPECT_TRUE(form.m_country->isHidden() || !form.m_country->isVisibleTo(&form));
    EXPECT_FALSE(form.m_day->isEnabled());
    EXPECT_TRUE(form.m_surname->isReadOnly());
    EXPECT_FALSE(form.m_male->isEnabled());
    EXPECT_TRUE(form.m_male->isChecked());
    EXPECT_EQ(form.m_day->text(), "9");
    EXPECT_TRUE(form.m_city->text().isEmpty());
    form.m_surname->setText("changed");
    form.m_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Text(record.szSurname, kPatientTextLen), u"Nowak");
    EXPECT_EQ(record.bornDate, before.bornDate);
    EXPECT_EQ(record.nHeight, before.nHeight);
    EXPECT_EQ(record.nSex, 1);
}

TEST_F(PatientFormsTest, BornDateReadingStopsAtTheFirstFieldThatIsNoNumber)
{
    const struct {
        const char *day, *month, *year;
        int y, m, d;
    } cases[] = {
        {"12", "5", "1990", 1990, 5, 12}, {"", "", "", -1, -1, -1},      {"12", "5", "19x0", -1, -1, -1},
        {"12", "x", "1990", 1990, -1, -1}, {"7", "", "1990", 1990, -1, 7}, {"x", "5", "1990", 1990, 5, -1},
        {"32", "13", "1990", 1990, -1, -1}, {"1", "1", "1880", -1, 1, 1},
    };
    for (const auto& c : cases) {
        BornDateForm form(2000, 1, 1);
        EXPECT_TRUE(form.m_year->text().isEmpty());
        form.m_day->setText(c.day);
        form.m_month->setText(c.month);
        form.m_year->setText(c.year);
        form.m_ok->click();
        EXPECT_EQ(form.year(), c.y) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(form.month(), c.m) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(form.day(), c.d) << c.day << "/" << c.month << "/" << c.year;
    }
    // Cancel keeps what the caller knew.
    BornDateForm cancelled(1950, 3, 4);
    cancelled.m_year->setText("1999");
    cancelled.m_cancel->click();
    EXPECT_EQ(cancelled.year(), 1950);
    EXPECT_EQ(cancelled.day(), 4);
}

TEST_F(PatientFormsTest, UserAddressReadsAndWritesTheHospitalKey)
{
    SettingsSandbox settings;
    UserAddressData stored;
    stored.name = u"Clinic";
    stored.city = u"Łódź";
    SaveRegUserData(stored);
    {
        UserAddressForm form;
        EXPECT_EQ(form.windowTitle(), "User address");
        EXPECT_EQ(form.m_name->text(), "Clinic");
        EXPECT_EQ(form.m_city->text(), QString::fromUtf8("Łódź"));
        form.m_street->setText("Long street");
        form.m_cancel->click();
    }
    EXPECT_FALSE(settings.raw().value("Hospital/street").toString() == "Long street");
    {
        UserAddressForm form;
        form.m_street->setText(QString(60, QChar('s')));
        form.m_postalCode->setText("00-950");
        form.m_ok->click();
    }
    EXPECT_EQ(settings.raw().value("Hospital/zip_code").toString(), "00-950");
    // The field takes no more than the settings store reads back.
    UserAddressForm reopened;
    EXPECT_EQ(reopened.m_street->text(), QString(49, QChar('s')));
}

TEST_F(PatientFormsTest, AboutShowsTheVersionAndOkHides)
{
    AboutForm form;
    EXPECT_EQ(form.m_label->text(), QStringLiteral("Lumbrix II ver:") + LUMBRIX_VERSION);
    EXPECT_EQ(form.m_label->text(), "Lumbrix II ver:1.1.5");
    form.show();
    form.m_ok->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PatientFormsTest, HelpPictureFollowsTheLanguageAndAMissingOneShowsText)
{
    TempDir folder;
    const QDir program(QString::fromStdString(folder.path().string()));
    program.mkpath("bmp");
    QImage picture(300, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (const char* lang : {"en", "pl", "fr"})
        ASSERT_TRUE(picture.save(program.filePath(QStringLiteral("bmp/search_help_%1.png").arg(lang))));

    const struct {
        int language;
        const char* file;
        bool present;
    } cases[] = {{kLangEnglish, "bmp/search_help_en.png", true}, {kLangPolish, "bmp/search_help_pl.png", true},
                 {kLangFrench, "bmp/search_help_fr.png", true},  {kLangItalian, "bmp/search_help_it.png", false},
                 {9, "bmp/search_help_en.png", true}};
    for (const auto& c : cases) {
        HelpForm form(c.language, program.path());
        EXPECT_EQ(form.pictureFile(), program.filePath(c.file));
        EXPECT_EQ(form.hasPicture(), c.present) << c.file;
        if (c.present) {
            EXPECT_EQ(form.size(), QSize(300, 120));
        }
        EXPECT_FALSE(form.grab().isNull());  // paints either way
    }
}

// Impossible values are refused with a message and the window stays open
// with what was typed; nothing reaches the record.
TEST_F(PatientFormsTest, OkRefusesImpossibleBirthDatesHeightsAndWeights)
{
    ARBaseDate today;
    ConvertDate1(today);
    struct Case {
        QString day, month, year, height, weight;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"8", "5", "1953", "180", "75", nullptr},
        {"", "", "", "0", "", nullptr},                       // unknown stays allowed
        {"30", "2", "1990", "", "", "The birth date is not a valid date."},
        {"1", "1", QString::number(today.year + 5), "", "", "The birth date cannot lie in the future."},
        {"", "", QString::number(today.year + 1), "", "", "The birth date cannot lie in the future."},
        {"", "", "", "999", "", "The height must be between 20 and 250 cm."},
        {"", "", "", "-170", "", "The height must be between 20 and 250 cm."},
        {"", "", "", "", "70000", "The weight must be between 1 and 400 kg."},
        {"", "", "", "", "401", "The weight must be between 1 and 400 kg."},
    };
    for (const Case& c : cases) {
        PatientData record = Sample();
        PatientDataForm form(PatientDataForm::kViewEdit);
        form.SetTextFields(&record);
        form.m_day->setText(c.day);
        form.m_month->setText(c.month);
        form.m_year->setText(c.year);
        form.m_height->setText(c.height);
        form.m_weight->setText(c.weight);
        form.m_surname->setText("Changed");
        RecordingSink sink;
        form.m_ok->click();
        const std::string what = (c.day + "." + c.month + "." + c.year + " " + c.height + " cm " + c.weight + " kg").toStdString();
        if (c.message == nullptr) {
            EXPECT_TRUE(sink.messages.empty()) << what;
            EXPECT_EQ(form.result(), QDialog::Accepted) << what;
            EXPECT_EQ(Text(record.szSurname, kPatientTextLen), u"Changed") << what;
            continue;
        }
        ASSERT_EQ(sink.texts().size(), 1u) << what;
        EXPECT_EQ(sink.texts().front(), c.message) << what;
        EXPECT_NE(form.result(), QDialog::Accepted) << what;
        EXPECT_EQ(Text(record.szSurname, kPatientTextLen), u"Nowak") << what;
        EXPECT_EQ(record.nHeight, 180) << what;
        EXPECT_EQ(form.m_surname->text(), "Changed") << what;
    }
}

// The ticked language and the saved one are one, and the window opens on the
// language in use.
TEST_F(PatientFormsTest, LanguageWindowSavesTheTickedLanguageAndOpensOnTheCurrentOne)
{
    SettingsSandbox settings;
    g_nLanguage = 2;
    LanguageForm form;
    QListWidget* list = form.list();
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(list->currentRow(), 2);
    // A click on Italian's check box ticks it; the highlight follows.
    list->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->currentRow(), 3);
    // Unticking the only tick keeps it.
    list->item(3)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(list->item(3)->checkState(), Qt::Checked);
    form.okButton()->click();
    EXPECT_EQ(g_nLanguage.load(), 3);
    EXPECT_EQ(ReadUserSettings(kSetLanguage), 3);

    // Shown again after the language changed elsewhere: that language is ticked.
    g_nLanguage = 1;
    form.show();
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(3)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->currentRow(), 1);
    form.hide();
    g_nLanguage = 0;
}
