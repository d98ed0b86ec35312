#pragma once
// The driver around the measurement and interpretation engine: it owns the
// engine's input and output buffers, loads the control values, the text table
// of the language and the paediatric norms, reads the 10-second input file,
// runs the engine and delivers its outputs. An object of its own, handed to
// whoever runs an analysis (one per window or tool, never shared by threads).
//
// Files are looked up in a program folder given by the caller ("." is the
// working directory): the tables beside the program and the run log
// "RUNHES.LST" (unless SetRunLogFolder names another place); the input is
// read from AnalysisWorkFolder().

#include "analysis/engine_results.h"
#include "core/records.h"
#include "engine/hes_contract.h"
#include "strings/error.h"
#include "formats/ecg_record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// Representative-beat description as the engine delivers it (3 280 bytes).
struct REPINFO {
    std::array<uint8_t, hes::kRepInfoBytes> bytes{};

    int16_t Word(std::size_t at) const { return int16_t(bytes[at] | (bytes[at + 1] << 8)); }
    int16_t Avm() const { return Word(hes::kRepInfoAvmAt); }
    int16_t SampleInterval() const { return Word(hes::kRepInfoIntervalAt); }
    int16_t SamplesPerLead() const { return Word(hes::kRepInfoSamplesAt); }
    uint8_t LeadCode(int beat) const { return bytes[hes::kRepInfoLeadCodesAt + std::size_t(beat)]; }
};

// Driver errors.
enum : int {
    kAnaErrOpenInput = 10,
    kAnaErrShortHeader = 11,
    kAnaErrShortSamples = 12,
    kAnaErrLog = 54,
    kAnaErrOpenText = 60,
    kAnaErrShortText = 61,
    kAnaErrOpenNorm = 66,
    kAnaErrShortNorm = 67,
    kAnaErrDeliverMeasurements = 70,
    kAnaErrDeliverBeats = 71,
    kAnaErrDeliverText = 72,
};

// Engine language code of a program language index (0 English, 1 Polish,
// 2 French, 3 Italian, 4 Spanish, 5 German, 6 Dutch; others English).
int AnalysisLanguageCode(int nLanguage);
// "./french.bin" and the others, by engine language code.
const char* AnalysisTextFileName(int nLanguageCode);
// "./ped02_98.bin" and the others by the norm choice, " " for none (0).
const char* AnalysisNormFileName(int nNormChoice);

// The engines the driver calls; tests may put a stand-in in their place.
using AnalysisEngineFn = int (*)(const hes::sAnalyseInputType&, hes::sAnalyseOutputType&);
using TypedAnalysisEngineFn = int (*)(const hes::sAnalyseInputType&, hes::EngineAnalysis&);

// The birth-date dialog of the patient form: shows `date`, gives true and the
// entered date when the user confirms. The window installs it; without one the
// analysis goes on with the date it has (the input then carries the default
// age).
using BirthDateDialogFn = std::function<bool(ARBaseDate& date)>;

// Our own: why MakeAnalysis gave 0 without a run of the engine, for callers
// that must tell it apart from a failed run.
enum class AnalysisRefusal { None, NoSignal, TooShort, InputNotWritten, DriverError, EngineFailed, Cancelled };

class AnalysisDriver {
public:
    AnalysisDriver();
    ~AnalysisDriver();
    AnalysisDriver(const AnalysisDriver&) = delete;
    AnalysisDriver& operator=(const AnalysisDriver&) = delete;

    // The engine's input and output structures of the driver's contract.
    hes::sAnalyseInputType In{};
    hes::sAnalyseOutputType Out{};

    // Reserves every buffer once (later calls keep them): 0, or the number of
    // the buffer that could not be had (1 header, 2 samples, 3 pacemaker, 4-7
    // control buffers, 8 text table, 9 norm table, 11 text result, 12
    // measurement vector, 13 representative beats). A run reserves them itself.
    int AllocAnalysisMem();
    // Releases them and clears the pointers; 1.
    int DeallocAnalysisMem();

