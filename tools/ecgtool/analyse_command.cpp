#include "analyse_command.h"

#include "analysis/analysis_driver.h"
#include "analysis/make_analysis.h"
#include "interface/exam_files.h"
#include "core/globals.h"
#include "core/text.h"
#include "engine/measurement_vector.h"
#include "formats/auxlib.h"
#include "formats/global_values.h"
#include "formats/hes_file.h"
#include "formats/wfdb.h"
#include "strings/error.h"
#include "strings/string_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: ecgtool analyse FILE [--start MS] [--json] [--beats] [--wfdb-gain COUNTS_PER_MV] [--save | --out OUT]\n"
    "  FILE                         .scp, .hes, or a WFDB record (.hea, .dat or the record name)\n"
    "  --start MS                   analyse 10 s from MS into the record (0)\n"
    "  --json                       one JSON object instead of text\n"
    "  --beats                      list the QRS complexes found\n"
    "  --wfdb-gain COUNTS_PER_MV    one gain for every WFDB signal in place of the header's\n"
    "  --save                       write the analysis into FILE (SCP-ECG; the recording stays as it is)\n"
    "  --out OUT                    the same into a copy OUT, FILE unchanged\n";

constexpr int kAnalysedMs = 10000;
// Room a HES window gets beyond the analysed 10 s.
constexpr int kHesWindowMs = kAnalysedMs + 1000;

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void CopyText(char* dst, std::size_t cap, const std::string& s)
{
    std::memset(dst, 0, cap);
    std::memcpy(dst, s.data(), std::min(s.size(), cap - 1));
}

bool ReadScp(const fs::path& file, AnalysisRecord& out, std::string& error)
{
    out.group.CreateLeads(kRecordLeads, kDecodeBufferSamples);
    out.exam.nExamID = -1;
    if (out.file.ReadScp(file, out.exam) != 1) {
        error = TextUtf8(StringId::kToolNotReadableScpExam);
        if (!out.reader.LastRead().error.empty())
            error += " (" + out.reader.LastRead().error + ")";
        return false;
    }
    out.format = "SCP-ECG";
    out.notes = out.reader.LastRead().notes;
    return true;
}

bool ReadHes(const fs::path& file, int startMs, int windowMs, AnalysisRecord& out, std::string& error)
{
    const online_sig_filters off{0, 0, 0};
    CLongMData probe(1);
    if (!probe.OpenHesFile(file, &out.exam, &out.rec, &off)) {
        error = TextUtf8(StringId::kToolNotReadableHes);
        return false;
    }
    const int rate = std::max(probe.SamplingRate(), 1);
    // Never more than the recording holds after the start.
    windowMs = std::max(1, std::min(windowMs, out.exam.nExamLength - startMs));
    const int capacity = int(int64_t(windowMs) * rate / 1000 + 2);
    CLongMData window(capacity);
    window.OpenHesFile(file, &out.exam, &out.rec, &off);
    if (startMs >= out.exam.nExamLength || !window.SetScreenData(startMs, windowMs, &out.exam, &off)) {
        error = TextUtf8(StringId::kToolNoSamplesFrom, {std::to_string(startMs)});
        return false;
    }
    const int n = window.WindowSamples();
    out.group.CreateLeads(kRecordLeads, std::max(n, 1));
    SetLeadNames(&out.group);
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        const sig_single_lead* src = window.leadGroup.pLeads[std::size_t(slot)];
        sig_single_lead* dst = out.group.pLeads[std::size_t(slot)];
        const int m = src != nullptr && src->pSamples != nullptr ? std::min(n, src->nLen) : 0;
        std::fill(dst->pSamples, dst->pSamples + std::max(n, 1), int16_t{0});
        if (m > 0)
            std::copy(src->pSamples, src->pSamples + m, dst->pSamples);
        dst->nLen = n;
    }
    out.exam.nSamples = n;
    out.exam.nSamplingRate = rate;
    out.analysisOffsetMs = startMs;
    out.format = "HES";
    return true;
}

