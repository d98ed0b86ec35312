// The reader on files assembled here section by section: codings other
// producers use (tables of their own, differences, reference-beat
// subtraction, bimodal compression, protocol versions) and the rules of the
// record (lead codes, record length, patient and date tags).

#include "formats/scp_reader.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

constexpr uint8_t kEightLeads[] = {1, 2, 3, 4, 5, 6, 7, 8};

// A smooth test signal per lead, in counts.
std::vector<int32_t> Wave(int lead, int n)
{
    std::vector<int32_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = int32_t(std::lround(400 * std::sin(i * 0.02 * (lead + 1)) + 50 * lead));
    return v;
}

struct Reader {
    sig_lead_group group;
    ecg_scp_data rec;
    ExamData exam;
    std::unique_ptr<CEcgScpData> r;
    Reader()
    {
        group.CreateLeads(12, 20000);
        r = std::make_unique<CEcgScpData>(&group);
    }
    int Read(const std::vector<uint8_t>& bytes) { return r->ReadScpBuffer(bytes.data(), bytes.size(), &exam, &rec); }
    std::vector<int32_t> Lead(int slot, int n) const
    {
        return {group.pLeads[std::size_t(slot)]->pSamples, group.pLeads[std::size_t(slot)]->pSamples + n};
    }
};

ScpBuilder PlainEightLeads(int n, std::vector<std::vector<int32_t>>* waves = nullptr)
{
    ScpBuilder b;
    b.bodies[1] = {0, 4, 0, 'D', 'o', 'e', 0, 255, 0, 0};
    b.bodies[3] = Section3({std::begin(kEightLeads), std::end(kEightLeads)}, uint32_t(n));
    std::vector<std::vector<uint8_t>> leads;
    for (int k = 0; k < 8; ++k) {
        auto w = Wave(k, n);
        leads.push_back(Raw16(w));
        if (waves)
            waves->push_back(w);
    }
    b.bodies[6] = SignalSection(1000, 2000, 0, 0, leads);
    return b;
}

std::vector<HuffmanCode> SmallTable()
{
    // "00" 0, "01" +1, "10" -1, "11" and a 16-bit value.
    auto code = [](int prefix, int total, uint32_t bitsFirstFirst, int16_t value) {
        HuffmanCode c;
        c.nPrefixBits = uint8_t(prefix);
        c.nTotalBits = uint8_t(total);
        c.nMode = 1;
        c.nBaseValue = value;
        for (int i = 0; i < prefix; ++i)
            if ((bitsFirstFirst >> (prefix - 1 - i)) & 1u)
                c.nBaseCode |= 1u << i;
        return c;
    };
    return {code(2, 2, 0b00, 0), code(2, 2, 0b01, 1), code(2, 2, 0b10, -1), code(2, 18, 0b11, 0)};
}

} // namespace

TEST(FormatsScpReader, CodingsOfOtherProducersDecodeToTheSamples)
{
    const int n = 1200;
    struct Case {
        const char* name;
        bool ownTable;
        int diff;
        uint8_t version;
    } cases[] = {
        {"default table, 1st differences, v1.3", false, 1, 13},
        {"default table, 2nd differences, v3.0", false, 2, 30},
        {"table of the file, 2nd differences, v2.0", true, 2, 20},
        {"table of the file, no differences, v2.2", true, 0, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = c.ownTable ? SmallTable() : HuffmanTableSet::Default().Table(0);
        ScpBuilder b;
        b.version = c.version;
        b.bodies[2] = c.ownTable ? Section2({table}) : std::vector<uint8_t>{0x1F, 0x4E}; // 19999: default
        b.bodies[3] = Section3({1, 2, 3, 4, 5, 6, 7, 8, 61, 62, 63, 64}, n);
        std::vector<std::vector<uint8_t>> leads;
        std::vector<std::vector<int32_t>> waves;
        for (int k = 0; k < 12; ++k) {
            waves.push_back(Wave(k, n));
            leads.push_back(HuffmanEncode(table, Differences(waves.back(), c.diff)));
            ASSERT_FALSE(leads.back().empty());
        }
        b.bodies[6] = SignalSection(2500, 2000, c.diff, 0, leads);
        Reader r;
        ASSERT_EQ(r.Read(b.Build()), 1) << r.r->LastRead().error;
        EXPECT_TRUE(r.r->HuffmanCoded());
        EXPECT_EQ(r.exam.nSamples, n);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(r.Lead(k, n), waves[std::size_t(k)]) << "lead " << k;
    }
}

TEST(FormatsScpReader, TableSwitchCodesChangeTheTable)
{
    // Table 1: "0" 7, "1" switch to table 2. Table 2: "0" -3, "1" switch to 1.
    HuffmanCode a{1, 1, 1, 7, 0}, toB{1, 1, 0, 2, 1}, b{1, 1, 1, -3, 0}, toA{1, 1, 0, 1, 1};
    HuffmanTableSet set;
    ASSERT_TRUE(set.Build({{a, toB}, {b, toA}}));
    // bits 0 1 0 0 1 0 -> 7, switch, -3, -3, switch, 7
    const uint8_t bits[] = {0b01001000};
    int32_t out[8];
    const std::size_t got = set.Decode(bits, 1, out, 4);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{7, -3, -3, 7}));
    // Ambiguous prefixes and switches that consume nothing are refused.
    HuffmanCode dup = a;
    EXPECT_FALSE(set.Build({{a, dup}}));
    HuffmanCode emptySwitch{0, 0, 0, 1, 0};
    EXPECT_FALSE(set.Build({{emptySwitch}}));
}

