// ecgtool: inspects, exports and converts ECG files for support staff and
// integrators.
//   ecgtool info FILE          what the file holds and how it is coded
//   ecgtool csv FILE           the leads in microvolts, one row per sample
//   ecgtool convert IN OUT     SCP-ECG to HES and back, by extension
//   ecgtool analyse FILE       the program's analysis of 10 s of the record
// WFDB records (.hea) are read by info, csv and analyse.
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong use,
// 3 the analysis refused the record or failed.

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/scp_writer.h"
#include "formats/signal_helpers.h"
#include "formats/wfdb.h"
#include "strings/error.h"

#include "analyse_command.h"
#include "installation_language.h"
#include "recorder_usage.h"

#ifdef LUMBRIX_ECGTOOL_PDF
#include "pdf_usage.h"
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// What info reads of a WFDB record for its notes, and how many values csv
// holds at a time.
constexpr double kInfoWindowSeconds = 10.0;
constexpr int64_t kCsvWindowValues = int64_t(1) << 20;

int Usage()
{
    std::fputs("usage: ecgtool info FILE\n"
               "       ecgtool csv FILE [--derived-limb-leads] [--wfdb-gain COUNTS_PER_MV]\n"
               "       ecgtool convert IN OUT   (.scp to .hes or .hes to .scp)\n"
               "  FILE: .scp, .hes, or a WFDB record (.hea, .dat or the record name)\n",
               stderr);
    std::fputs(AnalyseCommandUsage(), stderr);
    std::fputs(kReceiveCommandUsage, stderr);
    std::fputs(kRecordCommandUsage, stderr);
#ifdef LUMBRIX_ECGTOOL_PDF
    std::fputs(kPdfCommandUsage, stderr);
#endif
    return 2;
}

int Fail(const std::string& file, const std::string& why)
{
    std::fprintf(stderr, "ecgtool: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

// `pdf`, `receive` and `record` need Qt (the printing layer, the ports); they
// run in ecgtool-pdf and ecgtool-recorder beside this program, so that info,
// csv, convert and analyse never load it.
int RunHelperProgram(const char* name, char** argv)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv[0], ec);
    const fs::path program = self.parent_path() / name;
    const std::string path = program.string();
    argv[0] = const_cast<char*>(path.c_str());
#ifdef _WIN32
    const intptr_t rc = _spawnv(_P_WAIT, path.c_str(), argv);
    if (rc >= 0)
        return int(rc);
#else
    execv(path.c_str(), argv);
#endif
    return Fail(path, TextUtf8(StringId::kToolCannotBeStarted, {std::strerror(errno)}));
}

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsHes(const fs::path& p) { return Lower(p.extension().string()) == ".hes"; }
bool IsScp(const fs::path& p) { return Lower(p.extension().string()) == ".scp"; }

