// HES files: the header, the analysis input, and long recordings read a
// window at a time through the display filters.

#include "core/text.h"
#include "formats/hes_file.h"
#include "formats/signal_helpers.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::string Text(const uint8_t* h, int from, int to) { return std::string(reinterpret_cast<const char*>(h) + from, std::size_t(to - from + 1)); }

int ThisYear()
{
    ARBaseDate d;
    ConvertDate1(d);
    return d.year;
}

// A long recording: a beat every 0.8 s (a narrow symmetric pulse), a 0.05 Hz
// baseline, a DC offset, 50 Hz hum; in counts of 1 µV.
std::vector<int16_t> Synthetic(int rate, int seconds, int lead)
{
    std::vector<int16_t> v(std::size_t(rate) * std::size_t(seconds));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / rate;
        const double beat = std::fmod(t, 0.8) - 0.4;
        double x = 1200 * std::exp(-beat * beat / (2 * 0.012 * 0.012)) * (1 + 0.1 * lead);
        x += 400 * std::sin(2 * M_PI * 0.05 * t) + 900 - 100 * lead + 150 * std::sin(2 * M_PI * 50 * t);
        v[i] = int16_t(std::lround(x));
    }
    return v;
}

void WriteHes(const std::filesystem::path& file, int rate, const std::vector<std::vector<int16_t>>& leads,
              bool ourMark = true, bool closed = true)
{
    EcgHesFile hes;
    PatientData p;
    ExamData e;
    e.examDate = {2025, 7, 14};
    e.examTime = {23, 59, 58};
    e.nAmplitudeUnit = 1000;
    ecg_scp_data rec;
    std::strcpy(rec.szLastName, "Dupont");
    std::strcpy(rec.szFirstName, "Ren\xE9");
    std::strcpy(rec.szPatientID, "FR-1");
    rec.nSex = 2;
    uint8_t h[kHesHeaderBytes];
    hes.SetHesHeader(&p, h, 1, &e, &rec);
    h[1006] = uint8_t(rate & 0xFF);
    h[1007] = uint8_t(rate >> 8);
    const uint32_t frames = closed ? uint32_t(leads[0].size()) : 0;
    for (int i = 0; i < 4; ++i)
        h[1002 + i] = uint8_t(frames >> (8 * i));
    if (!ourMark)
        std::memset(h + 894, 0, 6);
    std::vector<uint8_t> bytes(h, h + kHesHeaderBytes);
    for (std::size_t f = 0; f < leads[0].size(); ++f)
        for (const auto& l : leads) {
            bytes.push_back(uint8_t(l[f] & 0xFF));
            bytes.push_back(uint8_t((l[f] >> 8) & 0xFF));
        }
    WriteBytes(file, bytes);
}

} // namespace