bool ReadWfdb(const fs::path& file, int startMs, int windowMs, AnalysisRecord& out, std::string& error,
              double gainOverride, bool* notAnalysable)
{
    // Only the window the analysis takes is read.
    WfdbHeader header;
    if (!ReadWfdbHeader(file, header, error))
        return false;
    WfdbRecord record;
    WfdbReadOptions options;
    options.dGainOverride = gainOverride;
    const double fs = header.dSamplingFrequency;
    options.nFirstFrame = int64_t(std::floor(double(startMs) * fs / 1000.0));
    options.nMaxFrames = int64_t(std::ceil(double(windowMs) * fs / 1000.0)) + 1;
    if (!ReadWfdbRecord(file, record, error, options))
        return false;
    out.analysisOffsetMs = int(double(options.nFirstFrame) * 1000.0 / fs);
    out.format = "WFDB";
    out.notes = record.notes;
    out.calibrationProblem = record.calibrationProblem;
    std::vector<std::string> missing;
    if (!WfdbToLeadGroup(record, out.group, out.exam, out.rec, error, WfdbLimbLeads::Derived, &missing)) {
        if (notAnalysable != nullptr)
            *notAnalysable = true;
        return false;
    }
    // A chest lead cannot be derived, and a flat one would be measured and
    // interpreted as if it had been recorded.
    std::string chest, derived;
    for (const auto& s : missing) {
        std::string& list = s.rfind("V", 0) == 0 ? chest : derived;
        list += (list.empty() ? "" : ", ") + s;
    }
    if (!chest.empty()) {
        error = TextUtf8(StringId::kToolLeadsMissing, {chest});
        if (notAnalysable != nullptr)
            *notAnalysable = true;
        return false;
    }
    if (!derived.empty())
        out.notes.push_back("lead " + derived);
    // The engine takes I, II and V1-V6 and derives the other limb leads itself.
    if (record.SignalOfLead(61) >= 0 || record.SignalOfLead(62) >= 0)
        out.notes.push_back("the analysis uses I, II and V1-V6; the recorded III, aVR, aVL and aVF are not used");
    CopyText(out.rec.szLastName, sizeof out.rec.szLastName, record.header.recordName);
    return true;
}

// A private folder with the program's tables linked in; removed at the end.
class WorkFolder {
public:
    bool Create(const fs::path& programFolder, std::string& error)
    {
        std::error_code ec;
        std::string tmpl = (fs::temp_directory_path(ec) / "ecgtool-ana-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (ec || ::mkdtemp(buf.data()) == nullptr) {
            error = TextUtf8(StringId::kToolNoWorkFolder);
            return false;
        }
        m_path = buf.data();
        for (const auto& e : fs::directory_iterator(programFolder, ec)) {
            const std::string name = e.path().filename().string();
            if (Lower(e.path().extension().string()) != ".bin" && name != "hes.cfg")
                continue;
            std::error_code lec;
            fs::create_symlink(e.path(), m_path / name, lec);
            if (lec)
                fs::copy_file(e.path(), m_path / name, lec);
        }
        fs::create_directories(m_path / "temp_ana", ec);
        return true;
    }
    ~WorkFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::string Utf8(std::string_view text) { return ToUtf8(ConvertToWChar(text, 0)); }

std::string DriverErrorText(int e)
{
    switch (e) {
    case kAnaErrOpenInput: return "the analysis input file could not be opened";
    case kAnaErrShortHeader:
    case kAnaErrShortSamples: return "the analysis input file is too short";
    case kAnaErrLog: return "the analysis log could not be written";
    case kAnaErrOpenText:
    case kAnaErrShortText: return "the statement text table is missing or damaged";
    case kAnaErrOpenNorm:
    case kAnaErrShortNorm: return "the paediatric norm table is missing or damaged";
    default: return TextUtf8(StringId::kToolDriverStopped, {std::to_string(e)});
    }
}

} // namespace

const char* AnalyseCommandUsage() { return kUsage; }

fs::path ProgramFolder()
{
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path(".") : exe.parent_path();
}

bool ReadRecordForAnalysis(const fs::path& file, int startMs, AnalysisRecord& out, std::string& error,
                           double wfdbGainOverride, bool* notAnalysable, int windowMs)
{
    if (notAnalysable != nullptr)
        *notAnalysable = false;
    if (windowMs <= 0)
        windowMs = kHesWindowMs;
    std::error_code ec;
    const std::string ext = Lower(file.extension().string());
    if (IsWfdbRecordPath(file))
        return ReadWfdb(file, startMs, windowMs, out, error, wfdbGainOverride, notAnalysable);
    // A FIFO or a device in place of the file would block the reader.
    if (!fs::is_regular_file(file, ec)) {
        error = fs::exists(file, ec) ? TextUtf8(StringId::kToolNotRegularFile) : TextUtf8(StringId::kToolNoSuchFile);
        return false;
    }
    if (ext == ".hes")
        return ReadHes(file, startMs, windowMs, out, error);
    return ReadScp(file, out, error);
}