std::vector<uint8_t> ReadAll(const fs::path& p, bool& ok)
{
    std::ifstream in(p, std::ios::binary);
    ok = bool(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record fields are 8-bit text of ISO 8859-1 (ISO 8859-2 for Polish files);
// the console wants UTF-8.
std::string Utf8(const char* text, int language) { return ToUtf8(ConvertToWChar(text, language)); }

struct Loaded {
    sig_lead_group group;
    ecg_scp_data rec;
    ExamData exam;
    CEcgScpData reader{&group};
    int result = 0;
    Loaded() { group.CreateLeads(kRecordLeads, kDecodeBufferSamples); }
};

// A buffered writer of numbers; the CSV of a long file is millions of them.
class Out {
public:
    ~Out() { Flush(); }
    void Put(std::string_view s)
    {
        if (m_buf.size() + s.size() > kCap)
            Flush();
        m_buf.append(s);
    }
    void Put(char c) { m_buf.push_back(c); }
    void Micro(int64_t nanovolts)
    {
        // Microvolts with up to three decimals, no trailing zeros.
        char tmp[32];
        char* p = tmp;
        if (nanovolts < 0) {
            *p++ = '-';
            nanovolts = -nanovolts;
        }
        p = std::to_chars(p, tmp + sizeof tmp, nanovolts / 1000).ptr;
        int frac = int(nanovolts % 1000);
        if (frac != 0) {
            *p++ = '.';
            const char d[3] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
            int digits = 3;
            while (d[digits - 1] == '0')
                --digits;
            for (int i = 0; i < digits; ++i)
                *p++ = d[i];
        }
        if (m_buf.size() + 32 > kCap)
            Flush();
        m_buf.append(tmp, std::size_t(p - tmp));
    }
    void Flush()
    {
        std::fwrite(m_buf.data(), 1, m_buf.size(), stdout);
        m_buf.clear();
    }

private:
    static constexpr std::size_t kCap = 1 << 20;
    std::string m_buf;
};

const char* CodingName(int tables)
{
    return tables == 0 ? "uncoded 16-bit samples" : tables == -1 ? "Huffman, default table" : "Huffman, tables of the file";
}

std::string DateText(int y, int m, int d)
{
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

int InfoScp(const fs::path& file)
{
    bool ok = false;
    const auto bytes = ReadAll(file, ok);
    if (!ok)
        return Fail(file.string(), TextUtf8(StringId::kToolCannotBeOpened));
    Loaded l;
    l.exam.nExamID = -1;
    l.result = l.reader.ReadScpBuffer(bytes.data(), bytes.size(), &l.exam, &l.rec);
    ScpDecodedSignal sig;
    ScpReadInfo info;
    const bool decoded = DecodeScpRhythm(bytes.data(), bytes.size(), sig, &info);
    const ScpReadInfo& ri = l.reader.LastRead();
    if (!decoded && l.result == 0 && ri.nProtocolVersion == 0)
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableScp, {ri.error.empty() ? info.error : ri.error}));
    const int lang = l.rec.TextLanguage(g_nLanguage.load()); // the code page the file declares, else the installation's
    std::printf("File: %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    std::printf("Format: SCP-ECG, protocol version %d.%d, record CRC %s\n", ri.nProtocolVersion / 10,
                ri.nProtocolVersion % 10, ri.bRecordCrcOk ? "valid" : "INVALID");
    std::printf("Sections:");
    for (int k = 0; k < kScpSectionBufs; ++k) {
        const section_data& s = l.reader.Section(k);
        if (s.bPresent)
            std::printf(" %d (%zu bytes, v%d%s)", k, s.bytes.size(), s.nSectionVersion, s.bCrcOk ? "" : ", CRC invalid");
    }
    std::printf("\n");
    std::printf("Patient: last name \"%s\", first name \"%s\", ID \"%s\"", Utf8(l.rec.szLastName, lang).c_str(),
                Utf8(l.rec.szFirstName, lang).c_str(), Utf8(l.rec.szPatientID, lang).c_str());
    if (l.rec.BirthYear() > 0)
        std::printf(", born %s", DateText(l.rec.BirthYear(), l.rec.birthDate[2], l.rec.birthDate[3]).c_str());
    std::printf(", sex %s", l.rec.nSex == 1 ? "male" : l.rec.nSex == 2 ? "female" : "not given");
    if (l.rec.HeightValue() > 0)
        std::printf(", height %d", l.rec.HeightValue());
    if (l.rec.WeightValue() > 0)
        std::printf(", weight %d", l.rec.WeightValue());
    std::printf("\n");
    std::printf("Acquired: %s %02d:%02d:%02d\n",
                DateText(l.exam.examDate.year, l.exam.examDate.month, l.exam.examDate.day).c_str(),
                l.exam.examTime.hour, l.exam.examTime.minute, l.exam.examTime.second);
    std::printf("Filters: high-pass %d (0.01 Hz), low-pass %d Hz, mains %d Hz\n", l.exam.nHighPassFilter,
                l.exam.nLowPassFilter, l.exam.nMainsFilter);
    std::printf("Leads: %d (", info.nLeadsInFile);
    for (std::size_t i = 0; i < info.leadCodes.size(); ++i) {
        const auto name = LeadNameFromCode(info.leadCodes[i]);
        std::printf("%s%s", i ? ", " : "", name.empty() ? ("code " + std::to_string(info.leadCodes[i])).c_str() : std::string(name).c_str());
    }
    std::printf(")\n");
    if (decoded) {
        const int rate = sig.nSampleInterval > 0 ? 1000000 / sig.nSampleInterval : 0;
        const std::size_t n = sig.leads.empty() ? 0 : sig.leads[0].size();
        std::printf("Rhythm: %zu samples per lead, %d Hz (%d us), %d nV per count, %.1f s\n", n, rate,
                    sig.nSampleInterval, sig.nAVM, rate ? double(n) / rate : 0.0);
    }
    std::printf("Coding: %s, difference mode %d, bimodal %s, reference beat %s\n", CodingName(info.nHuffmanTables),
                info.nDiffMode, info.nBimodal ? "yes" : "no",
                info.bRefBeatAdded ? "subtracted (added back)" : "not subtracted");
    if (l.rec.nRefSamplesPerLead > 0)
        std::printf("Reference beats: %d samples per lead, %d Hz, %d nV per count\n", l.rec.nRefSamplesPerLead,
                    l.rec.nRefSampleRate, l.rec.nRefAVM);
    const section7& g = l.rec.globalMeas;
    if (l.reader.Section(7).bPresent) {
        std::printf("Measurements: RR %d ms, PP %d ms, ventricular rate %d, atrial rate %d, QTc %d, %d QRS types, %d spikes\n",
                    g.nRR, g.nPP, g.nVentRate, g.nAtrialRate, g.nQTc, g.nQrsTypes, g.nSpikes);
        for (std::size_t i = 0; i < g.qrsList.size(); ++i) {
            const auto& q = g.qrsList[i];
            std::printf("  QRS type %zu: P %d-%d, QRS %d-%d, T end %d ms; axes P %d, QRS %d, T %d\n", i, q.nPOn, q.nPOff,
                        q.nQRSOn, q.nQRSOff, q.nTOff, q.nPAxis, q.nQRSAxis, q.nTAxis);
        }
    }
    if (l.rec.leadMeas.nLeads > 0)
        std::printf("Lead measurements: %d leads\n", l.rec.leadMeas.nLeads);
    for (const auto& s : l.rec.diagnosis.statements)
        std::printf("Statement %d: %s\n", s.nSeqNo, Utf8(std::string(s.Text()).c_str(), lang).c_str());
    std::vector<std::string> notes = info.notes;
    for (const auto& n : ri.notes)
        if (std::find(notes.begin(), notes.end(), n) == notes.end())
            notes.push_back(n);
    if (decoded && sig.nAVM == 0)
        notes.push_back("amplitude multiplier is 0: the file does not say how many nV a count is");
    for (const auto& n : notes)
        std::printf("Note: %s\n", n.c_str());
    if (l.result == 1)
        std::printf("Opens as an examination: yes\n");
    else
        std::printf("Opens as an examination: no (%s)\n", ri.error.c_str());
    return decoded || l.result == 1 ? 0 : Fail(file.string(), info.error);
}

int InfoHes(const fs::path& file)
{
    CLongMData m(1);
    ExamData e;
    ecg_scp_data rec;
    online_sig_filters f;
    if (!m.OpenHesFile(file, &e, &rec, &f))
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableHes));
    std::printf("File: %s\nFormat: HES, 8 leads (I, II, V1-V6)\n", file.string().c_str());
    const int lang = g_nLanguage.load(); // a HES file's names are in the installation's code page
    std::printf("Patient: last name \"%s\", first name \"%s\", ID \"%s\", born %s, sex %s\n",
                Utf8(rec.szLastName, lang).c_str(), Utf8(rec.szFirstName, lang).c_str(), Utf8(rec.szPatientID, lang).c_str(),
                DateText(rec.BirthYear(), rec.birthDate[2], rec.birthDate[3]).c_str(),
                rec.nSex == 2 ? "female" : "male");
    std::printf("Acquired: %s %02d:%02d:%02d\n", DateText(e.examDate.year, e.examDate.month, e.examDate.day).c_str(),
                e.examTime.hour, e.examTime.minute, e.examTime.second);
    std::printf("Rhythm: %lld samples per lead, %d Hz, %d nV per count, %s\n", static_cast<long long>(m.Frames()),
                m.SamplingRate(), e.nAmplitudeUnit, ToUtf8(CreateTimeLenStr(e.nExamLength)).c_str());
    std::printf("Filters: high-pass %d (0.01 Hz), low-pass %d Hz, mains %d Hz\n", e.nHighPassFilter, e.nLowPassFilter,
                e.nMainsFilter);
    return 0;
}

