#pragma once
// The driver around the measurement and interpretation engine: it owns the
// engine's input and output buffers, loads the control values, the text table
// of the language and the paediatric norms, reads the 10-second input file,
// runs the engine and delivers its three outputs. Single instance, used from
// the user-interface thread only.
//
// Files are looked up in a program folder given by the caller ("." is the
// working directory): the tables beside the program and the run log
// "RUNHES.LST"; the input is read from AnalysisWorkFolder().

#include "analysis/engine_results.h"
#include "engine/hes_contract.h"
#include "formats/ecg_record.h"

#include <array>
#include <cstdint>
#include <filesystem>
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

extern hes::sAnalyseInputType In;
extern hes::sAnalyseOutputType Out;
extern int g_nHesAnalysisResult;          // -1 while no run finished, else the engine's last code
extern unsigned char* g_pAnaTextResult;   // 10 332 bytes: the statement lines of the last delivery
extern int16_t* g_pMeasurementVector;     // the engine's measurement vector (Out.pMeasVector)
extern unsigned char* g_pRepresentative;  // representative beats of the last run that delivered them
extern REPINFO g_repInfo;
// Our own: the driver's technical error of the last run (10, 11, 12, 54, 60,
// 61, 66, 67, or a delivery error 70-72), 0 when there was none. These never
// reach g_nHesAnalysisResult; the log and the trace carry them.
extern int g_nHesDriverError;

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

// Reserves every buffer once (later calls keep them): 0, or the number of the
// buffer that could not be had (1 header, 2 samples, 3 pacemaker, 4-7 control
// buffers, 8 text table, 9 norm table, 11 text result, 12 measurement vector,
// 13 representative beats).
int AllocAnalysisMem();
// Releases them and clears the pointers; 1.
int DeallocAnalysisMem();

// One run on the input file of the program folder; always 0, the outcome is
// in g_nHesAnalysisResult (and g_nHesDriverError).
// `spikes` holds the record's pacemaker spikes (section 7), none when null.
int RunHesAnalysis(int nLanguage, const std::filesystem::path& programFolder = ".", const section7* spikes = nullptr);
// The same run on an input held in memory (the 1024-byte header and
// 8 x 5000 frame-interleaved samples, as EcgHesFile::BuildAnalysisInput
// makes them): no input file is written or read. The tables and the run log
// are still taken from and written to the program folder.
int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                          const std::filesystem::path& programFolder = ".", const section7* spikes = nullptr);
// The program's run: the same in-memory input, and the engine's typed
// analysis delivered into `run` (the byte outputs of Out are not made; the
// globals above keep only g_nHesAnalysisResult and g_nHesDriverError).
int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                          const std::filesystem::path& programFolder, const section7* spikes, EngineRun& run);

// Engine language code of a program language index (0 English, 1 Polish,
// 2 French, 3 Italian, 4 Spanish, 5 German, 6 Dutch; others English).
int AnalysisLanguageCode(int nLanguage);
// "./french.bin" and the others, by engine language code.
const char* AnalysisTextFileName(int nLanguageCode);
// "./ped02_98.bin" and the others by the norm choice, " " for none (0).
const char* AnalysisNormFileName(int nNormChoice);

// The built-in control values.
void Read_Control();
// The pacemaker words of In from the record's spikes.
void SetPaceSpikes(const section7& spikes);

// The engine the driver calls; tests may put a stand-in in its place. Gives the
// previous one; nullptr restores the real engine.
using AnalysisEngineFn = int (*)(const hes::sAnalyseInputType&, hes::sAnalyseOutputType&);
AnalysisEngineFn SetAnalysisEngine(AnalysisEngineFn fn);
// The same for the typed run (hes::AnalyseInput by default).
using TypedAnalysisEngineFn = int (*)(const hes::sAnalyseInputType&, hes::EngineAnalysis&);
TypedAnalysisEngineFn SetTypedAnalysisEngine(TypedAnalysisEngineFn fn);