TEST(FormatsScpReader, ReferenceBeatIsAddedBackInItsZonesAndBimodalDataExpanded)
{
    const int n = 2000, nb = 200, fid = 101; // reference beat of 200 samples, fiducial at its sample 101
    const std::vector<uint32_t> qrsAt = {400, 900, 1500}; // 1-based fiducials of type-0 beats
    std::vector<std::vector<int32_t>> ref, full;
    for (int k = 0; k < 8; ++k) {
        std::vector<int32_t> beat(nb);
        for (int i = 0; i < nb; ++i)
            beat[std::size_t(i)] = int32_t(std::lround((k + 1) * 300 * std::exp(-std::pow((i - fid + 1) / 12.0, 2))));
        ref.push_back(beat);
    }
    std::vector<uint8_t> s4;
    ScpBuilder::Put16(s4, nb * 2); // beat length in ms at 500 Hz
    ScpBuilder::Put16(s4, fid);
    ScpBuilder::Put16(s4, int(qrsAt.size()));
    for (uint32_t f : qrsAt) {
        ScpBuilder::Put16(s4, 0);
        ScpBuilder::Put32(s4, f - 60);
        ScpBuilder::Put32(s4, f);
        ScpBuilder::Put32(s4, f + 60);
    }
    for (uint32_t f : qrsAt) {
        ScpBuilder::Put32(s4, f - 40);
        ScpBuilder::Put32(s4, f + 40);
    }
    for (bool bimodal : {false, true}) {
        SCOPED_TRACE(bimodal ? "bimodal, factor 2" : "reference beat only");
        std::vector<std::vector<uint8_t>> leads5, leads6;
        full.clear();
        for (int k = 0; k < 8; ++k) {
            // A slow baseline (kept linear so the expansion can restore it) plus the beats.
            std::vector<int32_t> x(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                x[std::size_t(i)] = 2 * i / 10 - 100 + 10 * k;
            std::vector<int32_t> residual = x;
            for (uint32_t f : qrsAt)
                for (int64_t s = f - 60; s <= int64_t(f) + 60; ++s) {
                    x[std::size_t(s - 1)] += ref[std::size_t(k)][std::size_t(s - f + fid - 1)];
                }
            full.push_back(x);
            std::vector<int32_t> stored;
            auto inZone = [&](int i) {
                for (uint32_t f : qrsAt)
                    if (i + 1 >= int(f) - 40 && i + 1 <= int(f) + 40)
                        return true;
                return false;
            };
            for (int i = 0; i < n;) {
                if (bimodal && !inZone(i)) {
                    int end = i;
                    while (end < n && end - i < 2 && !inZone(end))
                        ++end;
                    int32_t sum = 0;
                    for (int j = i; j < end; ++j)
                        sum += residual[std::size_t(j)];
                    stored.push_back(sum / (end - i));
                    i = end;
                } else {
                    stored.push_back(residual[std::size_t(i)]);
                    ++i;
                }
            }
            leads6.push_back(Raw16(stored));
            leads5.push_back(Raw16(ref[std::size_t(k)]));
        }
        ScpBuilder b;
        b.bodies[3] = Section3({std::begin(kEightLeads), std::end(kEightLeads)}, n, 0x05); // subtraction used
        b.bodies[4] = s4;
        b.bodies[5] = SignalSection(1000, 2000, 0, 0, leads5);
        b.bodies[6] = SignalSection(1000, bimodal ? 4000 : 2000, 0, bimodal ? 1 : 0, leads6);
        Reader r;
        ASSERT_EQ(r.Read(b.Build()), 1) << r.r->LastRead().error;
        EXPECT_TRUE(r.r->LastRead().bRefBeatAdded);
        EXPECT_EQ(r.exam.nSampleInterval, 2000);
        EXPECT_EQ(r.rec.nRefSamplesPerLead, nb);
        int worst = 0;
        for (int k = 0; k < 8; ++k) {
            const auto got = r.Lead(k, n);
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(got[std::size_t(i)] - full[std::size_t(k)][std::size_t(i)]));
        }
        EXPECT_LE(worst, bimodal ? 2 : 0);
        // The reference beats are the reader's, derived leads included.
        const sig_lead_group& beats = r.r->RefBeats().group;
        EXPECT_EQ(r.rec.pRefBeats, &beats);
        EXPECT_EQ(beats.pLeads[1]->pSamples[fid - 1], ref[1][fid - 1]);
        EXPECT_EQ(beats.pLeads[8]->pSamples[fid - 1], ref[1][fid - 1] - ref[0][fid - 1]);
    }
}

