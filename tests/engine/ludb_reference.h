#pragma once
// LUDB records as the engine's input, and the cardiologists' reference made
// from their per-lead wave boundaries.

#include "engine/engine.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace ludb {

// Per beat, per wave (0 P, 1 QRS, 2 T): the boundaries over the leads that
// marked the wave, in samples (500 Hz) from the record start; -1 when absent.
struct RefBeat {
    long qrsPeak = 0;
    int leadsWith[3] = {0, 0, 0};
    // Robust: second-earliest onset and second-latest offset (one stray lead
    // does not decide); plain: earliest and latest.
    long on2[3] = {-1, -1, -1}, off2[3] = {-1, -1, -1};
    long on1[3] = {-1, -1, -1}, off1[3] = {-1, -1, -1};
    // Each lead's own boundaries (display order, I … V6); -1 where the lead
    // marked none (the QT Database's cases carry none).
    std::array<std::array<long, 12>, 3> leadOn = NoLeadMarks(), leadOff = NoLeadMarks();
    static std::array<std::array<long, 12>, 3> NoLeadMarks() {
        std::array<std::array<long, 12>, 3> none;
        for (auto& w : none) w.fill(-1);
        return none;
    }
};

struct Case {
    std::string id;
    std::vector<int16_t> frames;  // 5000 × 8, µV
    hes::PatientInfo patient;
    std::vector<RefBeat> beats;
    bool hasP = false;  // some beats carry P marks
    bool countsAsMicrovolts = false;  // the header gains contradicted the limb leads
};

// Reads record `id` from <ludbDir>/data; false with a reason on failure.
bool LoadCase(const std::filesystem::path& ludbDir, const std::string& id, Case& out, std::string& error);

// Record-level reference intervals (ms), median over the beats that hold all
// their waves; -1 when no beat qualifies. robust picks on2/off2 or on1/off1.
struct RefIntervals {
    double pDur = -1, pr = -1, qrs = -1, qt = -1;
};
RefIntervals Intervals(const Case& c, bool robust);

// Differences engine − reference of the five fiducials (ms), median over the
// reference beats matched to averaged beats; NaN where not comparable.
std::array<double, 5> FiducialDifferences(const Case& c, const hes::EngineAnalysis& a, bool robust);

// One boundary lead by lead: each lead's limit in the engine's
// representative beat (`limits`, samples; -1 none) less that lead's own mark,
// median over the reference beats matched to averaged beats as
// FiducialDifferences reads them (ms; NaN where the lead has no limit or no
// mark); and in how many of those beats each lead's mark is the reference's
// rank (the second-earliest onset, the second-latest offset; ties count for
// every lead that holds the rank).
enum class LeadBoundary { kPOnset, kQrsOnset, kQrsOffset };
struct LeadMarkDifferences {
    std::array<double, 12> diff;
    std::array<int, 12> referenceRank{};
    int beats = 0;
};
LeadMarkDifferences LeadDifferences(const Case& c, const hes::EngineAnalysis& a, LeadBoundary boundary, const std::array<int, 12>& limits);

std::vector<std::string> RecordIds(const std::filesystem::path& ludbDir);

// The QT Database records in <qtdbDir> (two leads, 250 Hz) with their
// cardiologist's marks (.q1c), cut into 10-s cases over the marked beats and
// resampled to 500 Hz. The engine takes eight leads: the first signal fills
// V1–V6, the second lead II, lead I is zero (so III equals the second signal).
// Each mark is one lead's boundary, so both reference variants are that mark.
std::vector<Case> LoadQtdbCases(const std::filesystem::path& qtdbDir, std::string& error);

}  // namespace ludb