TEST(FormatsHes, HeaderLayout)
{
    EcgHesFile hes;
    PatientData p;
    p.nPatientID = 12;
    p.bornDate = {1870, 2, 3}; // not a valid birth year
    CopyArrayToBuff(p.szStreet, u"Rue de la Paix, a very long street name");
    CopyArrayToBuff(p.szCity, u"Kraków");
    CopyArrayToBuff(p.szInsuranceNumber, u"INS-9");
    ExamData e;
    e.examDate = {2024, 3, 7};
    e.examTime = {25, 61, 9};
    e.nAmplitudeUnit = 2500;
    e.nHighPassFilter = 5;
    e.nLowPassFilter = 35;
    e.nMainsFilter = 60;
    ecg_scp_data rec;
    std::strcpy(rec.szPatientID, "0123456789012345678901234567890123456789XYZ");
    std::strcpy(rec.szLastName, "Nowak");
    rec.nSex = 2;
    rec.weight[0] = 70;
    rec.weight[2] = 1;
    rec.globalMeas.spikeList.resize(1);
    rec.globalMeas.nSpikes = 1;
    uint8_t h[kHesHeaderBytes];
    ASSERT_EQ(hes.SetHesHeader(&p, h, 0, &e, &rec), 1);
    EXPECT_EQ(Text(h, 0, 39), std::string("012345678901234567890123456789012345678") + '\0');
    EXPECT_EQ(Text(h, 40, 53), "07032024000009"); // hour 25 and minute 61 become 00
    const std::string born = "0101" + std::to_string(ThisYear() - 35);
    EXPECT_EQ(Text(h, 56, 63), born);
    EXPECT_EQ(Text(h, 102, 105), " 35F");
    EXPECT_EQ(Text(h, 66, 71), std::string("Nowak") + '\0');
    EXPECT_EQ(h[96], 70);
    EXPECT_EQ(h[98], 1);
    EXPECT_EQ(Text(h, 138, 142), "P?R00");
    EXPECT_EQ(Text(h, 152, 153), "11");
    EXPECT_EQ(h[159], '1');
    for (int i = 740; i <= 843; ++i)
        ASSERT_EQ(h[i], 0) << i; // no address in the analysis input
    EXPECT_EQ(Text(h, 894, 900), std::string("zHYeWs") + char(8));
    EXPECT_EQ(Text(h, 902, 909), std::string("\1\2\3\4\5\6\7\x08"));
    EXPECT_EQ(h[992] | (h[993] << 8), 2500);
    EXPECT_EQ(h[994] | (h[995] << 8), 2500);
    EXPECT_EQ(h[1002] | (h[1003] << 8), 5000);
    EXPECT_EQ(h[1006] | (h[1007] << 8), 500);
    EXPECT_EQ(h[1008], 5);
    EXPECT_EQ(h[1010], 35);
    EXPECT_EQ(h[1012], 1);

    // With all information the address block is filled, each field cut to its room.
    p.bornDate = {1990, 1, 24};
    rec.globalMeas.spikeList.clear();
    rec.globalMeas.nSpikes = 0;
    ASSERT_EQ(hes.SetHesHeader(&p, h, 1, &e, &rec), 1);
    EXPECT_EQ(Text(h, 740, 759), std::string("Rue de la Paix, a v") + '\0');
    EXPECT_EQ(Text(h, 765, 770), std::string("Krak\xF3w"));
    EXPECT_EQ(Text(h, 824, 828), "INS-9");
    EXPECT_EQ(Text(h, 56, 63), "24011990");
    EXPECT_EQ(std::stoi(Text(h, 102, 104)), 34); // at the acquisition of 2024-03-07, not today
    EXPECT_EQ(Text(h, 138, 139), std::string("p") + '\0');
}

TEST(FormatsHes, EngineAgeIsTheAgeAtTheAcquisition)
{
    struct Case {
        ARBaseDate born, acquired;
        const char* age;
    } cases[] = {
        {{1953, 5, 8}, {2002, 11, 22}, " 49"}, // the public Example.scp
        {{1953, 11, 23}, {2002, 11, 22}, " 48"}, // birthday the day after
        {{1953, 11, 22}, {2002, 11, 22}, " 49"}, // birthday on the day
        {{2002, 11, 1}, {2002, 11, 22}, "  0"},  // a newborn
        {{2010, 1, 1}, {2002, 11, 22}, " 35"},   // born after the acquisition: unknown
    };
    for (const Case& c : cases) {
        EcgHesFile hes;
        PatientData p;
        p.nPatientID = 3;
        p.bornDate = c.born;
        ExamData e;
        e.examDate = c.acquired;
        ecg_scp_data rec;
        uint8_t h[kHesHeaderBytes];
        ASSERT_EQ(hes.SetHesHeader(&p, h, 0, &e, &rec), 1);
        EXPECT_EQ(Text(h, 102, 104), c.age) << c.born.year << "-" << int(c.born.month) << "-" << int(c.born.day);
    }
}

