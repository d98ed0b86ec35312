#include "pdf_command.h"

#include "analyse_command.h"
#include "installation_language.h"
#include "pdf_usage.h"

#include "analysis/unusable_leads.h"
#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/scp_reader.h"
#include "printing/print_manager.h"
#include "strings/error.h"
#include "strings/string_table.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr const char* kUsage = kPdfCommandUsage;

bool ParseInt(const char* text, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000000L || v > 1000000000L)
        return false;
    out = int(v);
    return true;
}

int ManualIndex(const std::string& name)
{
    static const char* names[12] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int i = 0; i < 12; ++i)
        if (name == names[i])
            return i;
    return -1;
}

int Usage(const std::string& problem)
{
    std::cerr << "ecgtool pdf: " << problem << "\n" << kUsage;
    return 1;
}

} // namespace

const char* PdfCommandUsage() { return kUsage; }

int RunPdfCommand(int argc, char** argv, const std::filesystem::path& programFolder)
{
    if (argc < 3)
        return Usage("an ECG file and an output file are needed");
    const std::string input = argv[1];
    const std::string output = argv[2];
    PrintSignalParams p = TwelveLeadPageParams(0);
    p.mmGridPdf = 1;
    int startMs = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* v = hasValue ? argv[i + 1] : "";
        int n = 0;
        if (a == "--landscape") {
            p.landscape = 1;
        } else if (a == "--portrait") {
            p.landscape = 0;
        } else if (a == "--speed" && hasValue) {
            const std::string s = v;
            const char* speeds[] = {"2.5", "5", "10", "25", "50", "100"};
            const int values[] = {25, 50, 100, 250, 500, 1000};
            int found = -1;
            for (int k = 0; k < 6; ++k)
                if (s == speeds[k] || (k == 0 && s == "2,5"))
                    found = values[k];
            if (found < 0)
                return Usage("speed must be 2.5, 5, 10, 25, 50 or 100");
            p.speed = found;
            ++i;
        } else if (a == "--gain" && hasValue) {
            if (!ParseInt(v, n) || (n != 5 && n != 10 && n != 20 && n != 40 && n != 50))
                return Usage("gain must be 5, 10, 20, 40 or 50");
            p.amplitude = n;
            ++i;
        } else if (a == "--leads" && hasValue) {
            if (!ParseInt(v, n) || (n != 1 && n != 3 && n != 6 && n != 12))
                return Usage("leads per page must be 1, 3, 6 or 12");
            p.leadNo = n;
            ++i;
        } else if (a == "--manual" && hasValue) {
            p.autoLeads = 0;
            std::string list = v;
            std::size_t pos = 0;
            while (pos <= list.size()) {
                const std::size_t comma = list.find(',', pos);
                const std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                const int idx = ManualIndex(name);
                if (idx < 0)
                    return Usage("unknown lead '" + name + "'");
                p.manualSet[idx] = 1;
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
            ++i;
        } else if (a == "--columns" && hasValue) {
            if (!ParseInt(v, n) || (n != 1 && n != 2))
                return Usage("columns must be 1 or 2");
            p.twoColumns = n == 2 ? 1 : 0;
            ++i;
        } else if (a == "--lead-ii-strip") {
            p.downIIchannel = 1;
        } else if (a == "--pages" && hasValue) {
            if (!ParseInt(v, n) || n < 1 || n > 999)
                return Usage("pages must be 1 ... 999");
            p.onePage = n;
            ++i;
        } else if (a == "--start" && hasValue) {
            if (!ParseInt(v, n) || n < 0)
                return Usage("start must be a non-negative number of ms");
            startMs = n;
            ++i;
        } else if (a == "--grid" && hasValue) {
            const std::string g = v;
            if (g == "coloured" || g == "colored")
                p.mmGridPdf = 1;
            else if (g == "bw")
                p.mmGridPdf = 2;
            else if (g == "none")
                p.mmGridPdf = 0;
            else
                return Usage("grid must be coloured, bw or none");
            ++i;
        } else if (a == "--grid-lines") {
            p.pdfGridLines = 1;
        } else if (a == "--report") {
            p.printReport = 1;
        } else if (a == "--no-short-analysis") {
            p.anaWithSignal = 0;
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    if (p.autoLeads == 0 && p.downIIchannel == 1)
        return Usage("the lead II strip needs automatic lead groups");

    // PDF fonts need a GUI application; a command-line caller may have none.
    std::unique_ptr<QGuiApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int qtArgc = 1;
        static char name[] = "ecgtool";
        static char* qtArgv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    }
    SelectStringTable(g_nLanguage.load());

    // Every format the analysis takes; HES and WFDB records are read from
    // the start on for as many pages as asked (a page is at most 100 s).
    auto loaded = std::make_unique<AnalysisRecord>();
    std::string error;
    const int windowMs = int(std::min<int64_t>(int64_t(p.onePage) * 110000, 24LL * 3600 * 1000));
    if (!ReadRecordForAnalysis(input, startMs, *loaded, error, 0, nullptr, windowMs)) {
        std::cerr << "ecgtool pdf: " << TextUtf8(StringId::kToolCannotRead, {input, error}) << "\n";
        return 3;
    }
    for (const auto& note : loaded->notes)
        std::cerr << "ecgtool pdf: " << input << ": " << note << "\n";
    CEcgScpData* reader = &loaded->reader;
    ecg_scp_data* record = &loaded->rec;
    // Texts that carry no code page (HES files, many SCP-ECG files) are read
    // as the program reads them, in the installation language's.
    if (record->nTextLanguage < 0)
        record->nTextLanguage = int8_t(InstallationLanguage());
    ExamData& exam = loaded->exam;
    startMs -= loaded->analysisOffsetMs;
    PatientData patient;
    const int lang = record->TextLanguage(g_nLanguage.load());
    const auto text = [](const char* s, std::size_t cap) { return std::string_view(s, strnlen(s, cap)); };
    CopyArrayToBuff(patient.szFirstName, ConvertToWChar(text(record->szFirstName, sizeof record->szFirstName), lang));
    CopyArrayToBuff(patient.szSurname, ConvertToWChar(text(record->szLastName, sizeof record->szLastName), lang));
    CopyArrayToBuff(patient.szSecondSurname,
                    ConvertToWChar(text(record->szSecondLastName, sizeof record->szSecondLastName), lang));
    patient.bornDate = {record->BirthYear(), int8_t(record->birthDate[2]), int8_t(record->birthDate[3])};
    patient.nSex = int8_t(record->nSex);

    p.examLength = exam.nExamLength > 0 ? exam.nExamLength
                                        : (exam.nSamplingRate > 0 ? int(int64_t(exam.nSamples) * 1000 / exam.nSamplingRate) : 0);
    p.longExam = 0;
    p.anaStartTime = exam.nAnalysisPos > 0 ? exam.nAnalysisPos : 0;
    if (startMs > 0)
        p.startTime = startMs;
    if (p.printReport == 1 && !CPrintManager::HasValidAnalysis(record)) {
        // The report takes the program's own analysis, made as the review
        // window makes it, from the analysis position or the start. Without
        // it the report asked for cannot be made: no file, and the reason.
        if (const std::string refusal = CalibrationRefusal(*loaded, 0); !refusal.empty()) {
            std::cerr << "ecgtool pdf: " << input << ": " << TextUtf8(StringId::kToolNoReport, {refusal}) << "\n";
            return 3;
        }
        const AnalysisRun run = AnalyseLoadedRecord(loaded->file, exam, &patient, p.anaStartTime,
                                                    programFolder.empty() ? ProgramFolder() : programFolder);
        if (run.made != 1) {
            std::cerr << "ecgtool pdf: " << input << ": " << TextUtf8(StringId::kToolNotAnalysed, {run.message})
                      << "\n";
            return 3;
        }
    }

    CPrintManager pm;
    pm.SetView(nullptr, nullptr, std::max(startMs, 0));
    // Leads without usable signal carry the mark the review window's pages give them.
    std::vector<uint8_t> unusable;
    for (const sig_single_lead* lead : UnusableLeads(reader->pLeadGroup, exam.nAmplitudeUnit))
        unusable.push_back(lead->nLeadID);
    pm.SetUnusableLeads(std::move(unusable));
    const int result = pm.PrintToPdfFile(1, record, &exam, &p, output, nullptr, &patient, reader);
    if (result != 1)
        std::cerr << "ecgtool pdf: " << output << ": " << TextUtf8(StringId::kToolPagesNotWritten) << "\n";
    return result == 1 ? 0 : 2;
}