void CsvHeader(Out& out, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.Put(i ? "," : "");
        out.Put(names[i]);
    }
    out.Put('\n');
}

int CsvScp(const fs::path& file)
{
    bool ok = false;
    const auto bytes = ReadAll(file, ok);
    if (!ok)
        return Fail(file.string(), TextUtf8(StringId::kToolCannotBeOpened));
    ScpDecodedSignal sig;
    ScpReadInfo info;
    if (!DecodeScpRhythm(bytes.data(), bytes.size(), sig, &info))
        return Fail(file.string(), TextUtf8(StringId::kToolNoRhythmData, {info.error}));
    int64_t avm = sig.nAVM;
    if (avm == 0) {
        std::fprintf(stderr, "ecgtool: %s: %s\n", file.string().c_str(), TextUtf8(StringId::kToolRawCounts).c_str());
        avm = 1000;
    }
    // Twelve-lead records in the display order, derived limb leads included;
    // other files with their own leads in file order.
    std::vector<const int16_t*> cols;
    std::vector<std::string> names;
    std::vector<std::vector<int16_t>> derived;
    int slotIndex[kRecordLeads];
    std::fill(std::begin(slotIndex), std::end(slotIndex), -1);
    for (std::size_t j = 0; j < sig.leadCodes.size(); ++j)
        if (int s = LeadSlotFromCode(sig.leadCodes[j]); s >= 0 && slotIndex[s] < 0)
            slotIndex[s] = int(j);
    const std::size_t n = sig.leads.empty() ? 0 : sig.leads[0].size();
    bool independent = true;
    for (int s = 0; s < kIndependentLeads; ++s)
        independent = independent && slotIndex[s] >= 0;
    if (independent) {
        derived.resize(kRecordLeads);
        for (int s = 8; s < kRecordLeads; ++s) {
            if (slotIndex[s] >= 0)
                continue;
            const auto& I = sig.leads[std::size_t(slotIndex[0])];
            const auto& II = sig.leads[std::size_t(slotIndex[1])];
            derived[std::size_t(s)].resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const int a = I[i], b = II[i];
                const int v = s == 8 ? b - a : s == 9 ? -(a + b) / 2 : s == 10 ? a - b / 2 : b - a / 2;
                derived[std::size_t(s)][i] = SaturateToI16(v);
            }
        }
        for (int d = 0; d < kRecordLeads; ++d) {
            const int s = kDisplayToSlot[std::size_t(d)];
            cols.push_back(slotIndex[s] >= 0 ? sig.leads[std::size_t(slotIndex[s])].data() : derived[std::size_t(s)].data());
            names.emplace_back(LeadNameFromCode(kSlotLeadCode[std::size_t(s)]));
        }
    } else {
        for (std::size_t j = 0; j < sig.leads.size(); ++j) {
            cols.push_back(sig.leads[j].data());
            const auto name = LeadNameFromCode(sig.leadCodes[j]);
            names.push_back(name.empty() ? "lead code " + std::to_string(sig.leadCodes[j]) : std::string(name));
        }
    }
    Out out;
    CsvHeader(out, names);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (c)
                out.Put(',');
            out.Micro(int64_t(cols[c][i]) * avm);
        }
        out.Put('\n');
    }
    return 0;
}