TEST(FormatsHes, AnalysisInputIsTenSecondsAt500HzInMicrovolts)
{
    TempDir tmp;
    EcgHesFile hes;
    hes.szAnaInputFile = tmp / "pstdana.sav";
    struct Case {
        int rate;
        int startMs;
    } cases[] = {{1000, 0}, {500, 2000}, {800, 1000}, {250, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const int n = c.rate * 12;
        sig_lead_group g;
        g.CreateLeads(12, n);
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < n; ++i)
                g.pLeads[std::size_t(k)]->pSamples[i] = int16_t((i % 97) * 4 + k);
        ExamData e;
        e.nSamplingRate = c.rate;
        e.nAmplitudeUnit = 2500;
        e.nSamples = n;
        ASSERT_EQ(hes.ConvertScpFileToHes(&g, nullptr, &e, c.startMs, nullptr), 1);
        const auto b = ReadBytes(hes.szAnaInputFile);
        ASSERT_EQ(b.size(), std::size_t(kHesHeaderBytes + 5000 * 16));
        auto out = [&](int f, int k) { return int16_t(b[std::size_t(kHesHeaderBytes + f * 16 + k * 2)] | (b[std::size_t(kHesHeaderBytes + f * 16 + k * 2 + 1)] << 8)); };
        auto src = [&](int64_t i, int k) { return i < n ? double((i % 97) * 4 + k) : 0.0; };
        const double p0 = c.startMs * c.rate / 1000.0;
        for (int f : {0, 1, 777, 4999}) {
            const double pos = p0 + f * c.rate / 500.0;
            const int64_t i = int64_t(std::floor(pos));
            double expect;
            if (c.rate == 1000)
                expect = (src(i, 3) + src(i + 1, 3)) / 2; // the mean of a pair
            else if (c.rate < 500)
                expect = src(i, 3) * (1 - (pos - double(i))) + src(i + 1, 3) * (pos - double(i));
            else
                expect = src(i, 3);
            EXPECT_EQ(out(f, 3), int16_t(expect * 2.5)) << "frame " << f;
        }
    }
    hes.szAnaInputFile = tmp / "missing" / "pstdana.sav";
    sig_lead_group g;
    ExamData e;
    EXPECT_EQ(hes.ConvertScpFileToHes(&g, nullptr, &e, 0, nullptr), 0);
}

