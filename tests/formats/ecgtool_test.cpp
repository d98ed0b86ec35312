// The ecgtool command as support staff run it: exit status, messages, the
// CSV export against BioSig's decode, and conversion to HES and back.

#include "core/text.h"
#include "formats/scp_splice.h"
#include "support/paths.h"
#include "support/scp_compare.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/stat.h>

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

// Run with the settings of tmp/config (none unless a test writes them), so
// the machine's own settings never decide how a file's texts are read.
ToolRun Tool(const std::string& args, const TempDir& tmp)
{
    const std::string exe = (TestBinDir() / "ecgtool").string();
    const std::string cmd = "XDG_CONFIG_HOME='" + (tmp / "config").string() + "' '" + exe + "' " + args + " >'" + (tmp / "out.txt").string() + "' 2>'" + (tmp / "err.txt").string() + "'";
    const int rc = std::system(cmd.c_str());
    const auto o = ReadBytes(tmp / "out.txt");
    const auto e = ReadBytes(tmp / "err.txt");
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

} // namespace

TEST(FormatsEcgtool, InfoCsvAndErrors)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    ToolRun r = Tool("info " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"protocol version 2.0", "Leads: 12 (I, II, V1", "5000 samples per lead, 500 Hz",
                             "Huffman, default table, difference mode 2", "ID \"SBJ-123\"", "Acquired: 2002-11-22",
                             "QRS 434-554", "Opens as an examination: yes"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    r = Tool("info " + Q(dir / "pc80b/1.SCP"), tmp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Opens as an examination: no (unsupported lead code 101)"), std::string::npos) << r.out;

    r = Tool("info " + Q(dir / "healforce/62.SCP"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a readable SCP-ECG file"), std::string::npos) << r.err;
    r = Tool("csv " + Q(tmp / "absent.scp"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such file"), std::string::npos);
    EXPECT_EQ(Tool("frobnicate x", tmp).status, 2);
    EXPECT_EQ(Tool("convert " + Q(dir / "pc80b/1.SCP") + " " + Q(tmp / "x.txt"), tmp).status, 2);

    // CSV in display order against BioSig's decode (file order).
    r = Tool("csv " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    ASSERT_EQ(r.status, 0);
    WriteBytes(tmp / "ours.csv", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6");
    const auto ours = ReadCsv(tmp / "ours.csv");
    const auto bio = ReadCsv(dir / "derived-biosig/Example.scp.biosig-2.5.0.csv");
    ASSERT_EQ(ours.size(), bio.size());
    const int bioCol[12] = {0, 1, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7};
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (int c = 0; c < 12; ++c)
            worst = std::max(worst, std::fabs(ours[i][std::size_t(c)] - bio[i][std::size_t(bioCol[c])]));
    EXPECT_LE(worst, 1.0);
}

TEST(FormatsEcgtool, ConvertsScpToHesAndBack)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    ToolRun r = Tool("convert " + Q(dir / "ecgtoolkit/Example.scp") + " " + Q(tmp / "ex.hes"), tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Tool("info " + Q(tmp / "ex.hes"), tmp);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("5000 samples per lead, 500 Hz, 2500 nV"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ID \"SBJ-123\""), std::string::npos) << r.out;
    r = Tool("convert " + Q(tmp / "ex.hes") + " " + Q(tmp / "back.scp"), tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    const ToolRun a = Tool("csv " + Q(dir / "ecgtoolkit/Example.scp"), tmp);
    const ToolRun b = Tool("csv " + Q(tmp / "back.scp"), tmp);
    const ToolRun h = Tool("csv " + Q(tmp / "ex.hes"), tmp);
    // The HES file keeps the eight independent leads; the limb leads III-aVF
    // are derived again from I and II, so compare I, II and V1-V6 with the
    // source, and everything between the two converted files.
    auto independent = [](const std::string& csv) {
        std::string out, line;
        std::istringstream in(csv);
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::istringstream ls(line);
            for (std::string c; std::getline(ls, c, ',');)
                cells.push_back(c);
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (i < 2 || i >= 6)
                    out += cells[i] + ",";
            out += "\n";
        }
        return out;
    };
    EXPECT_TRUE(independent(a.out) == independent(b.out));
    EXPECT_TRUE(b.out == h.out);
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), 5001);
}

// Texts that carry no code page (HES files, SCP-ECG files without a
// declaration) are read and written by ecgtool in the installation
// language's, as the program does; a file converted to SCP-ECG declares it.
TEST(FormatsEcgtool, NamesWithoutACodePageAreTheInstallationsAndConvertedFilesDeclareIt)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    const auto settings = tmp / "config" / "Corvantis" / "LumbrixII.conf";
    const auto Settings = [&](int language) {
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "[Settings]\nlanguage=" << language << "\n";
    };
    // Example.scp declares no code page; its names become Polish ones.
    const auto example = ReadBytes(dir / "ecgtoolkit/Example.scp");
    PatientData patient;
    CopyArrayToBuff(patient.szSurname, u"\u0141\u00D3D\u0179");        // ŁÓDŹ
    CopyArrayToBuff(patient.szFirstName, u"\u017B\u00F3\u0142\u0107"); // Żółć
    CopyArrayToBuff(patient.szPatientNumber, u"PL-\u015A-17");          // PL-Ś-17
    ScpSpliceResult polish;
    ASSERT_TRUE(SpliceScpPatient(example.data(), example.size(), patient, 1, polish)) << polish.error;
    WriteBytes(tmp / "polish.scp", polish.bytes);
    const std::string names =
        "last name \"\u0141\u00D3D\u0179\", first name \"\u017B\u00F3\u0142\u0107\", ID \"PL-\u015A-17\"";

    Settings(1);
    ToolRun r = Tool("info " + Q(tmp / "polish.scp"), tmp);
    EXPECT_NE(r.out.find(names), std::string::npos) << r.out;
    ASSERT_EQ(Tool("convert " + Q(tmp / "polish.scp") + " " + Q(tmp / "polish.hes"), tmp).status, 0);
    r = Tool("info " + Q(tmp / "polish.hes"), tmp);
    EXPECT_NE(r.out.find(names), std::string::npos) << r.out;
    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        ASSERT_EQ(Tool("pdf " + Q(tmp / "polish.hes") + " " + Q(tmp / "polish.pdf"), tmp).status, 0);
        std::system(("pdftotext " + Q(tmp / "polish.pdf") + " " + Q(tmp / "polish.txt")).c_str());
        const auto text = ReadBytes(tmp / "polish.txt");
        EXPECT_NE(std::string(text.begin(), text.end()).find("\u0141\u00D3D\u0179"), std::string::npos);
    }
    ASSERT_EQ(Tool("convert " + Q(tmp / "polish.hes") + " " + Q(tmp / "back.scp"), tmp).status, 0);
    std::filesystem::remove(settings);
    r = Tool("info " + Q(tmp / "back.scp"), tmp);
    EXPECT_NE(r.out.find(names), std::string::npos) << "declared, read under another installation\n" << r.out;

    // The declared Polish file into HES under an English installation: its
    // names in ISO 8859-1, where only the letters that page lacks are lost.
    ASSERT_EQ(Tool("convert " + Q(tmp / "back.scp") + " " + Q(tmp / "english.hes"), tmp).status, 0);
    r = Tool("info " + Q(tmp / "english.hes"), tmp);
    EXPECT_NE(r.out.find("last name \"?\u00D3D?\", first name \"?\u00F3??\""), std::string::npos) << r.out;

    // A file of another program or an older version with Latin-1 names
    // reads as before where the installation is not Polish.
    auto hes = ReadBytes(tmp / "english.hes");
    std::memcpy(hes.data() + 66, "L\xE9vy\0", 5);
    WriteBytes(tmp / "other.hes", hes);
    Settings(2);
    r = Tool("info " + Q(tmp / "other.hes"), tmp);
    EXPECT_NE(r.out.find("last name \"L\u00E9vy\""), std::string::npos) << r.out;
}

namespace {

// Sample numbers of the QRS marks ('N', code 1) of an MIT annotation file.
std::vector<long> QrsMarks(const std::filesystem::path& file)
{
    const auto b = ReadBytes(file);
    std::vector<long> marks;
    long t = 0;
    for (std::size_t i = 0; i + 1 < b.size();) {
        const int word = b[i] | (b[i + 1] << 8);
        i += 2;
        const int code = word >> 10;
        if (word == 0)
            break;
        if (code == 59)
            i += 4;
        else if (code == 63)
            i += std::size_t(((word & 0x3FF) + 1) & ~1);
        else if (code < 59) {
            t += word & 0x3FF;
            if (code == 1)
                marks.push_back(t);
        }
    }
    return marks;
}

std::vector<int> BeatTimes(const std::string& json)
{
    std::vector<int> ms;
    for (auto p = json.find("{\"ms\":"); p != std::string::npos; p = json.find("{\"ms\":", p + 1))
        ms.push_back(std::atoi(json.c_str() + p + 6));
    return ms;
}

int JsonInt(const std::string& json, const std::string& key)
{
    const auto p = json.find("\"" + key + "\":");
    return p == std::string::npos ? -99999 : std::atoi(json.c_str() + p + key.size() + 3);
}

int Occurrences(const std::string& s, const std::string& part)
{
    int n = 0;
    for (auto p = s.find(part); p != std::string::npos; p = s.find(part, p + 1))
        ++n;
    return n;
}

} // namespace

TEST(FormatsEcgtool, AnalysesWfdbRecordsAndRefusesWhatItCannot)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    // LUDB record 2: sinus rhythm (ludb.csv), twelve leads of 10 s. Its
    // per-channel gains do not fit the recording: no interpretation with
    // them, but with one gain for every signal.
    ToolRun r = Tool("analyse " + Q(dir / "ludb/data/2.hea") + " --json", tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\"analysed\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("per-channel gains do not fit the recording"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--wfdb-gain"), std::string::npos) << r.err;
    r = Tool("analyse " + Q(dir / "ludb/data/2.hea") + " --json --beats --wfdb-gain 1000", tmp);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one JSON object, nothing else on standard output";
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(JsonInt(r.out, "result"), 0);
    EXPECT_NE(r.out.find("\"acronym\":\"SR\""), std::string::npos) << r.out;
    const int qrs = JsonInt(r.out, "qrs_duration");
    EXPECT_GE(qrs, 60);
    EXPECT_LE(qrs, 120);
    EXPECT_EQ(Occurrences(r.out, "\"lead\":"), 12);
    EXPECT_NE(r.out.find("1000 counts per mV in place of the header's gains"), std::string::npos); // the choice reaches the user
    // The cardiologists marked every beat but the cut ones at the ends; each
    // of theirs is found, and at most those two more.
    const auto marks = QrsMarks(dir / "ludb/data/2.ii");
    const auto beats = BeatTimes(r.out);
    EXPECT_GE(marks.size(), 8u);
    EXPECT_LE(beats.size(), marks.size() + 2);
    for (long m : marks) {
        const int ms = int(m * 2); // 500 Hz
        EXPECT_TRUE(std::any_of(beats.begin(), beats.end(), [&](int b) { return std::abs(b - ms) <= 100; }))
            << "no beat listed near the QRS marked at " << ms << " ms";
    }

    // The same in text, from a later start; two runs at once share no work files.
    const std::string exe = (TestBinDir() / "ecgtool").string();
    const std::string both = "'" + exe + "' analyse " + Q(dir / "ludb/data/2.hea") + " --wfdb-gain 1000 >" +
                             Q(tmp / "a.txt") + " & '" + exe + "' analyse " + Q(dir / "ludb/data/2.hea") +
                             " --wfdb-gain 1000 >" + Q(tmp / "b.txt") + "; wait";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const auto a = ReadBytes(tmp / "a.txt"), b = ReadBytes(tmp / "b.txt");
    EXPECT_TRUE(a == b);
    const std::string text(a.begin(), a.end());
    EXPECT_NE(text.find("Result: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Statement: Sinus rhythm [SR]"), std::string::npos) << text;
    EXPECT_EQ(text.find("RunHes"), std::string::npos) << "the driver's console lines stay out of the report";

    // A file name that is not UTF-8 still gives valid JSON.
    std::filesystem::copy_file(dir / "ludb/data/2.dat", tmp / "2.dat");
    std::filesystem::copy_file(dir / "ludb/data/2.hea", tmp / "odd\xff.hea");
    r = Tool("analyse " + Q(tmp / "odd\xff.hea") + " --json --wfdb-gain 1000", tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\xff'), std::string::npos);
    EXPECT_NE(r.out.find("odd\xEF\xBF\xBD.hea"), std::string::npos) << r.out;

    // A 30-s record (record 2 three times): 10 s from 12 s on are read and
    // analysed, and the beats are given in the record's time.
    {
        auto dat = ReadBytes(dir / "ludb/data/2.dat");
        const std::size_t once = dat.size();
        for (int k = 0; k < 2; ++k)
            dat.insert(dat.end(), dat.begin(), dat.begin() + std::ptrdiff_t(once));
        WriteBytes(tmp / "long.dat", dat);
        const auto hea = ReadBytes(dir / "ludb/data/2.hea");
        std::string h(hea.begin(), hea.end());
        h.replace(0, h.find('\n'), "long 12 500 15000");
        for (std::size_t p = h.find("2.dat"); p != std::string::npos; p = h.find("2.dat", p))
            h.replace(p, 5, "long.dat");
        // The checksums cover 5000 samples, not 15000.
        WriteBytes(tmp / "long.hea", std::vector<uint8_t>(h.begin(), h.end()));
    }
    r = Tool("analyse " + Q(tmp / "long.hea") + " --start 12000 --json --beats --wfdb-gain 1000", tmp);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto late = BeatTimes(r.out);
    ASSERT_GE(late.size(), 8u);
    EXPECT_GE(late.front(), 12000);
    EXPECT_LT(late.back(), 22000);
    // 12 s into the repeated record is 2 s into record 2: its beats, 10 s on.
    const auto early = beats;
    EXPECT_TRUE(std::any_of(early.begin(), early.end(), [&](int b) { return std::abs(b + 10000 - late.front()) <= 4; }))
        << late.front();

    // A chest lead the record lacks cannot be derived: refused, not analysed flat.
    {
        const auto hea = ReadBytes(dir / "ludb/data/2.hea");
        std::string h(hea.begin(), hea.end());
        h.replace(h.find(" v3"), 3, " x3");
        WriteBytes(tmp / "2.hea", std::vector<uint8_t>(h.begin(), h.end()));
    }
    r = Tool("analyse " + Q(tmp / "2.hea"), tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("the record has no V3; the analysis needs I, II and V1-V6"), std::string::npos) << r.err;

    // QT database: two leads, neither I nor II; readable, not analysable.
    r = Tool("analyse " + Q(dir / "qtdb-subset/sele0121.hea") + " --json", tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\"analysed\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no leads I and II (it holds V4, D3)"), std::string::npos) << r.err;
    r = Tool("info " + Q(dir / "qtdb-subset/sele0121.hea"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("225000 samples per signal, 250 Hz"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Opens as an examination: no"), std::string::npos) << r.out;
    r = Tool("csv " + Q(dir / "qtdb-subset/sele0121"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "V4,D3");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 225001);
    r = Tool("csv " + Q(dir / "ludb/data/2.hea") + " --derived-limb-leads", tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "I,II,III,aVR,aVL,aVF,V1,V2,V3,V4,V5,V6");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5001);

    // Unreadable input: a clear message and a non-zero status.
    WriteBytes(tmp / "junk.scp", std::vector<uint8_t>(300, 0x5A));
    r = Tool("analyse " + Q(tmp / "junk.scp"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a readable SCP-ECG examination"), std::string::npos) << r.err;
    r = Tool("analyse " + Q(tmp / "absent.hea") + " --json", tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open the header absent.hea"), std::string::npos) << r.err;
    // Fewer than 10 s after the start.
    r = Tool("analyse " + Q(dir / "ludb/data/2.hea") + " --start 2000 --json --wfdb-gain 1000", tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("\"analysed\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("fewer than 10 s of signal follow 2000 ms"), std::string::npos) << r.err;
    EXPECT_EQ(Tool("analyse " + Q(dir / "ludb/data/2.hea") + " --start x", tmp).status, 2);
}

// A long WFDB record is written window by window: the same rows as the
// record it repeats, nothing lost or doubled at the window edges.
TEST(FormatsEcgtool, CsvStreamsALongWfdbRecord)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    constexpr int kRepeats = 21;  // 105,000 frames of 12 signals: past one window
    auto dat = ReadBytes(dir / "ludb/data/2.dat");
    const std::size_t once = dat.size();
    for (int k = 1; k < kRepeats; ++k)
        dat.insert(dat.end(), dat.begin(), dat.begin() + std::ptrdiff_t(once));
    WriteBytes(tmp / "long.dat", dat);
    const auto hea = ReadBytes(dir / "ludb/data/2.hea");
    std::string h(hea.begin(), hea.end());
    h.replace(0, h.find('\n'), "long 12 500");
    for (std::size_t p = h.find("2.dat"); p != std::string::npos; p = h.find("2.dat", p))
        h.replace(p, 5, "long.dat");
    WriteBytes(tmp / "long.hea", std::vector<uint8_t>(h.begin(), h.end()));

    const ToolRun shortRun = Tool("csv " + Q(dir / "ludb/data/2.hea") + " --wfdb-gain 1000", tmp);
    ASSERT_EQ(shortRun.status, 0) << shortRun.err;
    const std::string rows = shortRun.out.substr(shortRun.out.find('\n') + 1);
    const ToolRun longRun = Tool("csv " + Q(tmp / "long.hea") + " --wfdb-gain 1000", tmp);
    ASSERT_EQ(longRun.status, 0) << longRun.err;
    std::string expected = shortRun.out.substr(0, shortRun.out.find('\n') + 1);
    for (int k = 0; k < kRepeats; ++k)
        expected += rows;
    EXPECT_TRUE(longRun.out == expected) << "rows differ; " << longRun.out.size() << " vs " << expected.size() << " bytes";

    const ToolRun info = Tool("info " + Q(tmp / "long.hea"), tmp);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("105000 samples per signal, 500 Hz, 210.0 s"), std::string::npos) << info.out;
}

// pdf takes every format analyse takes, and says why when it cannot make
// what was asked; a FIFO given as input is refused, never waited on.
TEST(FormatsEcgtool, PdfOfEveryFormatAndItsRefusals)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    ToolRun r = Tool("pdf " + Q(dir / "ludb/data/2.hea") + " " + Q(tmp / "w.pdf"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(std::filesystem::file_size(tmp / "w.pdf"), 1000u);
    EXPECT_EQ(r.err.find("does not match the file size"), std::string::npos) << r.err;

    // The report of a record whose gains do not fit cannot be made.
    r = Tool("pdf " + Q(dir / "ludb/data/2.hea") + " " + Q(tmp / "r.pdf") + " --report", tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no report: the header's per-channel gains do not fit"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(tmp / "r.pdf"));

    ASSERT_EQ(mkfifo((tmp / "in.scp").c_str(), 0600), 0);
    r = Tool("pdf " + Q(tmp / "in.scp") + " " + Q(tmp / "f.pdf"), tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;

    // A lead without a gain: the analysis refuses to interpret it.
    const auto hea = ReadBytes(dir / "ludb/data/2.hea");
    std::string h(hea.begin(), hea.end());
    h.replace(h.find("756(-3)/mV"), 10, "0(-3)/mV");
    WriteBytes(tmp / "2.hea", std::vector<uint8_t>(h.begin(), h.end()));
    std::filesystem::copy_file(dir / "ludb/data/2.dat", tmp / "2.dat");
    r = Tool("analyse " + Q(tmp / "2.hea"), tmp);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("lead i has no gain in the header"), std::string::npos) << r.err;
}

TEST(FormatsEcgtool, AnalysesScpAndHesAndReportsAFileWithoutAnalysis)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    // The example written again by our writer (through HES), which drops its
    // measurements and statements.
    ASSERT_EQ(Tool("convert " + Q(dir / "ecgtoolkit/Example.scp") + " " + Q(tmp / "ex.hes"), tmp).status, 0);
    ASSERT_EQ(Tool("convert " + Q(tmp / "ex.hes") + " " + Q(tmp / "bare.scp"), tmp).status, 0);
    ToolRun r = Tool("info " + Q(tmp / "bare.scp"), tmp);
    ASSERT_EQ(r.out.find("Statement"), std::string::npos) << r.out;

    const ToolRun scp = Tool("analyse " + Q(tmp / "bare.scp") + " --json", tmp);
    const ToolRun hes = Tool("analyse " + Q(tmp / "ex.hes") + " --json", tmp);
    ASSERT_EQ(scp.status, 0) << scp.err;
    ASSERT_EQ(hes.status, 0) << hes.err;
    EXPECT_NE(scp.out.find("\"format\":\"SCP-ECG\""), std::string::npos);
    EXPECT_NE(hes.out.find("\"format\":\"HES\""), std::string::npos);
    EXPECT_EQ(JsonInt(scp.out, "qrs_duration"), JsonInt(hes.out, "qrs_duration"));
    EXPECT_EQ(JsonInt(scp.out, "heart_rate"), JsonInt(hes.out, "heart_rate"));
    const auto first = scp.out.find("\"text\":\"");
    ASSERT_NE(first, std::string::npos) << scp.out;
    const std::string statement = scp.out.substr(first + 8, scp.out.find('"', first + 8) - first - 8);

    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    r = Tool("pdf " + Q(tmp / "bare.scp") + " " + Q(tmp / "report.pdf") + " --report", tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no report page"), std::string::npos) << r.err;
    ASSERT_EQ(std::system(("pdftotext -layout " + Q(tmp / "report.pdf") + " " + Q(tmp / "report.txt")).c_str()), 0);
    const auto t = ReadBytes(tmp / "report.txt");
    const std::string text(t.begin(), t.end());
    EXPECT_NE(text.find("Analysis and interpretation result"), std::string::npos) << text;
    EXPECT_NE(text.find(statement), std::string::npos) << statement << "\n" << text;
}

// Fibrillation: what was not measured reads null, never 0; the QT of the
// median beat is measured (the T end no longer falls on the QRS end).
TEST(FormatsEcgtool, FibrillationGivesNullForThePAndMeasuresTheQt)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    // LUDB records in atrial fibrillation, one of them low-voltage (88).
    for (const char* id : {"38", "88", "96", "110", "112", "173"}) {
        SCOPED_TRACE(id);
        const ToolRun r = Tool("analyse " + Q(dir / "ludb/data" / (std::string(id) + ".hea")) + " --json --wfdb-gain 1000", tmp);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.out.find("\"text\":\"Atrial fibrillation\""), std::string::npos) << r.out;
        for (const char* key : {"\"p_duration\":null", "\"pr\":null", "\"p_on\":null", "\"p_off\":null", "\"atrial_rate\":null"})
            EXPECT_NE(r.out.find(key), std::string::npos) << key;
        const int qt = JsonInt(r.out, "qt"), qrs = JsonInt(r.out, "qrs_duration");
        EXPECT_GT(qt, qrs + 150);
        EXPECT_LT(qt, 520);
        EXPECT_GT(JsonInt(r.out, "qtc"), qt);  // rates above 60/min
        EXPECT_GT(JsonInt(r.out, "t_off"), JsonInt(r.out, "qrs_off") + 150);
    }
}

// The public example: QRS 124 ms, a non-specific conduction delay (no left
// bundle branch block), with QS/Qr complexes in V2–V4 (Q 96–106 ms, −0.8 to
// −1.8 mV). A wide QRS that is not LBBB, pacing or pre-excitation keeps the
// Q-wave criteria.
TEST(FormatsEcgtool, WideQrsWithoutLbbbKeepsItsQWaves)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    const ToolRun r = Tool("analyse " + Q(dir / "ecgtoolkit/Example.scp") + " --json", tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(JsonInt(r.out, "qrs_duration"), 120);
    EXPECT_NE(r.out.find("\"acronym\":\"IVCD\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"acronym\":\"CLBBB\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"text\":\"Q waves anteroseptal, possible old anteroseptal infarction\""), std::string::npos)
        << r.out;
    for (const char* lead : {"V2", "V3", "V4"}) {
        const auto at = r.out.find(std::string("{\"lead\":\"") + lead + "\"");
        ASSERT_NE(at, std::string::npos) << lead;
        const std::string rec = r.out.substr(at, r.out.find('}', at) - at);
        EXPECT_GE(JsonInt(rec, "q_duration"), 90) << lead;
        EXPECT_LE(JsonInt(rec, "q_amplitude"), -700) << lead;
    }
}

TEST(FormatsEcgtool, AnalyseSaveWritesTheAnalysisIntoTheRecordingAsRecorded)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    // A folder of recordings analysed one by one, as an integrator runs it.
    for (const char* name : {"ecgtoolkit/Example.scp", "ecg-contec/0000050.ECG.scp"}) {
        SCOPED_TRACE(name);
        const auto recorded = ReadBytes(dir / name);
        const auto copy = tmp / "batch.scp";
        WriteBytes(copy, recorded);
        ToolRun r = Tool("analyse " + Q(copy) + " --save", tmp);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_NE(r.out.find("Saved: " + copy.string()), std::string::npos) << r.out;
        const auto saved = ReadBytes(copy);
        EXPECT_EQ(SectionsOutsideAnalysis(saved), SectionsOutsideAnalysis(recorded));
        scp::SectionTable b;
        std::string err;
        ASSERT_TRUE(scp::LocateSections(saved.data(), saved.size(), b, err, nullptr)) << err;
        EXPECT_TRUE(b.recordCrcOk);
        // The saved analysis is what `info` now lists.
        r = Tool("info " + Q(copy), tmp);
        EXPECT_NE(r.out.find("Statement 0:"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Lead measurements: 12 leads"), std::string::npos) << r.out;
    }
    // --out leaves the input alone; a record that is not SCP-ECG cannot take it.
    ToolRun r = Tool("analyse " + Q(dir / "ecgtoolkit/Example.scp") + " --json --out " + Q(tmp / "out.scp"), tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"saved\":\"" + (tmp / "out.scp").string() + "\""), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(tmp / "out.scp"));
    r = Tool("analyse " + Q(dir / "ludb/data/2.hea") + " --save --wfdb-gain 1000", tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("only an SCP-ECG file can take the analysis"), std::string::npos) << r.err;
    // A destination that cannot be written: the message says so and why.
    WriteBytes(tmp / "plain", std::vector<uint8_t>{'x'});
    r = Tool("analyse " + Q(dir / "ecgtoolkit/Example.scp") + " --out " + Q(tmp / "plain" / "out.scp"), tmp);
    EXPECT_EQ(r.status, 1);
    const std::string said = (tmp / "plain" / "out.scp").string() + ": the analysis was not saved: ";
    const auto at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_GT(r.err.find('\n', at), at + said.size()) << "a reason follows: " << r.err;
}

// info, csv, convert and analyse need no Qt: the program links none of it
// (nor D-Bus), and `pdf` runs in ecgtool-pdf beside it.
TEST(FormatsEcgtool, OnlyThePdfCommandLoadsQt)
{
    const std::string exe = (TestBinDir() / "ecgtool").string();
    TempDir tmp;
    const std::string libs = (tmp / "libs.txt").string();
    ASSERT_EQ(std::system(("LD_TRACE_LOADED_OBJECTS=1 '" + exe + "' >'" + libs + "'").c_str()), 0);
    const auto bytes = ReadBytes(libs);
    const std::string loaded(bytes.begin(), bytes.end());
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    for (const char* lib : {"libQt6", "libdbus"})
        EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << "\n" << loaded;

    REQUIRE_SHARED_DATA(dir);
    const ToolRun r = Tool("pdf " + Q(dir / "ecgtoolkit/Example.scp") + " " + Q(tmp / "out.pdf"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto pdf = ReadBytes(tmp / "out.pdf");
    ASSERT_GE(pdf.size(), 5u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    EXPECT_EQ(Tool("pdf " + Q(dir / "ecgtoolkit/Example.scp") + " " + Q(tmp / "x.pdf") + " --leads 7", tmp).status, 1);
}