std::string CalibrationRefusal(const AnalysisRecord& record, double wfdbGainOverride)
{
    if (record.calibrationProblem.empty() || wfdbGainOverride > 0)
        return {};
    return record.calibrationProblem +
           ": amplitudes and the interpretation would be wrong; give --wfdb-gain COUNTS_PER_MV to read every signal"
           " with one gain";
}

AnalysisRun AnalyseLoadedRecord(ExamFile& file, ExamData& exam, PatientData* patient, int startMs,
                                const fs::path& programFolder)
{
    AnalysisRun run;
    std::error_code ec;
    if (!fs::is_regular_file(programFolder / "english.bin", ec)) {
        run.message = TextUtf8(StringId::kToolNoAnalysisTables, {programFolder.string()});
        return run;
    }
    WorkFolder work;
    if (!work.Create(programFolder, run.message))
        return run;
    AnalysisDriver driver;
    if (const int failed = driver.AllocAnalysisMem(); failed != 0) {
        run.message = TextUtf8(StringId::kToolAnalysisMemory, {std::to_string(failed)});
        return run;
    }
    PatientData none;
    run.made = MakeAnalysis(driver, file, exam, patient != nullptr ? patient : &none, nullptr, 0, startMs, work.Path());
    run.result = driver.Result();
    run.driverError = driver.DriverError();
    run.engine = driver.LastRun();
    if (run.made == 1)
        return run;
    switch (driver.LastRefusal()) {
    case AnalysisRefusal::NoSignal: run.message = TextUtf8(StringId::kToolNoSignalToAnalyse); break;
    case AnalysisRefusal::TooShort:
        run.tooShort = true;
        run.message = TextUtf8(StringId::kToolTooShortFrom, {std::to_string(startMs)});
        break;
    case AnalysisRefusal::InputNotWritten: run.message = TextUtf8(StringId::kToolInputNotWritten); break;
    case AnalysisRefusal::DriverError: run.message = DriverErrorText(run.driverError); break;
    default: run.message = ToUtf8(AnalysisErrorText(run.result)); break;
    }
    return run;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view s, std::size_t i)
{
    const auto u = static_cast<unsigned char>(s[i]);
    const std::size_t n = u < 0x80 ? 1 : (u >> 5) == 6 ? 2 : (u >> 4) == 14 ? 3 : (u >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
            return 0;
    return n;
}

// JSON string content; bytes that are not UTF-8 (a file name, a header's
// lead description) become U+FFFD so that the object stays valid.
std::string Escape(std::string_view s)
{
    std::string o;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t n = Utf8Length(s, i);
            if (n == 0) {
                o += "\xEF\xBF\xBD";
            } else {
                o.append(s.substr(i, n));
                i += n - 1;
            }
        } else if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (u < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", u);
            o += b;
        } else {
            o += c;
        }
    }
    return o;
}

std::string Quote(std::string_view s)
{
    std::string out(1, '"');
    out.append(Escape(s)).append(1, '"');
    return out;
}

bool Sentinel(int v) { return v == kMeasNotComputed || v == kMeasRejected || v == kMeasNotPresent || v == 29999; }

int ClampWord(int v) { return std::clamp(v, -32768, 32767); }

std::string Num(int v) { return Sentinel(v) ? "null" : std::to_string(v); }
std::string Txt(int v) { return Sentinel(v) ? "-" : std::to_string(v); }
// A global value as the windows and the report show it; -1 is not measured.
std::string NumShown(int v) { return v < 0 ? "null" : std::to_string(v); }
std::string TxtShown(int v) { return v < 0 ? "-" : std::to_string(v); }

// The 31 values per lead, in the SCP-ECG section 10 order.
constexpr const char* kLeadValueNames[31] = {
    "p_duration",    "pr_interval",  "qrs_duration", "qt_interval",  "q_duration",  "r_duration",
    "s_duration",    "r2_duration",  "s2_duration",  "q_amplitude",  "r_amplitude", "s_amplitude",
    "r2_amplitude",  "s2_amplitude", "j_amplitude",  "p_plus",       "p_minus",     "t_plus",
    "t_minus",       "st_slope",     "p_morphology", "t_morphology", "iso_qrs_onset", "iso_qrs_end",
    "intrinsicoid",  "quality",      "st_j20",       "st_j60",       "st_j80",      "st_rr16",
    "st_rr8"};