    // One run on the input file of the work folder; always 0, the outcome is
    // in Result() (and DriverError()), the byte outputs in Out.
    // `spikes` holds the record's pacemaker spikes (section 7), none when null.
    int RunHesAnalysis(int nLanguage, const std::filesystem::path& programFolder = ".", const section7* spikes = nullptr);
    // The same run on an input held in memory (the 1024-byte header and
    // 8 x 5000 frame-interleaved samples, as EcgHesFile::BuildAnalysisInput
    // makes them): no input file is written or read. The tables and the run
    // log are still taken from and written to the program folder.
    int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                              const std::filesystem::path& programFolder = ".", const section7* spikes = nullptr);
    // The program's run: the same in-memory input, and the engine's typed
    // analysis delivered into `run` (the byte outputs of Out are not made).
    int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                              const std::filesystem::path& programFolder, const section7* spikes, EngineRun& run);

    // The built-in control values.
    void Read_Control();
    // The pacemaker words of In from the record's spikes.
    void SetPaceSpikes(const section7& spikes);

    // Where the run log goes; empty (the default): the program folder of the run.
    void SetRunLogFolder(std::filesystem::path folder) { m_runLogFolder = std::move(folder); }
    const std::filesystem::path& RunLogFolder() const { return m_runLogFolder; }

    // Each gives the previous engine; nullptr restores the real one.
    AnalysisEngineFn SetAnalysisEngine(AnalysisEngineFn fn);
    TypedAnalysisEngineFn SetTypedAnalysisEngine(TypedAnalysisEngineFn fn);

    // -1 while no run finished, else the engine's last code.
    int Result() const { return m_nHesAnalysisResult; }
    // Our own: the driver's technical error of the last run (10, 11, 12, 54,
    // 60, 61, 66, 67, or a delivery error 70-72), 0 when there was none. These
    // never reach Result(); the log and the trace carry them.
    int DriverError() const { return m_nHesDriverError; }
    // The byte deliveries of the last file run: 10 332 bytes of statement
    // lines, the measurement vector, the representative beats (null when
    // the last run delivered none).
    unsigned char* TextResult() const { return m_pAnaTextResult; }
    const int16_t* MeasurementVector() const { return m_pMeasurementVector; }
    const unsigned char* Representative() const { return m_pRepresentative; }

    // What MakeAnalysis keeps between calls.
    void SetBirthDateDialog(BirthDateDialogFn fn) { m_birthDateDialog = std::move(fn); }
    const BirthDateDialogFn& BirthDateDialog() const { return m_birthDateDialog; }
    AnalysisRefusal LastRefusal() const { return m_refusal; }
    void SetLastRefusal(AnalysisRefusal why) { m_refusal = why; }
    // Why the last analysis gave no result, for the window to show (none
    // after a success or a question the user cancelled).
    const Error& LastError() const { return m_error; }
    void SetLastError(Error e) { m_error = std::move(e); }
    // The last in-memory run (result -1 when it stopped before the engine).
    EngineRun& LastRun() { return m_lastRun; }
    const EngineRun& LastRun() const { return m_lastRun; }
    // Forgets the last outcome before a new analysis.
    void ResetOutcome();

private:
    struct Buffers;
    int RunHes(int nLanguage, const std::filesystem::path& programFolder, const uint8_t* header,
               const int16_t* samples, const section7* spikes, EngineRun* run);
    int Read_Text(const std::filesystem::path& folder);
    int Read_Patient(const uint8_t* header, const int16_t* samples, const section7& spikes);
    int InitPedNorm(const std::filesystem::path& folder);
    bool DeliversMeasurements(int code) const;
    bool DeliversBeats(int code) const;
    bool DeliversText(int code) const;
    void DeliverTyped(int code, EngineRun& run) const;
    int DeliverOutputs(int code);

    std::unique_ptr<Buffers> m_buffers;
    int m_nHesAnalysisResult = -1;
    int m_nHesDriverError = 0;
    unsigned char* m_pAnaTextResult = nullptr;
    int16_t* m_pMeasurementVector = nullptr;
    unsigned char* m_pRepresentative = nullptr;
    AnalysisEngineFn m_engine;
    TypedAnalysisEngineFn m_typedEngine;
    BirthDateDialogFn m_birthDateDialog;
    AnalysisRefusal m_refusal = AnalysisRefusal::None;
    Error m_error;
    EngineRun m_lastRun;
    std::filesystem::path m_runLogFolder;
};
