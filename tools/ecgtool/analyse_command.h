#pragma once
// `ecgtool analyse FILE [--start MS] [--json] [--beats]`: the program's own
// analysis path (the 500 Hz input converter, the driver, the engine) on an
// SCP-ECG, HES or WFDB record, for support staff and researchers. The pdf
// command runs the same path for a report of a file without an analysis.

#include "analysis/engine_results.h"
#include "core/records.h"
#include "formats/ecg_record.h"
#include "formats/scp_reader.h"
#include "interface/exam_files.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A record read for the analysis: the examination object (its signal, reader
// and record, named here as the commands use them) and its description.
struct AnalysisRecord {
    ExamFile file;
    sig_lead_group& group = file.Leads();
    CEcgScpData& reader = file.Reader();
    ecg_scp_data& rec = file.Record();
    ExamData exam;
    PatientData patient;
    std::string format;               // "SCP-ECG", "HES", "WFDB"
    int analysisOffsetMs = 0;         // where the loaded signal begins in the file (HES windows)
    std::vector<std::string> notes;   // what the reader says about the file
    // Why the amplitudes cannot be trusted for an interpretation (WFDB gains
    // missing or not fitting the recording); empty when they can.
    std::string calibrationProblem;
};

// Reads an SCP-ECG (.scp), HES (.hes) or WFDB (.hea, .dat or the record name)
// file; false with a reason. HES and WFDB files are read from `startMs` on, as
// far as the analysis needs. `notAnalysable` is set when the file was read
// but holds no signal the analysis can take (a WFDB record without I and II).
// windowMs: how much of a HES or WFDB record to read (0: what the analysis
// takes).
bool ReadRecordForAnalysis(const std::filesystem::path& file, int startMs, AnalysisRecord& out, std::string& error,
                           double wfdbGainOverride = 0, bool* notAnalysable = nullptr, int windowMs = 0);

// The refusal of an interpretation whose amplitudes cannot be trusted, with
// what to do about it; empty when the record can be interpreted.
std::string CalibrationRefusal(const AnalysisRecord& record, double wfdbGainOverride);

// The folder of the running program, where the build puts the analysis
// tables (english.bin, ped*.bin, hes.cfg).
std::filesystem::path ProgramFolder();

struct AnalysisRun {
    int made = 0;              // 1 the record holds the new analysis
    int result = -1;           // the engine's code, -1 when it did not run
    int driverError = 0;       // the driver's own error when it stopped first
    std::string message;       // why it failed, in English; empty on success
    bool tooShort = false;     // refused: fewer than 10 s follow the start
    EngineRun engine;          // what the engine delivered (statements, beats)
};

// One analysis of `startMs` on (ms into the loaded signal) in a private work
// folder, so that parallel runs never share temp_ana. The tables come from
// `programFolder`. The analysis goes into the examination's record, as the
// review window's does.
AnalysisRun AnalyseLoadedRecord(ExamFile& file, ExamData& exam, PatientData* patient, int startMs,
                                const std::filesystem::path& programFolder);

// The command; argv[0] is "analyse". 0 analysed, 1 the file cannot be read,
// 2 wrong use, 3 the analysis refused the record or failed.
int RunAnalyseCommand(int argc, char** argv);
const char* AnalyseCommandUsage();