TEST(FormatsHes, LongRecordWindowsEqualTheWholeRecordingFiltered)
{
    TempDir tmp;
    const int rate = 500, seconds = 150;
    std::vector<std::vector<int16_t>> leads;
    for (int k = 0; k < 8; ++k)
        leads.push_back(Synthetic(rate, seconds, k));
    WriteHes(tmp / "long.hes", rate, leads);

    CLongMData whole(rate * seconds);
    CLongMData win;
    ExamData e;
    ecg_scp_data rec;
    online_sig_filters f;
    ASSERT_EQ(whole.OpenHesFile(tmp / "long.hes", &e, &rec, &f), 1);
    EXPECT_EQ(e.nSamples, rate * seconds);
    EXPECT_EQ(e.nExamLength, seconds * 1000);
    EXPECT_EQ(e.nSamplingRate, 500);
    EXPECT_EQ(e.examDate, (ARBaseDate{2025, 7, 14}));
    EXPECT_EQ(e.examTime, (ARBaseTime{23, 59, 58}));
    EXPECT_STREQ(rec.szLastName, "Dupont");
    EXPECT_STREQ(rec.szFirstName, "Ren\xE9");
    EXPECT_EQ(rec.nSex, 2);
    ASSERT_EQ(win.OpenHesFile(tmp / "long.hes", &e, &rec, &f), 1);

    struct Setting {
        uint16_t iso, lp, mains;
    } settings[] = {{5, 150, 50}, {12, 35, 60}, {25, 25, 0}, {25, 35, 50}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::to_string(s.iso) + "/" + std::to_string(s.lp) + "/" + std::to_string(s.mains));
        const online_sig_filters fs{s.iso, s.lp, s.mains};
        ASSERT_EQ(whole.SetScreenData(0, seconds * 1000, &e, &fs), 1);
        for (int startMs : {0, 3000, 71230, 140000}) {
            ASSERT_EQ(win.SetScreenData(startMs, 10000, &e, &fs), 1);
            const int first = startMs * rate / 1000;
            int worst = 0;
            for (int slot = 0; slot < 12; ++slot)
                for (int i = 0; i < win.WindowSamples(); ++i)
                    worst = std::max(worst, std::abs(win.leadGroup.pLeads[std::size_t(slot)]->pSamples[i] -
                                                     whole.leadGroup.pLeads[std::size_t(slot)]->pSamples[first + i]));
            EXPECT_LE(worst, 10) << "window at " << startMs << " ms"; // counts are µV here
        }
    }
    // What the filters do: no baseline or offset left, no hum, and the beat
    // peaks where it was (no phase shift).
    const online_sig_filters fs{25, 35, 50};
    ASSERT_EQ(win.SetScreenData(60000, 10000, &e, &fs), 1);
    const int16_t* x = win.leadGroup.pLeads[0]->pSamples;
    double meanBetweenBeats = 0;
    int peakAt = 0;
    for (int i = 0; i < 400; ++i) {
        if (x[i] > x[peakAt])
            peakAt = i;
    }
    for (int i = 100; i < 140; ++i) // 0.2-0.28 s after a beat: flat but for the filters
        meanBetweenBeats += x[i] / 40.0;
    EXPECT_EQ(peakAt, 200); // 60.0 s is 0.4 s before a beat centre
    EXPECT_LT(std::fabs(meanBetweenBeats), 100); // offset 900 µV and wander 400 µV gone
    // 50 Hz alone, filtered by the notch only.
    std::vector<std::vector<int16_t>> hum(8, std::vector<int16_t>(std::size_t(rate) * 20));
    for (auto& l : hum)
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = int16_t(std::lround(1000 * std::sin(2 * M_PI * 50 * double(i) / rate)));
    WriteHes(tmp / "hum.hes", rate, hum, false, false);
    CLongMData h;
    ASSERT_EQ(h.OpenHesFile(tmp / "hum.hes", &e, &rec, &fs), 1); // another program's file: no mark, no count
    EXPECT_EQ(h.Frames(), rate * 20);
    const online_sig_filters notchOnly{0, 0, 50};
    ASSERT_EQ(h.SetScreenData(5000, 5000, &e, &notchOnly), 1);
    int peak = 0;
    for (int i = 0; i < h.WindowSamples(); ++i)
        peak = std::max(peak, std::abs(h.leadGroup.pLeads[1]->pSamples[i]));
    EXPECT_LT(peak, 20);
}

TEST(FormatsHes, DamagedLongRecordingsAreRefusedOrClipped)
{
    TempDir tmp;
    CLongMData m(1000);
    ExamData e;
    ecg_scp_data rec;
    online_sig_filters f;
    WriteBytes(tmp / "short.hes", std::vector<uint8_t>(500, 'z'));
    EXPECT_EQ(m.OpenHesFile(tmp / "short.hes", &e, &rec, &f), 0);
    EXPECT_EQ(m.OpenHesFile(tmp / "none.hes", &e, &rec, &f), 0);
    EXPECT_EQ(m.SetScreenData(0, 1000, &e, &f), 0);
    std::vector<uint8_t> junk(kHesHeaderBytes + 16 * 300 + 7, 0xEE);
    WriteBytes(tmp / "junk.hes", junk);
    EXPECT_EQ(m.OpenHesFile(tmp / "junk.hes", &e, &rec, &f), 0); // neither mark nor eight leads
    junk[900] = 8;
    junk[1002] = junk[1003] = junk[1004] = 0x7F; // a count beyond the file
    junk[1006] = 0xFF;
    junk[1007] = 0xFF; // a sampling rate of -1
    WriteBytes(tmp / "junk.hes", junk);
    ASSERT_EQ(m.OpenHesFile(tmp / "junk.hes", &e, &rec, &f), 1);
    EXPECT_EQ(m.Frames(), 300);
    EXPECT_EQ(m.SamplingRate(), 500);
    EXPECT_EQ(m.SetScreenData(0, 100000, &e, &f), 1);
    EXPECT_EQ(m.WindowSamples(), 300);
    EXPECT_EQ(m.SetScreenData(700, 1000, &e, &f), 0); // past the end
}
