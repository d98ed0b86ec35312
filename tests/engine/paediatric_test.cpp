// A child's ECG against the paediatric limits of its age and sex: every
// applied limit of the generated table, read back against its source rows in
// data/ped_norms.txt, with built measurements just inside and just outside
// it; the judgements without a sourced limit; and the rules for an unknown
// sex and for an age in whole years that rows do not cover.

#include "engine/internal.h"
#include "engine/statements.h"
#include "engine/tables.h"
#include "engine_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace hes;

namespace {

// Sinus rhythm of regular beats with a clear P wave, a narrow QRS with R and S
// in every lead; the intervals and the axis are set by each case.
EngineAnalysis Child(int years, int sex) {
    EngineAnalysis a;
    a.patient = {years, sex};
    for (int i = 0; i < 16; ++i) a.beats.push_back({400 + i * 280, kBeatDominant, 0, true});
    a.dominantCount = a.averagedCount = 16;
    a.rrMean = 560;
    a.pPresent = true, a.pConsistency = 1, a.pAmplitude = 100, a.pDur = 80;
    for (int l = 0; l < kDisplayLeads; ++l) {
        a.lead[l].fill(0);
        a.lead[l][kLvRAmp] = 800, a.lead[l][kLvRDur] = 40;
        a.lead[l][kLvSAmp] = -300, a.lead[l][kLvSDur] = 20;
        a.qrsPeakToPeak[l] = 1100;
    }
    return a;
}

std::set<int> Statements(EngineAnalysis a, const unsigned char* table) {
    detail::Interpret(a, table);
    std::set<int> s;
    for (const auto& h : a.statements) s.insert(h.id);
    return s;
}

// One source row: ages in the source's units, sex, and per parameter the
// lower and upper limit (kNormUnsourced for "-").
struct SourceRow {
    std::string from, to, sex;
    int limit[kNormParams][2];
};

std::vector<SourceRow> ReadSource() {
    std::ifstream in(SourceDir() / "src/engine/data/ped_norms.txt");
    std::vector<SourceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        SourceRow r;
        f >> r.from >> r.to >> r.sex;
        for (auto& side : r.limit)
            for (int& v : side) {
                std::string t;
                f >> t;
                v = t == "-" ? kNormUnsourced : std::stoi(t);
            }
        rows.push_back(r);
    }
    return rows;
}

// The measurement each limit bounds, and the statement beyond it.
struct Limit {
    const char* name;
    int param;
    bool upper;
    int statement;
    void (*set)(EngineAnalysis&, int);
};
const Limit kLimits[] = {
    {"heart rate", kNpHeartRate, false, kStSinusBradycardia, [](EngineAnalysis& a, int v) { a.ventRate = a.atrialRate = v; }},
    {"heart rate", kNpHeartRate, true, kStSinusTachycardia, [](EngineAnalysis& a, int v) { a.ventRate = a.atrialRate = v; }},
    {"PR", kNpPR, false, kStShortPr, [](EngineAnalysis& a, int v) { a.pr = v; }},
    {"PR", kNpPR, true, kStAvBlock1, [](EngineAnalysis& a, int v) { a.pr = v; }},
    {"QRS", kNpQRS, true, kStIvcd, [](EngineAnalysis& a, int v) { a.qrsDur = v; }},
    {"QRS axis", kNpAxis, false, kStLeftAxis, [](EngineAnalysis& a, int v) { a.qrsAxis = v; }},
    {"QRS axis", kNpAxis, true, kStRightAxis, [](EngineAnalysis& a, int v) { a.qrsAxis = v; }},
    {"QTc", kNpQTc, true, kStLongQt, [](EngineAnalysis& a, int v) { a.qtcBazett = v; }},
};

// A child whose every limited measurement sits in the middle of its row.
EngineAnalysis Middle(const SourceRow& r, int years) {
    EngineAnalysis a = Child(years, r.sex == "F" ? 2 : 1);
    for (const Limit& l : kLimits) l.set(a, (r.limit[l.param][0] + r.limit[l.param][1]) / 2);
    return a;
}

