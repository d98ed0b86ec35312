// ecgdb: lists the patients and examinations of a store folder and checks
// its files, for support staff.
//   ecgdb list STORE_FOLDER
//   ecgdb check STORE_FOLDER
// Exit status: 0 fine, 1 damaged store, 2 wrong use.

#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/store_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: ecgdb list STORE_FOLDER    patients and their examinations\n"
                 "       ecgdb check STORE_FOLDER   checks dbfile2.dat, dbexam2.dat and the examination folders\n");
    return 2;
}

std::string Date(const ARBaseDate& d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(d.year), int(d.month), int(d.day));
    return buf;
}

int List(const std::filesystem::path& folder)
{
    CPatientDataBase patients;
    CExamDataBase exams;
    const bool patientsOk = patients.OpenPatientFile(folder);
    const bool examsOk = exams.OpenExamDBFile(folder);
    if (!patientsOk)
        std::fprintf(stderr, "ecgdb: %s: the patient file does not open (%s)\n", folder.string().c_str(),
                     dbfile::FrameStatusText(patients.LastStatus()));
    if (!examsOk)
        std::fprintf(stderr, "ecgdb: %s: the examination file does not open (%s)\n", folder.string().c_str(),
                     dbfile::FrameStatusText(exams.LastStatus()));
    std::map<int32_t, std::vector<const ExamData*>> byPatient;
    for (int i = 0; i < exams.GetSize(); ++i)
        byPatient[exams.At(std::size_t(i)).nPatientID].push_back(&exams.At(std::size_t(i)));
    std::printf("%d patients, %d examinations (last identifiers %d, %d)\n", patients.GetSize(), exams.GetSize(),
                patients.GetLastID(), exams.GetLastID());
    for (int i = 0; i < patients.GetSize(); ++i) {
        const PatientData& p = patients.At(std::size_t(i));
        std::printf("patient %d  %s, %s  number %s  born %s\n", p.nPatientID, ToUtf8(BufferText(p.szSurname)).c_str(),
                    ToUtf8(BufferText(p.szFirstName)).c_str(), ToUtf8(BufferText(p.szPatientNumber)).c_str(),
                    Date(p.bornDate).c_str());
        for (const ExamData* e : byPatient[p.nPatientID])
            std::printf("  exam %d  %s %02d:%02d:%02d  %d ms  analysis at %d\n", e->nExamID, Date(e->examDate).c_str(),
                        int(e->examTime.hour), int(e->examTime.minute), int(e->examTime.second), e->nExamLength,
                        e->nAnalysisPos);
        byPatient.erase(p.nPatientID);
    }
    for (const auto& [patientId, list] : byPatient)
        for (const ExamData* e : list)
            std::printf("exam %d of unknown patient %d  %s  %d ms\n", e->nExamID, patientId, Date(e->examDate).c_str(),
                        e->nExamLength);
    return patientsOk && examsOk ? 0 : 1;
}

int Check(const std::filesystem::path& folder)
{
    const StoreCheckReport report = CheckStoreFolder(folder);
    for (const std::string& e : report.errors)
        std::printf("error: %s\n", e.c_str());
    for (const std::string& w : report.warnings)
        std::printf("warning: %s\n", w.c_str());
    std::printf("%s: %d patients, %d examinations: %s\n", folder.string().c_str(), report.patients, report.exams,
                report.Ok() ? "store is sound" : "STORE IS DAMAGED");
    return report.Ok() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    if (std::strcmp(argv[1], "list") == 0)
        return List(argv[2]);
    if (std::strcmp(argv[1], "check") == 0)
        return Check(argv[2]);
    return Usage();
}