const char* BeatType(int t)
{
    switch (t) {
    case 0: return "dominant";
    case 1: return "ventricular";
    case 2: return "supraventricular premature";
    case 3: return "aberrant";
    case 4: return "paced";
    default: return "unknown";
    }
}

struct Statement {
    std::string text, acronym;
};

// The statements of the last run with their acronyms, as the record takes
// them.
std::vector<Statement> Statements(const EngineRun& run)
{
    std::vector<Statement> list;
    for (const hes::StatementLine& line : run.statements) {
        if (line.text.empty() || (line.kind == 'R' && line.text.rfind("---", 0) == 0))
            continue;
        list.push_back({Utf8(line.text), line.acronym});
    }
    return list;
}

} // namespace

int RunAnalyseCommand(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    fs::path file;
    int startMs = 0;
    bool json = false, beats = false;
    double gain = 0;
    fs::path saveTo;
    bool save = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--beats") {
            beats = true;
        } else if (a == "--save") {
            save = true;
        } else if (a == "--out" && i + 1 < argc && argv[i + 1][0] != '\0') {
            save = true;
            saveTo = argv[++i];
        } else if ((a == "--start" || a == "--wfdb-gain") && i + 1 < argc) {
            char* end = nullptr;
            const double v = std::strtod(argv[i + 1], &end);
            if (end == argv[i + 1] || *end != '\0' || !(v >= 0) || v > 1e9) {
                std::fprintf(stderr, "ecgtool analyse: %s needs a non-negative number\n%s", a.c_str(), kUsage);
                return 2;
            }
            if (a == "--start")
                startMs = int(v);
            else
                gain = v;
            ++i;
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "ecgtool analyse: unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (save && saveTo.empty())
        saveTo = file;

    // The report, its statements and messages are in English.
    SelectStringTable(kLangEnglish);
    g_nLanguage = kLangEnglish;
    auto rec = std::make_unique<AnalysisRecord>();
    std::string error;
    bool notAnalysable = false;
    if (!ReadRecordForAnalysis(file, startMs, *rec, error, gain, &notAnalysable)) {
        std::fprintf(stderr, "ecgtool: %s: %s\n", file.string().c_str(), error.c_str());
        if (json && notAnalysable)
            std::printf("{\"file\":%s,\"analysed\":false,\"result\":null,\"message\":%s}\n",
                        Quote(file.string()).c_str(), Quote(error).c_str());
        return notAnalysable ? 3 : 1;
    }
    if (const std::string refusal = CalibrationRefusal(*rec, gain); !refusal.empty()) {
        std::fprintf(stderr, "ecgtool: %s: %s\n", file.string().c_str(), refusal.c_str());
        if (json)
            std::printf("{\"file\":%s,\"analysed\":false,\"result\":null,\"message\":%s}\n",
                        Quote(file.string()).c_str(), Quote(refusal).c_str());
        return 3;
    }
    // A HES window already begins at the start.
    const int startInSignal = startMs - rec->analysisOffsetMs;
    const AnalysisRun run = AnalyseLoadedRecord(rec->file, rec->exam, &rec->patient, startInSignal, ProgramFolder());
    const bool ok = run.made == 1;
    const int code = run.result;
    const std::string message = ok ? std::string()
                                   : run.tooShort ? "fewer than 10 s of signal follow " + std::to_string(startMs) + " ms"
                                                  : run.message;

    // The same save as the review window's: the analysis into the file's bytes.
    std::string saveError;
    std::vector<std::string> saveNotes;
    bool saved = false;
    if (ok && save) {
        if (rec->format != "SCP-ECG")
            saveError = TextUtf8(StringId::kToolOnlyScpTakesAnalysis);
        else
            saved = SaveAnalysisIntoScp(rec->file, saveTo, &saveError, &saveNotes) == 1;
    }

    const section7& g = rec->rec.globalMeas;
    const qrsMeasurement q = ok && !g.qrsList.empty() ? g.qrsList[0] : qrsMeasurement{};
    const GlobalValues shown = ReadGlobalValues(rec->rec);
    const auto statements = ok ? Statements(run.engine) : std::vector<Statement>{};
    // The beats the run found, as the engine counted them.
    const std::vector<hes::Beat>& runBeats = run.engine.analysis.beats;
    // A wave the engine did not find keeps a zero-length place among the
    // fiducials; its interval says that it was not measured.
    const int pOn = Sentinel(q.nPDur) ? 29999 : q.nPOn, pOff = Sentinel(q.nPDur) ? 29999 : q.nPOff;
    const int tOff = Sentinel(q.nQT) ? 29999 : q.nTOff;
    namespace vec = hes::vec;
    const int nBeats = ok ? std::min(int(runBeats.size()), vec::kRhMaxBeats) : 0;
    const int qrsCount = ok ? ClampWord(int(runBeats.size())) : 29999;
    // Beat positions are samples of the engine's input.
    constexpr int vecRate = hes::kSampleRate;
    std::string o;
    if (json) {
        o += "{\"file\":" + Quote(file.string()) + ",\"format\":" + Quote(rec->format);
        o += ",\"sampling_rate\":" + std::to_string(rec->exam.nSamplingRate);
        o += ",\"start_ms\":" + std::to_string(startMs);
        o += ",\"notes\":[";
        for (std::size_t i = 0; i < rec->notes.size(); ++i)
            o += (i ? "," : "") + Quote(rec->notes[i]);
        o += "],\"result\":" + (code < 0 ? std::string("null") : std::to_string(code));
        o += ",\"analysed\":" + std::string(ok ? "true" : "false");
        o += ",\"message\":" + (ok ? std::string("null") : Quote(message));
        if (ok) {
            o += ",\"global\":{\"heart_rate\":" + NumShown(shown.heartRate) + ",\"atrial_rate\":" + Num(g.nAtrialRate);
            o += ",\"rr\":" + NumShown(shown.rr) + ",\"p_duration\":" + NumShown(shown.pDur) +
                 ",\"pr\":" + NumShown(shown.pr) + ",\"qrs_duration\":" + NumShown(shown.qrsDur) +
                 ",\"qt\":" + NumShown(shown.qt) + ",\"qtc\":" + NumShown(shown.qtc) +
                 ",\"qtr\":" + NumShown(shown.qtr) + ",\"qrs_count\":" + Num(qrsCount) + "}";
            o += ",\"fiducials_ms\":{\"p_on\":" + Num(pOn) + ",\"p_off\":" + Num(pOff) +
                 ",\"qrs_on\":" + Num(q.nQRSOn) + ",\"qrs_off\":" + Num(q.nQRSOff) + ",\"t_off\":" + Num(tOff) + "}";
            o += ",\"axes\":{\"p\":" + Num(q.nPAxis) + ",\"qrs\":" + Num(q.nQRSAxis) + ",\"t\":" + Num(q.nTAxis) + "}";
            o += ",\"leads\":[";
            for (std::size_t l = 0; l < rec->rec.leadMeas.fields.size(); ++l) {
                const measurement_field& f = rec->rec.leadMeas.fields[l];
                o += l ? "," : "";
                o += "{\"lead\":" +
                     Quote(LeadNameFromCode(kSlotLeadCode[std::size_t(kDisplayToSlot[l % kRecordLeads])]));
                for (int k = 0; k < 31; ++k)
                    o += std::string(",\"") + kLeadValueNames[k] + "\":" + Num(f.values[k]);
                o += "}";
            }
            o += "],\"statements\":[";
            for (std::size_t i = 0; i < statements.size(); ++i)
                o += (i ? "," : "") + std::string("{\"text\":") + Quote(statements[i].text) +
                     ",\"acronym\":" + Quote(statements[i].acronym) + "}";
            o += "]";
            if (beats) {
                o += ",\"beats\":[";
                for (int i = 0; i < nBeats; ++i) {
                    const int s = ClampWord(runBeats[std::size_t(i)].sample);
                    o += (i ? "," : "") + std::string("{\"ms\":") + std::to_string(startMs + s * 1000 / vecRate) +
                         ",\"type\":" + Quote(BeatType(runBeats[std::size_t(i)].type)) + "}";
                }
                o += "]";
            }
            if (save) {
                o += ",\"saved\":" + std::string(saved ? Quote(saveTo.string()) : "null");
                if (!saved)
                    o += ",\"save_error\":" + Quote(saveError);
            }
        }
        o += "}\n";
        std::fputs(o.c_str(), stdout);
    } else {
        std::printf("File: %s (%s, %d Hz)\n", file.string().c_str(), rec->format.c_str(), rec->exam.nSamplingRate);
        for (const auto& n : rec->notes)
            std::printf("Note: %s\n", n.c_str());
        std::printf("Analysed: 10 s from %d ms\n", startMs);
        if (code >= 0)
            std::printf("Result: %d%s%s\n", code, code == 0 ? "" : " - ", code == 0 ? "" : message.c_str());
        else
            std::printf("Result: not analysed - %s\n", message.c_str());
        if (ok) {
            std::printf("Heart rate %s/min, atrial rate %s/min, RR %s ms, %s QRS complexes\n",
                        TxtShown(shown.heartRate).c_str(), Txt(g.nAtrialRate).c_str(), TxtShown(shown.rr).c_str(),
                        Txt(qrsCount).c_str());
            std::printf("P %s ms, PR %s ms, QRS %s ms, QT %s ms, QTc %s ms, QTr %s\n", TxtShown(shown.pDur).c_str(),
                        TxtShown(shown.pr).c_str(), TxtShown(shown.qrsDur).c_str(), TxtShown(shown.qt).c_str(),
                        TxtShown(shown.qtc).c_str(), TxtShown(shown.qtr).c_str());
            std::printf("Fiducials (ms in the representative beat): P %s-%s, QRS %s-%s, T end %s\n",
                        Txt(pOn).c_str(), Txt(pOff).c_str(), Txt(q.nQRSOn).c_str(), Txt(q.nQRSOff).c_str(),
                        Txt(tOff).c_str());
            std::printf("Axes: P %s, QRS %s, T %s\n", Txt(q.nPAxis).c_str(), Txt(q.nQRSAxis).c_str(),
                        Txt(q.nTAxis).c_str());
            std::printf("Lead    Qd   Rd   Sd   Qa    Ra    Sa    R'a  S'a  J     P+   P-   T+    T-    ST80\n");
            for (std::size_t l = 0; l < rec->rec.leadMeas.fields.size(); ++l) {
                const auto& v = rec->rec.leadMeas.fields[l].values;
                const auto name = LeadNameFromCode(kSlotLeadCode[std::size_t(kDisplayToSlot[l % kRecordLeads])]);
                std::printf("%-6s %4s %4s %4s %5s %5s %5s %4s %4s %5s %4s %4s %5s %5s %5s\n", std::string(name).c_str(),
                            Txt(v[4]).c_str(), Txt(v[5]).c_str(), Txt(v[6]).c_str(), Txt(v[9]).c_str(),
                            Txt(v[10]).c_str(), Txt(v[11]).c_str(), Txt(v[12]).c_str(), Txt(v[13]).c_str(),
                            Txt(v[14]).c_str(), Txt(v[15]).c_str(), Txt(v[16]).c_str(), Txt(v[17]).c_str(),
                            Txt(v[18]).c_str(), Txt(v[28]).c_str());
            }
            std::printf("(durations ms, amplitudes uV)\n");
            for (const auto& s : statements)
                std::printf("Statement: %s%s%s%s\n", s.text.c_str(), s.acronym.empty() ? "" : " [",
                            s.acronym.c_str(), s.acronym.empty() ? "" : "]");
            if (beats) {
                std::printf("Beats: %d listed\n", nBeats);
                for (int i = 0; i < nBeats; ++i) {
                    const int s = ClampWord(runBeats[std::size_t(i)].sample);
                    std::printf("  %d ms %s\n", startMs + s * 1000 / vecRate,
                                BeatType(runBeats[std::size_t(i)].type));
                }
            }
        }
    }
    if (!ok)
        std::fprintf(stderr, "ecgtool: %s: %s\n", file.string().c_str(), message.c_str());
    if (ok && save && !json) {
        for (const auto& n : saveNotes)
            std::printf("Note: %s\n", n.c_str());
        if (saved)
            std::printf("Saved: %s\n", saveTo.string().c_str());
    }
    if (ok && save && !saved) {
        std::fprintf(stderr, "ecgtool: %s: %s%s\n", saveTo.string().c_str(),
                     TextUtf8(StringId::kToolAnalysisNotSaved).c_str(), saveError.c_str());
        return 1;
    }
    return ok ? 0 : 3;
}