int Years(const std::string& age) { return age.back() == 'y' ? std::stoi(age) : -1; }

// A norm table of this layout built from rows (limits not given: unsourced).
struct Row {
    int fromYears, toYears, sex;
    std::map<int, std::pair<int, int>> limits;
};
std::vector<unsigned char> Table(const std::vector<Row>& rows) {
    std::vector<unsigned char> t(kPedNormBytes, 0);
    auto put = [&](int word, int v) { t[2 * word] = v & 0xFF, t[2 * word + 1] = (v >> 8) & 0xFF; };
    put(0, kNormMagic), put(1, kNormVersion), put(2, 2), put(3, 98), put(4, static_cast<int>(rows.size()));
    put(5, kNormParams);
    int at = kNormBandsAt;
    for (const Row& r : rows) {
        put(at++, AgeDays(r.fromYears)), put(at++, AgeDays(r.toYears)), put(at++, r.sex);
        for (int k = 0; k < kNormParams; ++k) {
            auto it = r.limits.find(k);
            put(at++, it == r.limits.end() ? kNormUnsourced : it->second.first);
            put(at++, it == r.limits.end() ? kNormUnsourced : it->second.second);
        }
    }
    return t;
}

}  // namespace

// Every sourced limit of every row reachable by an age in whole years, at the
// first and the last year of the row: the value on the limit is normal, one
// beyond it gives the statement; the rest of the child stays unjudged where
// nothing is sourced, so the note stays and the ECG is never called normal.
TEST(EnginePaediatric, EveryAppliedLimitHoldsJustInsideAndGivesItsStatementJustOutside) {
    const auto table = ReadAll(BinDir() / "ped02_98.bin");
    ASSERT_EQ(table.size(), kPedNormBytes) << "ped02_98.bin in " << BinDir();
    const auto rows = ReadSource();
    ASSERT_FALSE(rows.empty()) << "data/ped_norms.txt under " << SourceDir();
    int checked = 0;
    for (const SourceRow& r : rows) {
        const int first = Years(r.from), end = Years(r.to);
        if (first < 1) continue;  // below a year, whole years do not tell the row
        for (int years : {first, end - 1}) {
            const EngineAnalysis middle = Middle(r, years);
            const auto normal = Statements(middle, table.data());
            SCOPED_TRACE(std::to_string(years) + " years, sex " + r.sex);
            EXPECT_EQ(normal, (std::set<int>{kStSinusRhythm, kStPaediatricNorms, kStPaediatricNotApplied}));
            for (const Limit& l : kLimits) {
                const int limit = r.limit[l.param][l.upper ? 1 : 0];
                if (limit == kNormUnsourced) continue;
                SCOPED_TRACE(std::string(l.name) + (l.upper ? " upper " : " lower ") + std::to_string(limit));
                EngineAnalysis inside = middle, outside = middle;
                l.set(inside, limit);
                l.set(outside, l.upper ? limit + 1 : limit - 1);
                const auto in = Statements(inside, table.data()), out = Statements(outside, table.data());
                EXPECT_FALSE(in.count(l.statement)) << "inside";
                EXPECT_TRUE(out.count(l.statement)) << "outside";
                EXPECT_TRUE((out.count(kStBorderlineEcg) || out.count(kStAbnormalEcg)) && out.count(kStPaediatricNotApplied));
                EXPECT_FALSE(in.count(kStNormalEcg) || out.count(kStNormalEcg));
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 5 * 2 * 2 * 8);  // five age groups of whole years, two sexes, two ages, eight limits
}

// What has no sourced limit is not judged: the amplitudes of the generated
// table (no hypertrophy), every limit of the 5th-95th table (not published),
// and an infant, whose whole years cannot tell its row and whose first ten
// days no row covers.
TEST(EnginePaediatric, UnsourcedQuantitiesKeepTheNoteAndNoJudgement) {
    const auto table = ReadAll(BinDir() / "ped02_98.bin"), derived = ReadAll(BinDir() / "ped05_95.bin");
    ASSERT_EQ(table.size(), kPedNormBytes);
    ASSERT_EQ(derived.size(), kPedNormBytes);
    EngineAnalysis big = Child(8, 1);
    big.ventRate = 90, big.pr = 130, big.qrsDur = 80, big.qrsAxis = 60, big.qtcBazett = 410;
    big.lead[kV1][kLvRAmp] = 4000, big.lead[kV6][kLvRAmp] = 5000, big.lead[kV1][kLvSAmp] = -4000;
    auto s = Statements(big, table.data());
    EXPECT_EQ(s, (std::set<int>{kStSinusRhythm, kStPaediatricNorms, kStPaediatricNotApplied}));

    EngineAnalysis fast = big;
    fast.ventRate = 250, fast.pr = 300, fast.qtcBazett = 600;
    EXPECT_EQ(Statements(fast, derived.data()), (std::set<int>{kStSinusRhythm, kStPaediatricNotApplied}));
    EXPECT_TRUE(Statements(fast, table.data()).count(kStSinusTachycardia));

    EngineAnalysis infant = fast;
    infant.patient.ageYears = 0;
    EXPECT_EQ(Statements(infant, table.data()), (std::set<int>{kStSinusRhythm, kStPaediatricNotApplied}));
}

// With the sex unknown, or rows that disagree, only a value beyond every
// covering row's limit is judged; a side with a source is applied on its own
// (the amplitudes' upper limits here); an age not covered on every day is not
// judged at all.
TEST(EnginePaediatric, RowsThatDisagreeJudgeOnlyWhereAllAgree) {
    const auto table = Table({
        {3, 5, 1, {{kNpHeartRate, {70, 120}}, {kNpRV1, {kNormUnsourced, 2000}}}},
        {3, 5, 2, {{kNpHeartRate, {80, 130}}, {kNpRV1, {kNormUnsourced, 1800}}}},
        {5, 6, 0, {{kNpHeartRate, {60, 110}}}},
    });
    struct Case {
        int years, sex, rate, rv1;
        std::set<int> beyond;
    } cases[] = {
        {4, 0, 100, 800, {}},
        {4, 0, 75, 800, {}},                      // low for girls only
        {4, 0, 69, 800, {kStSinusBradycardia}},   // low for both
        {4, 0, 125, 800, {}},                     // high for boys only
        {4, 0, 131, 800, {kStSinusTachycardia}},  // high for both
        {4, 1, 121, 800, {kStSinusTachycardia}},
        {4, 2, 121, 800, {}},
        {4, 0, 100, 1900, {}},                    // high for girls only
        {4, 0, 100, 2001, {kStRvh}},
        {4, 1, 100, 2000, {}},
        {4, 2, 100, 1801, {kStRvh}},
        {3, 1, 300, 800, {kStSinusTachycardia}},
        {5, 1, 111, 800, {kStSinusTachycardia}},
        {6, 1, 300, 800, {}},  // no row from six years on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.years) + " y, sex " + std::to_string(c.sex) + ", " + std::to_string(c.rate) +
                     "/min, R V1 " + std::to_string(c.rv1));
        EngineAnalysis a = Child(c.years, c.sex);
        a.ventRate = c.rate, a.lead[kV1][kLvRAmp] = c.rv1;
        auto s = Statements(a, table.data());
        for (int id : {kStSinusBradycardia, kStSinusTachycardia, kStRvh})
            EXPECT_EQ(s.count(id) > 0, c.beyond.count(id) > 0) << "statement " << id;
        EXPECT_EQ(s.count(kStPaediatricNorms) > 0, c.years != 6);
        EXPECT_TRUE(s.count(kStPaediatricNotApplied));
    }
}