int CsvHes(const fs::path& file)
{
    CLongMData m(1);
    ExamData e;
    ecg_scp_data rec;
    const online_sig_filters off{0, 0, 0};
    if (!m.OpenHesFile(file, &e, &rec, &off))
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableHes));
    const int chunk = 60; // seconds per window
    CLongMData reader(chunk * m.SamplingRate());
    reader.OpenHesFile(file, &e, &rec, &off);
    Out out;
    std::vector<std::string> names;
    for (int d = 0; d < kRecordLeads; ++d)
        names.emplace_back(LeadNameFromCode(kSlotLeadCode[std::size_t(kDisplayToSlot[std::size_t(d)])]));
    CsvHeader(out, names);
    for (int64_t startMs = 0; startMs < e.nExamLength; startMs += chunk * 1000) {
        if (!reader.SetScreenData(int(startMs), chunk * 1000, &e, &off))
            break;
        for (int i = 0; i < reader.WindowSamples(); ++i) {
            for (int d = 0; d < kRecordLeads; ++d) {
                if (d)
                    out.Put(',');
                out.Micro(int64_t(reader.leadGroup.pLeads[std::size_t(kDisplayToSlot[std::size_t(d)])]->pSamples[i]) *
                          e.nAmplitudeUnit);
            }
            out.Put('\n');
        }
    }
    return 0;
}