TEST(FormatsScpReader, RecordLengthLeadCodesAndLeadCountRules)
{
    std::vector<std::vector<int32_t>> waves;
    const auto file = PlainEightLeads(500, &waves).Build();
    {
        // Up to 255 bytes may follow the record; 256 are too many.
        auto padded = file;
        padded.resize(file.size() + 255, 0);
        Reader r;
        EXPECT_EQ(r.Read(padded), 1);
        padded.push_back(0);
        EXPECT_EQ(r.Read(padded), 0);
        EXPECT_EQ(r.exam.nSamples, 0);
        auto cut = file;
        cut.pop_back();
        EXPECT_EQ(r.Read(cut), 0);
    }
    {
        // Eight leads give the four limb leads derived from I and II.
        Reader r;
        ASSERT_EQ(r.Read(file), 1);
        EXPECT_EQ(r.group.nLeads, 8);
        for (int i = 0; i < 500; ++i) {
            const int a = waves[0][std::size_t(i)], b = waves[1][std::size_t(i)];
            ASSERT_EQ(r.group.pLeads[8]->pSamples[i], b - a);
            ASSERT_EQ(r.group.pLeads[9]->pSamples[i], -(a + b) / 2);
            ASSERT_EQ(r.group.pLeads[10]->pSamples[i], a - b / 2);
            ASSERT_EQ(r.group.pLeads[11]->pSamples[i], b - a / 2);
        }
        EXPECT_STREQ(r.group.pLeads[11]->szName, "aVF");
        EXPECT_STREQ(r.group.pLeads[2]->szName, "V1");
        EXPECT_STREQ(r.rec.szLastName, "Doe");
    }
    {
        // Lead code 9 is not one of ours; a 3-lead record is not read either.
        auto b = PlainEightLeads(500);
        b.bodies[3] = Section3({1, 2, 9, 4, 5, 6, 7, 8}, 500);
        Reader r;
        EXPECT_EQ(r.Read(b.Build()), 0);
        b.bodies[3] = Section3({1, 2, 3}, 500);
        EXPECT_EQ(r.Read(b.Build()), 0);
        EXPECT_NE(r.r->LastRead().error.find("8 or 12"), std::string::npos);
        // Difference mode 3 is unknown: coded data cannot be read, uncoded
        // samples are taken as stored.
        b = PlainEightLeads(500);
        b.bodies[6][4] = 3;
        EXPECT_EQ(r.Read(b.Build()), 1);
        b.bodies[2] = {0x1F, 0x4E};
        EXPECT_EQ(r.Read(b.Build()), 0);
        EXPECT_NE(r.r->LastRead().error.find("difference mode 3"), std::string::npos);
    }
}

