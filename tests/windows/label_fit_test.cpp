// Every window of the database side in every language: no caption is cut.

#include "core/globals.h"
#include "core/records.h"
#include "core/text.h"
#include "database/patient_db.h"
#include "database/stores.h"
#include "strings/string_table.h"
#include "support/label_fit.h"
#include "support/settings_sandbox.h"
#include "support/temp_dir.h"
#include "windows/database/about_form.h"
#include "windows/database/born_date_form.h"
#include "windows/database/change_passwd_form.h"
#include "windows/database/db_form.h"
#include "windows/database/import_exam.h"
#include "windows/database/language_form.h"
#include "windows/database/login_settings.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/store_list_form.h"
#include "windows/database/store_name_form.h"
#include "windows/database/user_address_form.h"
#include "windows/database/user_login_form.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct LabelFitTest : ::testing::TestWithParam<int> {
    LanguageScope language{GetParam()};
    void Check(const char* name, QWidget& window)
    {
        window.show();
        QApplication::processEvents();
        const QStringList cut = CutCaptions(window);
        EXPECT_TRUE(cut.isEmpty()) << name << " in language " << GetParam() << ":\n"
                                   << cut.join('\n').toStdString();
    }
    SettingsSandbox settings;
    TempDir folder;
};

} // namespace

TEST_P(LabelFitTest, DatabaseWindowAtTheSmallestScreen)
{
    DBFormOptions options;
    options.programFolder = QString::fromStdString(folder.path().string());
    DBForm form(options);
    form.showNormal();
    form.resize(1366, 768);
    Check("database window", form);
}

TEST_P(LabelFitTest, SmallWindows)
{
    CPatientDataBase patients;
    PatientData imported;
    StoreTable stores;
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> windows[] = {
        {"patient data (new)", [] { return std::make_unique<PatientDataForm>(PatientDataForm::kViewNew); }},
        {"patient data (view)", [] { return std::make_unique<PatientDataForm>(PatientDataForm::kViewEdit); }},
        {"patient data (compact)", [] { return std::make_unique<PatientDataForm>(PatientDataForm::kViewCompact); }},
        {"birth date", [] { return std::make_unique<BornDateForm>(1960, 4, 12); }},
        {"user address", [] { return std::make_unique<UserAddressForm>(); }},
        {"about", [] { return std::make_unique<AboutForm>(); }},
        {"language", [] { return std::make_unique<LanguageForm>(); }},
        {"store list", [&] { return std::make_unique<StoreListForm>(stores, 0, false); }},
        {"store name", [] { return std::make_unique<StoreNameForm>(1, std::nullopt); }},
        {"import", [&] { return std::make_unique<ImportExam>(&patients, &imported); }},
        {"login", [this] { return std::make_unique<UserLoginForm>(GetParam()); }},
        {"user accounts", [this] { return std::make_unique<LoginSettings>(folder / "passwd.dat"); }},
        {"change password", [this] { return std::make_unique<ChangePasswdForm>(folder / "passwd.dat"); }},
    };
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> w = make();
        Check(name, *w);
    }
}

// The import's patient list shows all of its columns without scrolling
// sideways, the birth date included (the selected patient is offered whatever
// the recording's names).
TEST_P(LabelFitTest, ImportListShowsEveryColumn)
{
    CPatientDataBase patients;
    patients.OpenPatientFile(folder.path());
    PatientData p;
    CopyArrayToBuff(p.szPatientNumber, u"PL-2024-000117");
    CopyArrayToBuff(p.szFirstName, u"Bartholomew");
    CopyArrayToBuff(p.szSurname, u"Wojciechowska-Lef\u00E8vre");
    p.bornDate = {1961, 4, 12};
    ASSERT_TRUE(patients.AddPatient(p));
    // A recording's short patient line leaves the dialog as narrow as it may be.
    PatientData recorded;
    CopyArrayToBuff(recorded.szSurname, u"Clark");
    ImportExam form(&patients, &recorded);
    form.OfferPatient(patients.At(0));
    form.show();
    QApplication::processEvents();
    EXPECT_LE(form.m_list->header()->length(), form.m_list->viewport()->width()) << "language " << GetParam();
    EXPECT_FALSE(form.m_list->horizontalScrollBar()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LabelFitTest,
                         ::testing::Values(kLangEnglish, kLangPolish, kLangFrench, kLangItalian));
