// Patient list fill, quick find and the examination list of one patient over
// a store of 50,000 patients, in a real (offscreen) database window.

#include "core/atomic_file.h"
#include "core/globals.h"
#include "database/db_file.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/stores.h"
#include "windows/database/db_form.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/store_tab_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fstream>

namespace {

constexpr int kPatients = 50000;
constexpr int kBusyExams = 200;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<DBForm> form;

    Fixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        // The store files are written once, straight in their file layout.
        const std::filesystem::path store = dir.filePath("DataBase").toStdString();
        std::filesystem::create_directories(store);
        std::vector<uint8_t> out;
        dbfile::Key key;
        dbfile::BeginFrame(out, dbfile::kPatientHeader, kPatients, kPatients, key);
        for (int i = 1; i <= kPatients; ++i) {
            PatientData p;
            p.nPatientID = i;
            CopyArrayToBuff(p.szSurname, FromUtf8("Surname" + std::to_string((i * 7919) % kPatients)));
            CopyArrayToBuff(p.szFirstName, FromUtf8("First" + std::to_string(i % 300)));
            CopyArrayToBuff(p.szPatientNumber, FromUtf8(std::to_string(100000 + i)));
            p.bornDate = {1930 + i % 80, int8_t(1 + i % 12), int8_t(1 + i % 28)};
            AppendPatientRecord(out, p);
        }
        dbfile::EndFrame(out, key);
        WriteFileAtomically(store / "dbfile2.dat", out);
        dbfile::BeginFrame(out, dbfile::kExamHeader, kBusyExams, kBusyExams, key);
        for (int i = 1; i <= kBusyExams; ++i) {
            ExamData e;
            e.nExamID = i;
            e.nPatientID = 1;
            e.examDate = {2020, 1, 1};
            e.nExamLength = 10000;
            AppendExamRecord(out, e);
        }
        dbfile::EndFrame(out, key);
        WriteFileAtomically(store / "dbexam2.dat", out);

        DBFormOptions options;
        options.programFolder = dir.path();
        form = std::make_unique<DBForm>(options);
        form->show();
    }

};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

} // namespace

static void BM_FillPatientList50k(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state)
        f.form->UpdatePatientList();
    state.counters["rows"] = f.form->storeTab(0)->m_patModel->Count();
}
BENCHMARK(BM_FillPatientList50k)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_QuickFindKeystroke50k(benchmark::State& state)
{
    Fixture& f = Shared();
    QLineEdit* surname = f.form->storeTab(0)->m_findEdit[StoreTabPage::kFindSurname];
    int i = 0;
    for (auto _ : state)
        surname->setText(QStringLiteral("surname%1").arg(++i % 500));
}
BENCHMARK(BM_QuickFindKeystroke50k)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_ExamListOf200(benchmark::State& state)
{
    Fixture& f = Shared();
    f.form->storeTab(0)->m_findEdit[StoreTabPage::kFindSurname]->clear();
    g_nCurrExamID = 0;
    // Patient 1 holds the 200 examinations.
    StoreTabPage* tab = f.form->storeTab(0);
    tab->SetCurrentPatientRow(tab->m_patModel->RowOfId(1));
    for (auto _ : state)
        f.form->UpdateExamList();
}
BENCHMARK(BM_ExamListOf200)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