void Put16(std::vector<uint8_t>& b, std::size_t at, int v)
{
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
}

int ScpToHes(const fs::path& in, const fs::path& out)
{
    Loaded l;
    l.exam.nExamID = -1;
    if (!l.reader.ReadScpFile(in, &l.exam, &l.rec))
        return Fail(in.string(), TextUtf8(StringId::kToolNotAnExamination, {l.reader.LastRead().error}));
    EcgHesFile hes;
    std::vector<uint8_t> bytes(kHesHeaderBytes, 0);
    hes.SetHesHeader(nullptr, bytes.data(), 0, &l.exam, &l.rec);
    // A long-recording header: the real rate and the frame count.
    const int n = l.exam.nSamples;
    Put16(bytes, 1006, l.exam.nSamplingRate);
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(1002 + i)] = uint8_t(uint32_t(n) >> (8 * i));
    bytes.resize(std::size_t(kHesHeaderBytes) + std::size_t(n) * kHesFrameBytes);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < kHesLeads; ++k)
            Put16(bytes, std::size_t(kHesHeaderBytes) + std::size_t(i) * kHesFrameBytes + std::size_t(k) * 2,
                  l.group.pLeads[std::size_t(k)]->pSamples[i]);
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (!f)
        return Fail(out.string(), TextUtf8(StringId::kToolCannotBeWritten));
    return 0;
}

int HesToScp(const fs::path& in, const fs::path& out)
{
    const online_sig_filters off{0, 0, 0};
    ExamData e;
    ecg_scp_data rec;
    CLongMData probe(1);
    if (!probe.OpenHesFile(in, &e, &rec, &off))
        return Fail(in.string(), TextUtf8(StringId::kToolNotReadableHes));
    int64_t n = probe.Frames();
    if (n > kScpMaxLeadSamples) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", double(kScpMaxLeadSamples) / probe.SamplingRate());
        std::fprintf(stderr, "ecgtool: %s: %s\n", in.string().c_str(),
                     TextUtf8(StringId::kToolFirstSamplesFit, {std::to_string(kScpMaxLeadSamples), seconds}).c_str());
        n = kScpMaxLeadSamples;
    }
    CLongMData m{int(n)};
    m.OpenHesFile(in, &e, &rec, &off);
    if (!m.SetScreenData(0, int(n * 1000 / m.SamplingRate()) + 1, &e, &off))
        return Fail(in.string(), TextUtf8(StringId::kToolHoldsNoSamples));
    // The HES names are in the installation's code page, which the SCP-ECG file then declares.
    const int lang = g_nLanguage.load();
    PatientData p;
    CopyArrayToBuff(p.szSurname, ConvertToWChar(rec.szLastName, lang));
    CopyArrayToBuff(p.szFirstName, ConvertToWChar(rec.szFirstName, lang));
    CopyArrayToBuff(p.szPatientNumber, ConvertToWChar(rec.szPatientID, lang));
    p.bornDate = {rec.BirthYear(), int8_t(rec.birthDate[2]), int8_t(rec.birthDate[3])};
    p.nSex = int8_t(rec.nSex);
    p.nHeight = int16_t(rec.HeightValue());
    p.nWeight = int16_t(rec.WeightValue());
    const int count = m.WindowSamples();
    ScpFileData w(kScpWriterCapacity);
    w.AddSection0();
    w.AddSection1(&p, &e, 0, lang);
    w.AddSection3(8, 0, count);
    w.AddSection6(e.nAmplitudeUnit, e.nSampleInterval, 0, count * 2, &m.leadGroup, 0, 1);
    if (!w.SaveScpFile(out))
        return Fail(out.string(), TextUtf8(StringId::kToolCannotBeWritten));
    return 0;
}