TEST(FormatsScpReader, PatientAndDateTags)
{
    auto tag = [](std::vector<uint8_t>& s, int t, std::vector<uint8_t> v) {
        s.push_back(uint8_t(t));
        ScpBuilder::Put16(s, int(v.size()));
        s.insert(s.end(), v.begin(), v.end());
    };
    std::vector<uint8_t> s1;
    tag(s1, 0, {'K', 'o', 'w', 'a', 'l', 's', 'k', 'a', 0});
    tag(s1, 2, std::vector<uint8_t>(80, 'x')); // longer than the field: cut to 49
    tag(s1, 5, {0xC6, 0x07, 3, 9});            // 1990-03-09
    tag(s1, 6, {170, 0, 1});
    tag(s1, 7, {65, 0, 1});
    tag(s1, 8, {2});
    tag(s1, 25, {0xDA, 0x07, 6, 15});          // 2010-06-15
    tag(s1, 26, {13, 45, 30});
    tag(s1, 27, {5, 0});
    tag(s1, 28, {150, 0});
    tag(s1, 29, {3});
    tag(s1, 255, {});
    auto b = PlainEightLeads(100);
    b.bodies[1] = s1;
    const auto file = b.Build();

    Reader fresh;
    fresh.exam.nExamID = -1;
    ASSERT_EQ(fresh.Read(file), 1);
    EXPECT_STREQ(fresh.rec.szLastName, "Kowalska");
    EXPECT_EQ(std::string(fresh.rec.szPatientID), std::string(49, 'x'));
    EXPECT_EQ(fresh.rec.BirthYear(), 1990);
    EXPECT_EQ(fresh.rec.birthDate[2], 3);
    EXPECT_EQ(fresh.rec.HeightValue(), 170);
    EXPECT_EQ(fresh.rec.WeightValue(), 65);
    EXPECT_EQ(fresh.rec.nSex, 2);
    EXPECT_EQ(fresh.exam.examDate, (ARBaseDate{2010, 6, 15}));
    EXPECT_EQ(fresh.exam.examTime, (ARBaseTime{13, 45, 30}));
    EXPECT_EQ(fresh.exam.nHighPassFilter, 5);
    EXPECT_EQ(fresh.exam.nLowPassFilter, 150);
    EXPECT_EQ(fresh.exam.nMainsFilter, 50); // bit map 3: bit 1 wins

    // A stored examination keeps its own date and time.
    Reader stored;
    stored.exam.nExamID = 5;
    stored.exam.nPatientID = 2;
    stored.exam.examDate = {2012, 1, 2};
    stored.exam.examTime = {8, 0, 0};
    ASSERT_EQ(stored.Read(file), 1);
    EXPECT_EQ(stored.exam.examDate, (ARBaseDate{2012, 1, 2}));
    EXPECT_EQ(stored.exam.examTime, (ARBaseTime{8, 0, 0}));

    // A first tag of length 0 ends the tags but not the reading.
    b.bodies[1] = {0, 0, 0, 1, 4, 0, 'A', 'n', 'n', 0};
    Reader empty;
    ASSERT_EQ(empty.Read(b.Build()), 1);
    EXPECT_STREQ(empty.rec.szLastName, "");
    EXPECT_STREQ(empty.rec.szFirstName, "");
}

TEST(FormatsScpReader, MeasurementSentinelsAndStatements)
{
    auto b = PlainEightLeads(100);
    std::vector<uint8_t> s10;
    ScpBuilder::Put16(s10, 2);
    ScpBuilder::Put16(s10, 0);
    for (int code : {1, 62}) {
        ScpBuilder::Put16(s10, code);
        ScpBuilder::Put16(s10, 8);
        for (int v : {120, 29998, 29999, -45})
            ScpBuilder::Put16(s10, v);
    }
    b.bodies[10] = s10;
    std::vector<uint8_t> s8 = {0, 0xE7, 0x07, 5, 6, 7, 8, 9, 2};
    for (const char* t : {"Sinus rhythm", "Normal ECG"}) {
        s8.push_back(uint8_t(s8[8] == 2 && t[0] == 'S' ? 0 : 1));
        ScpBuilder::Put16(s8, int(std::strlen(t) + 1));
        s8.insert(s8.end(), t, t + std::strlen(t) + 1);
    }
    b.bodies[8] = s8;
    Reader r;
    ASSERT_EQ(r.Read(b.Build()), 1);
    ASSERT_EQ(r.rec.leadMeas.nLeads, 2);
    const measurement_field& f = r.rec.leadMeas.fields[1];
    EXPECT_EQ(f.nLeadID, 62);
    EXPECT_STREQ(f.szName, "aVR");
    EXPECT_EQ(f.nMeasLen, 8);
    EXPECT_EQ(std::vector<int16_t>(f.values, f.values + 5), (std::vector<int16_t>{120, 19999, 19999, -45, 19999}));
    ASSERT_EQ(r.rec.diagnosis.nStatements, 2);
    EXPECT_EQ(r.rec.diagnosis.statements[0].Text(), "Sinus rhythm");
    EXPECT_EQ(r.rec.diagnosis.statements[1].nTextLen, 10);
    EXPECT_EQ(r.rec.diagnosis.nYear, 2023);
}

namespace {

// A read never writes: not in the working folder, not through a symlink
// placed there.
TEST(FormatsScpReader, ReadingWritesNothing)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scp-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "scp_parts");
    const std::filesystem::path victim = dir / "victim.txt";
    {
        std::ofstream(victim) << "keep";
    }
    std::filesystem::create_symlink(victim, dir / "scp_parts" / "section0.dat");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Reader r;
    const int result = r.Read(PlainEightLeads(500).Build());
    std::filesystem::current_path(before);
    EXPECT_EQ(result, 1);
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(std::filesystem::file_size(victim), 4u);
    std::filesystem::remove_all(dir);
}

} // namespace
