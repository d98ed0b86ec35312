// The WFDB record reader: header fields, both signal formats written here
// bit for bit, damaged and hostile records, and the public LUDB and QT
// database records.

#include "formats/wfdb.h"

#include "support/shared_data.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

void WriteText(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<uint8_t> Format16(const std::vector<int>& v)
{
    std::vector<uint8_t> b;
    for (int x : v) {
        b.push_back(uint8_t(x & 0xFF));
        b.push_back(uint8_t((x >> 8) & 0xFF));
    }
    return b;
}

// Pairs of 12-bit values in three bytes; an odd count ends with two bytes.
std::vector<uint8_t> Format212(const std::vector<int>& v)
{
    std::vector<uint8_t> b;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const int a = v[i] & 0xFFF;
        const int c = i + 1 < v.size() ? v[i + 1] & 0xFFF : 0;
        b.push_back(uint8_t(a & 0xFF));
        b.push_back(uint8_t(((a >> 8) & 0x0F) | ((c >> 4) & 0xF0)));
        if (i + 1 < v.size())
            b.push_back(uint8_t(c & 0xFF));
    }
    return b;
}

bool HasNote(const WfdbRecord& r, const std::string& part)
{
    for (const auto& n : r.notes)
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(FormatsWfdb, LeadNamesAndHeaderFields)
{
    for (auto [name, code] : std::vector<std::pair<std::string, int>>{
             {"I", 1}, {"ii", 2}, {"III", 61}, {"aVR", 62}, {"AVL", 63}, {"avf", 64}, {"V1", 3}, {"v6", 8}, {"MLII", 0},
             {"D3", 0}, {"", 0}})
        EXPECT_EQ(WfdbLeadCode(name), code) << name;

    WfdbHeader h;
    std::string error;
    ASSERT_TRUE(ParseWfdbHeader("# leading comment\r\nrec 3 360/1000 1200 10:00:00\r\n"
                                "rec.dat 212 400(12)/uV 11 1024 0 -5 0 lead I\n"
                                "rec.dat 212 0 11 7\n"
                                "other.dat 16+512 100/mV 16 0 0 0 0 V2\n"
                                "#<age>: 61\n#<sex>: F\n",
                                h, error))
        << error;
    EXPECT_EQ(h.recordName, "rec");
    EXPECT_DOUBLE_EQ(h.dSamplingFrequency, 360.0);
    EXPECT_EQ(h.nSamplesPerSignal, 1200);
    ASSERT_EQ(h.signals.size(), 3u);
    EXPECT_EQ(h.signals[0].nBaseline, 12); // the baseline in parentheses wins over the ADC zero
    EXPECT_EQ(h.signals[0].nAdcZero, 1024);
    EXPECT_DOUBLE_EQ(h.signals[0].dNanovoltsPerUnit, 1e3);
    EXPECT_EQ(h.signals[0].description, "lead I");
    EXPECT_TRUE(h.signals[0].bChecksumGiven);
    EXPECT_EQ(h.signals[1].nBaseline, 7); // no baseline: the ADC zero
    EXPECT_FALSE(h.signals[1].bGainGiven);
    EXPECT_DOUBLE_EQ(h.signals[1].dGain, 200.0);
    EXPECT_EQ(h.signals[2].nByteOffset, 512);
    EXPECT_EQ(h.signals[2].nLeadCode, 4);
    EXPECT_EQ(h.comments.size(), 3u);

    // Records the reader must refuse, with the reason it gives.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "no record line"},
        {"rec/2 2 500\n", "multi-segment"},
        {"rec x 500\n", "number of signals"},
        {"rec 0 500\n", "no signals"},
        {"rec 2 500\nrec.dat 16\n", "announces 2 signals but describes 1"},
        {"rec 1 -5\nrec.dat 16\n", "sampling frequency"},
        {"rec 1 500\nrec.dat 311 200\n", "format 311 is not supported"},
        {"rec 1 500\nrec.dat 16x2 200\n", "several samples per frame"},
        {"rec 1 500\nrec.dat 16 12a(3)/mV\n", "bad gain field"},
        {"rec 1 500\nrec.dat 16 200(3/mV\n", "bad gain field"},
        {"rec 1 500 -3\nrec.dat 16\n", "number of samples"},
    };
    for (const auto& [text, why] : bad) {
        error.clear();
        EXPECT_FALSE(ParseWfdbHeader(text, h, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }
}

TEST(FormatsWfdb, DecodesBothFormatsInUnitsOfTheCaller)
{
    TempDir dir;
    // Three signals interleaved in one format-212 file (the pairs then run
    // across frames) and one format-16 file with a byte offset.
    const std::vector<int> a = {0, 2047, -2047, 100, -1};
    const std::vector<int> b = {5, -5, 1000, -1000, 7};
    const std::vector<int> c = {-2048, 1, 2, 3, 4}; // the first one is marked invalid
    std::vector<int> mixed;
    for (std::size_t i = 0; i < a.size(); ++i)
        mixed.insert(mixed.end(), {a[i], b[i], c[i]});
    WriteBytes(dir / "r.dat", Format212(mixed));
    std::vector<uint8_t> v16(4, 0xEE);
    const std::vector<int> d = {-32767, 32767, 0, 1200, -1200};
    const auto body = Format16(d);
    v16.insert(v16.end(), body.begin(), body.end());
    WriteBytes(dir / "v.dat", v16);
    int sumA = 0;
    for (int x : a)
        sumA += x;
    WriteText(dir / "r.hea", "r 4 500 5\n"
                             "r.dat 212 200/mV 12 0 0 " + std::to_string(sumA) + " 0 I\n"
                             "r.dat 212 100(5)/mV 12 0 0 0 0 II\n"
                             "r.dat 212 200/mV 12 0 0 0 0 V1\n"
                             "v.dat 16+4 1000/mV 16 0 0 0 0 V2\n");
    WfdbRecord r;
    std::string error;
    WfdbReadOptions o;
    o.nAmplitudeUnit = 1000; // 1 µV per count
    ASSERT_TRUE(ReadWfdbRecord(dir / "r.hea", r, error, o)) << error;
    ASSERT_EQ(r.nFrames, 5);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.samples[0][i], int16_t(std::lround(a[i] * 5.0))) << i;           // 200 counts per mV
        EXPECT_EQ(r.samples[1][i], int16_t(std::lround((b[i] - 5) * 10.0))) << i;    // baseline 5, 100 per mV
        EXPECT_EQ(r.samples[3][i], int16_t(std::lround(d[i] * 1.0))) << i;           // 1000 per mV
    }
    EXPECT_EQ(r.samples[2][0], 0); // invalid sample read as the baseline
    EXPECT_TRUE(HasNote(r, "marked invalid"));
    EXPECT_FALSE(HasNote(r, "signal 1 (I) does not match"));
    EXPECT_TRUE(HasNote(r, "signal 2 (II) does not match"));
    // Values beyond the unit's range are clipped and said so.
    o.nAmplitudeUnit = 100;
    ASSERT_TRUE(ReadWfdbRecord(dir / "r.hea", r, error, o)) << error;
    EXPECT_EQ(r.samples[3][1], 32767);
    EXPECT_TRUE(HasNote(r, "clipped"));
    // A window that starts inside a 212 pair (frame 1 is value 3) and one
    // that runs past the end.
    o.nAmplitudeUnit = 1000;
    o.nFirstFrame = 1;
    o.nMaxFrames = 3;
    ASSERT_TRUE(ReadWfdbRecord(dir / "r.hea", r, error, o)) << error;
    ASSERT_EQ(r.nFrames, 3);
    EXPECT_EQ(r.nFirstFrame, 1);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.samples[0][i], int16_t(std::lround(a[i + 1] * 5.0))) << i;
        EXPECT_EQ(r.samples[2][i], int16_t(std::lround(c[i + 1] * 5.0))) << i;
        EXPECT_EQ(r.samples[3][i], int16_t(d[i + 1])) << i;
    }
    o.nFirstFrame = 4;
    o.nMaxFrames = 100;
    ASSERT_TRUE(ReadWfdbRecord(dir / "r.hea", r, error, o)) << error;
    EXPECT_EQ(r.nFrames, 1);
    EXPECT_FALSE(HasNote(r, "holds"));
    o.nFirstFrame = 5;
    EXPECT_FALSE(ReadWfdbRecord(dir / "r.hea", r, error, o));
    EXPECT_NE(error.find("ends before sample 5"), std::string::npos) << error;
    // The 212 file read through its record name and its .dat name alike.
    ASSERT_TRUE(ReadWfdbRecord(dir / "r", r, error)) << error;
    ASSERT_TRUE(ReadWfdbRecord(dir / "r.dat", r, error)) << error;
    EXPECT_TRUE(IsWfdbRecordPath(dir / "r"));
    EXPECT_FALSE(IsWfdbRecordPath(dir / "absent"));
}