// WFDB: the header as read, what the reader noticed in the first seconds,
// and whether the record can be analysed. The length comes from the file
// sizes: a long recording is never read for it.
int InfoWfdb(const fs::path& file)
{
    WfdbHeader h;
    std::string error;
    int64_t frames = 0;
    if (!ReadWfdbHeader(file, h, error) || !CountWfdbFrames(file, h, frames, error))
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableWfdb, {error}));
    WfdbRecord r;
    WfdbReadOptions window;
    window.nMaxFrames = int64_t(std::ceil(h.dSamplingFrequency * kInfoWindowSeconds));
    if (!ReadWfdbRecord(file, r, error, window))
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableWfdb, {error}));
    std::printf("File: %s\nFormat: WFDB record \"%s\", %zu signals\n", WfdbHeaderPath(file).string().c_str(),
                h.recordName.c_str(), h.signals.size());
    std::printf("Rhythm: %lld samples per signal, %g Hz, %.1f s\n", static_cast<long long>(frames),
                h.dSamplingFrequency, double(frames) / h.dSamplingFrequency);
    if (h.nSamplesPerSignal > frames)
        std::printf("Note: the signal files hold %lld of the %lld samples per signal the header gives\n",
                    static_cast<long long>(frames), static_cast<long long>(h.nSamplesPerSignal));
    for (std::size_t k = 0; k < h.signals.size(); ++k) {
        const WfdbSignalSpec& s = h.signals[k];
        std::printf("Signal %zu: %s, file %s, format %d, gain %g/%s, baseline %d%s\n", k + 1,
                    s.description.empty() ? "(unnamed)" : s.description.c_str(), s.fileName.c_str(), s.nFormat,
                    s.dGain, s.units.c_str(), s.nBaseline, s.nLeadCode ? "" : " (not a lead of the 12-lead ECG)");
    }
    if (const int age = r.AgeYears(); age >= 0)
        std::printf("Patient: age %d", age);
    else
        std::printf("Patient: age not given");
    std::printf(", sex %s\n", r.Sex() == 1 ? "male" : r.Sex() == 2 ? "female" : "not given");
    for (const auto& n : r.notes)
        if (n.find("samples per signal the header gives") == std::string::npos)
            std::printf("Note: %s\n", n.c_str());
    if (frames > r.nFrames)
        std::printf("Note: the notes above cover the first %.0f s; checksums are not verified here\n",
                    kInfoWindowSeconds);
    sig_lead_group g;
    ExamData e;
    ecg_scp_data rec;
    if (WfdbToLeadGroup(r, g, e, rec, error))
        std::printf("Opens as an examination: yes (%d nV per count)\n", e.nAmplitudeUnit);
    else
        std::printf("Opens as an examination: no (%s)\n", error.c_str());
    return 0;
}

// A note once, however many windows repeat it (numbers aside).
class NoteOnce {
public:
    void Print(const fs::path& file, const std::string& note)
    {
        std::string key;
        for (char c : note)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                key += c;
        if (m_seen.insert(key).second)
            std::fprintf(stderr, "ecgtool: %s: %s\n", file.string().c_str(), note.c_str());
    }

private:
    std::set<std::string> m_seen;
};