TEST(FormatsWfdb, DamagedAndHostileRecords)
{
    TempDir dir;
    std::vector<int> v(2 * 100);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = int(i % 50) - 25;
    auto bytes = Format16(v);
    bytes.resize(bytes.size() - 41); // cut inside a frame
    WriteBytes(dir / "s.dat", bytes);
    WriteText(dir / "s.hea", "s 2 500 100\ns.dat 16 200/mV 16 0 0 1234 0 I\ns.dat 16 200/mV 16 0 0 0 0 II\n");
    WfdbRecord r;
    std::string error;
    ASSERT_TRUE(ReadWfdbRecord(dir / "s.hea", r, error)) << error;
    EXPECT_EQ(r.nFrames, 89); // the whole frames the file still holds
    EXPECT_TRUE(HasNote(r, "holds 89 of the 100 samples"));

    WriteBytes(dir / "s.dat", Format16(v));
    ASSERT_TRUE(ReadWfdbRecord(dir / "s.hea", r, error)) << error;
    EXPECT_EQ(r.nFrames, 100);
    EXPECT_TRUE(HasNote(r, "checksum of signal 1 (I) does not match"));

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"s 1 500\n../s.dat 16 200 16 0 0 0 0 I\n", "not a plain file name"},
        {"s 1 500\n/etc/passwd 16 200 16 0 0 0 0 I\n", "not a plain file name"},
        {"s 1 500\nabsent.dat 16 200 16 0 0 0 0 I\n", "cannot open the signal file absent.dat"},
        {"s 2 500\ns.dat 16 200\ns.dat 212 200\n", "differ in format"},
        {"s 1 500\ns.dat 16+999999 200\n", "shorter than its byte offset"},
        {"s 1 500\nempty.dat 16 200\n", "no samples"},
    };
    WriteBytes(dir / "empty.dat", {1});
    for (const auto& [text, why] : refused) {
        WriteText(dir / "h.hea", text);
        error.clear();
        EXPECT_FALSE(ReadWfdbRecord(dir / "h.hea", r, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }
    error.clear();
    EXPECT_FALSE(ReadWfdbRecord(dir / "none.hea", r, error));
    EXPECT_NE(error.find("cannot open the header"), std::string::npos) << error;
    // Random bytes as a header: refused or read, never a crash.
    std::vector<uint8_t> junk(4096);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t((i * 7919 + 13) % 251);
    WriteBytes(dir / "j.hea", junk);
    ReadWfdbRecord(dir / "j.hea", r, error);
}

// Calibrations that overflow, special files in place of a signal file, and
// records larger than one read holds: each refused with its reason, at once
// and without allocating for what the file does not hold.
TEST(FormatsWfdb, LimitsOverflowAndSpecialFiles)
{
    TempDir dir;
    WriteBytes(dir / "s.dat", Format16(std::vector<int>(200, 5)));
    ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.dat");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"s 1 500\ns.dat 16 200(2147483600)/mV 16 0 0 0 0 I\n", "baseline 2147483600"},
        {"s 1 500\ns.dat 16 200/mV 16 -2147483640 0 0 0 I\n", "ADC zero -2147483640"},
        {"s 1 500\ns.dat 16 200(-16777217)/mV 16 0 0 0 0 I\n", "outside +/-16777216"},
        {"s 1 500\nfifo.dat 16 200 16 0 0 0 0 I\n", "fifo.dat is not a regular file"},
        {"s 1 500\nfolder.dat 16 200 16 0 0 0 0 I\n", "folder.dat is not a regular file"},
    };
    WfdbRecord r;
    WfdbHeader header0;
    std::string error;
    for (const auto& [text, why] : refused) {
        WriteText(dir / "h.hea", text);
        error.clear();
        EXPECT_FALSE(ReadWfdbRecord(dir / "h.hea", r, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << " -> " << error;
    }
    // A baseline just inside the bound reads, without overflow.
    WriteText(dir / "h.hea", "s 1 500\ns.dat 16 200(-16777216)/mV 16 0 0 0 0 I\n");
    EXPECT_TRUE(ReadWfdbRecord(dir / "h.hea", r, error)) << error;

    // A line of blanks other than space and tab is no record line (found
    // by the fuzzer: it was read as one without tokens).
    EXPECT_FALSE(ParseWfdbHeader("\v\n", header0, error));
    EXPECT_EQ(error, "no record line");

    // A FIFO as the header is refused too, never waited on.
    ASSERT_EQ(mkfifo((dir / "f.hea").c_str(), 0600), 0);
    error.clear();
    EXPECT_FALSE(ReadWfdbRecord(dir / "f.hea", r, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    // 1 GiB of 12 signals (a sparse file): counted from its size, refused
    // whole, read in a window.
    const std::filesystem::path big = dir / "big.dat";
    { std::ofstream(big, std::ios::binary); }
    std::filesystem::resize_file(big, uint64_t(1) << 30);
    std::string hea = "big 12 500\n";
    for (const char* lead : {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"})
        hea += std::string("big.dat 16 1000/mV 16 0 0 0 0 ") + lead + "\n";
    WriteText(dir / "big.hea", hea);
    WfdbHeader header;
    ASSERT_TRUE(ReadWfdbHeader(dir / "big.hea", header, error)) << error;
    int64_t frames = 0;
    ASSERT_TRUE(CountWfdbFrames(dir / "big.hea", header, frames, error)) << error;
    EXPECT_EQ(frames, (int64_t(1) << 30) / 24);
    error.clear();
    EXPECT_FALSE(ReadWfdbRecord(dir / "big.hea", r, error));
    EXPECT_NE(error.find("the most one read takes"), std::string::npos) << error;
    WfdbReadOptions window;
    window.nFirstFrame = frames - 100;
    window.nMaxFrames = 5000;
    ASSERT_TRUE(ReadWfdbRecord(dir / "big.hea", r, error, window)) << error;
    EXPECT_EQ(r.nFrames, 100);
}

TEST(FormatsWfdb, LeadGroupDerivesMissingLimbLeads)
{
    TempDir dir;
    // II and III recorded: I is derived from them, the augmented leads from I and II.
    std::vector<int> v;
    for (int i = 0; i < 10; ++i)
        v.insert(v.end(), {100 * i, 40 * i, 7 * i});
    WriteBytes(dir / "t.dat", Format16(v));
    WriteText(dir / "t.hea", "t 3 250 10\nt.dat 16 1000/mV 16 0 0 0 0 II\nt.dat 16 1000/mV 16 0 0 0 0 III\n"
                             "t.dat 16 1000/mV 16 0 0 0 0 v5\n#Age: 44  Sex: F\n");
    WfdbRecord r;
    std::string error;
    ASSERT_TRUE(ReadWfdbRecord(dir / "t.hea", r, error)) << error;
    EXPECT_EQ(r.AgeYears(), 44);
    EXPECT_EQ(r.Sex(), 2);
    sig_lead_group g;
    ExamData e;
    ecg_scp_data rec;
    std::vector<std::string> missing;
    ASSERT_TRUE(WfdbToLeadGroup(r, g, e, rec, error, WfdbLimbLeads::Recorded, &missing)) << error;
    EXPECT_EQ(e.nSamplingRate, 250);
    EXPECT_EQ(e.nSampleInterval, 4000);
    EXPECT_EQ(e.nSamples, 10);
    EXPECT_EQ(e.nExamLength, 40);
    EXPECT_EQ(e.nAmplitudeUnit, 1000);
    EXPECT_EQ(rec.nSex, 2);
    EXPECT_GT(rec.BirthYear(), 1900);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g.pLeads[1]->pSamples[i], 100 * i);     // II
        EXPECT_EQ(g.pLeads[0]->pSamples[i], 60 * i);  // I = II - III
        EXPECT_EQ(g.pLeads[8]->pSamples[i], 40 * i);  // III as recorded
        EXPECT_EQ(g.pLeads[9]->pSamples[i], -80 * i); // aVR = -(I + II) / 2
        EXPECT_EQ(g.pLeads[6]->pSamples[i], 7 * i);   // V5
        EXPECT_EQ(g.pLeads[2]->pSamples[i], 0);           // V1 absent: flat
    }
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "V1"), 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "I (derived from II and III)"), 1);

    // Without I and II there is nothing to derive from.
    WriteText(dir / "t.hea", "t 3 250 10\nt.dat 16 1000 16 0 0 0 0 V1\nt.dat 16 1000 16 0 0 0 0 III\n"
                             "t.dat 16 1000 16 0 0 0 0 V2\n");
    ASSERT_TRUE(ReadWfdbRecord(dir / "t.hea", r, error)) << error;
    EXPECT_FALSE(WfdbToLeadGroup(r, g, e, rec, error));
    EXPECT_NE(error.find("no leads I and II (it holds V1, III, V2)"), std::string::npos) << error;
}

TEST(FormatsWfdb, PublicRecords)
{
    REQUIRE_SHARED_DATA(dir);
    // LUDB: format 16, twelve leads, per-channel gain and baseline.
    WfdbRecord r;
    std::string error;
    ASSERT_TRUE(ReadWfdbRecord(dir / "ludb/data/1.hea", r, error)) << error;
    ASSERT_EQ(r.samples.size(), 12u);
    EXPECT_EQ(r.nFrames, 5000);
    EXPECT_EQ(r.AgeYears(), 51);
    EXPECT_EQ(r.Sex(), 2);
    EXPECT_FALSE(HasNote(r, "checksum")); // every signal's checksum holds
    const auto raw = ReadBytes(dir / "ludb/data/1.dat");
    ASSERT_EQ(raw.size(), 5000u * 12 * 2);
    auto count = [&](std::size_t frame, std::size_t sig) {
        const std::size_t at = (frame * 12 + sig) * 2;
        return int(int16_t(uint16_t(raw[at] | (raw[at + 1] << 8))));
    };
    // Lead I: 1716(6)/mV; V6: 1457(1)/mV; at 1 µV per count.
    for (std::size_t f : {0u, 1234u, 4999u}) {
        EXPECT_EQ(r.samples[0][f], int16_t(std::lround((count(f, 0) - 6) * 1000.0 / 1716))) << f;
        EXPECT_EQ(r.samples[11][f], int16_t(std::lround((count(f, 11) - 1) * 1000.0 / 1457))) << f;
    }
    // Its gains break III = II - I, which its counts keep: said, not mended.
    EXPECT_TRUE(HasNote(r, "the per-channel gains do not fit the recording; they are applied as written"));
    sig_lead_group g;
    ExamData e;
    ecg_scp_data rec;
    ASSERT_TRUE(WfdbToLeadGroup(r, g, e, rec, error, WfdbLimbLeads::Derived)) << error;
    EXPECT_EQ(e.nSamplingRate, 500);
    EXPECT_EQ(e.nExamLength, 10000);
    for (int i : {0, 777, 4999})
        EXPECT_EQ(g.pLeads[8]->pSamples[i], g.pLeads[1]->pSamples[i] - g.pLeads[0]->pSamples[i]);
    // One gain for every signal on request: the law holds again.
    WfdbReadOptions o;
    o.dGainOverride = 1000;
    ASSERT_TRUE(ReadWfdbRecord(dir / "ludb/data/1.hea", r, error, o)) << error;
    EXPECT_FALSE(HasNote(r, "do not fit"));
    EXPECT_TRUE(HasNote(r, "1000 counts per mV in place of the header's gains"));

    // QT database: format 212, two leads at 250 Hz, neither I nor II.
    ASSERT_TRUE(ReadWfdbRecord(dir / "qtdb-subset/sele0121.hea", r, error)) << error;
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.nFrames, 225000);
    EXPECT_DOUBLE_EQ(r.header.dSamplingFrequency, 250.0);
    EXPECT_EQ(r.header.signals[0].description, "V4");
    EXPECT_FALSE(HasNote(r, "checksum"));
    EXPECT_EQ(r.AgeYears(), 51);
    EXPECT_EQ(r.Sex(), 1);
    EXPECT_FALSE(WfdbToLeadGroup(r, g, e, rec, error));
    EXPECT_NE(error.find("no leads I and II"), std::string::npos);
}