// Twelve leads in the display order when the record has I and II (the limb
// leads it lacks derived, or all four with --derived-limb-leads); otherwise its
// own signals in file order. The record is read and written window by
// window, so memory does not grow with its length.
int CsvWfdb(const fs::path& file, bool derived, double gain)
{
    WfdbHeader h;
    std::string error;
    int64_t frames = 0;
    if (!ReadWfdbHeader(file, h, error) || !CountWfdbFrames(file, h, frames, error))
        return Fail(file.string(), TextUtf8(StringId::kToolNotReadableWfdb, {error}));
    const int64_t windowFrames = std::max<int64_t>(1, kCsvWindowValues / int64_t(h.signals.size()));
    NoteOnce notes;
    Out out;
    bool twelveLeads = false;
    for (int64_t first = 0; first < std::max<int64_t>(frames, 1); first += windowFrames) {
        WfdbRecord r;
        WfdbReadOptions o;
        o.dGainOverride = gain;
        o.nFirstFrame = first;
        o.nMaxFrames = windowFrames;
        if (!ReadWfdbRecord(file, r, error, o))
            return Fail(file.string(), TextUtf8(StringId::kToolNotReadableWfdb, {error}));
        for (const auto& n : r.notes)
            notes.Print(file, n);
        sig_lead_group g;
        ExamData e;
        ecg_scp_data rec;
        std::vector<const int16_t*> cols;
        std::vector<std::string> names;
        std::vector<int64_t> unit;
        const bool leads =
            WfdbToLeadGroup(r, g, e, rec, error, derived ? WfdbLimbLeads::Derived : WfdbLimbLeads::Recorded);
        if (first == 0)
            twelveLeads = leads;
        if (leads && twelveLeads) {
            for (int d = 0; d < kRecordLeads; ++d) {
                const int slot = kDisplayToSlot[std::size_t(d)];
                cols.push_back(g.pLeads[std::size_t(slot)]->pSamples);
                names.emplace_back(LeadNameFromCode(kSlotLeadCode[std::size_t(slot)]));
                unit.push_back(r.nAmplitudeUnit);
            }
        } else {
            for (std::size_t k = 0; k < r.samples.size(); ++k) {
                const WfdbSignalSpec& s = r.header.signals[k];
                cols.push_back(r.samples[k].data());
                names.push_back(s.description.empty() ? "signal " + std::to_string(k + 1) : s.description);
                // A signal that is not a voltage is written in its counts.
                unit.push_back(s.dNanovoltsPerUnit > 0 ? r.nAmplitudeUnit : 1000);
            }
        }
        if (first == 0)
            CsvHeader(out, names);
        for (int64_t i = 0; i < r.nFrames; ++i) {
            for (std::size_t c = 0; c < cols.size(); ++c) {
                if (c)
                    out.Put(',');
                out.Micro(int64_t(cols[c][i]) * unit[c]);
            }
            out.Put('\n');
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string cmd = argv[1];
    if (cmd == "analyse" || cmd == "analyze")
        return RunAnalyseCommand(argc - 1, argv + 1);
    if (cmd == "receive")
        return RunHelperProgram("ecgtool-recorder", argv);
    if (cmd == "record")
        return RunHelperProgram("ecgtool-recorder", argv);
    if ((cmd == "info" || cmd == "csv") && IsWfdbRecordPath(argv[2])) {
        bool derived = false;
        double gain = 0;
        for (int i = 3; i < argc; ++i) {
            const std::string a = argv[i];
            char* end = nullptr;
            if (cmd == "csv" && a == "--derived-limb-leads")
                derived = true;
            else if (cmd == "csv" && a == "--wfdb-gain" && i + 1 < argc && (gain = std::strtod(argv[i + 1], &end)) > 0 &&
                     *end == '\0')
                ++i;
            else
                return Usage();
        }
        return cmd == "info" ? InfoWfdb(argv[2]) : CsvWfdb(argv[2], derived, gain);
    }
#ifdef LUMBRIX_ECGTOOL_PDF
    if (cmd == "pdf")
        return RunHelperProgram("ecgtool-pdf", argv);
#endif
    if (!((cmd == "info" || cmd == "csv") && argc == 3) && !(cmd == "convert" && argc == 4))
        return Usage();
    // Texts that carry no code page are read and written as the program does.
    g_nLanguage = InstallationLanguage();
    const fs::path file = argv[2];
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return Fail(file.string(), TextUtf8(StringId::kToolNoSuchFile));
    if (cmd == "info" && argc == 3)
        return IsHes(file) ? InfoHes(file) : InfoScp(file);
    if (cmd == "csv" && argc == 3)
        return IsHes(file) ? CsvHes(file) : CsvScp(file);
    if (cmd == "convert" && argc == 4) {
        const fs::path out = argv[3];
        if (IsScp(file) && IsHes(out))
            return ScpToHes(file, out);
        if (IsHes(file) && IsScp(out))
            return HesToScp(file, out);
        std::fputs("ecgtool: convert goes from .scp to .hes or from .hes to .scp\n", stderr);
        return 2;
    }
    return Usage();
}
