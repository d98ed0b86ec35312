#pragma once
// The contract between the analysis driver and the engine: the input and
// output structures with their buffer sizes and the byte and word positions
// that the driver reads back. The driver owns the buffers; the structures only
// point at them, so the engine never allocates what the driver hands over.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hes {

// --- Input -------------------------------------------------------------------
inline constexpr int kLeads = 8;              // I, II, V1 ... V6
inline constexpr int kSamplesPerLead = 5000;  // 10 s at 500 Hz
inline constexpr int kSampleRate = 500;

inline constexpr std::size_t kHeaderBytes = 1024;
inline constexpr std::size_t kSampleBytes = kLeads * kSamplesPerLead * 2;  // 80 000
inline constexpr std::size_t kPaceWords = 92;                              // 184 bytes
inline constexpr std::size_t kCtrlAnalysisWords = 20;                      // 80 bytes
inline constexpr std::size_t kCtrlWords = 10;                              // 40 bytes
inline constexpr std::size_t kTextTableWords = 17251;                      // 34 502 bytes
inline constexpr std::size_t kPedNormBytes = 2004;
inline constexpr std::size_t kPedNormWords = kPedNormBytes / 2;

// Header bytes the engine reads (the rest of the header is the driver's).
inline constexpr std::size_t kHeaderAgeAt = 102;  // 3 characters, right-aligned with blanks
inline constexpr std::size_t kHeaderSexAt = 105;  // 'F' or 'M'

// Pacemaker description words.
inline constexpr int kPaceStateWord = 0;    // 1 no spikes, 2 spikes listed
inline constexpr int kPaceCountWord = 1;    // number of spikes of the record (may exceed the list)
inline constexpr int kPaceTimeWord = 9;     // 9 + i: time of spike i, ms from the start
inline constexpr int kPaceFlagWord = 49;    // 49 + i: 1 for a listed spike
inline constexpr int kPaceListMax = 40;

struct sAnalyseInputType {
    unsigned char* pEcgHeader = nullptr;  // kHeaderBytes
    int16_t* pEcgSamples = nullptr;       // 5000 frames of 8 samples, µV
    int16_t* pPaceInfo = nullptr;         // kPaceWords
    int32_t* pCtrlAnalysis = nullptr;     // kCtrlAnalysisWords
    int32_t* pCtrlOutput = nullptr;       // kCtrlWords
    int32_t* pCtrlInput = nullptr;        // kCtrlWords
    int32_t* pCtrlRep = nullptr;          // kCtrlWords
    int16_t* pTextTable = nullptr;        // kTextTableWords
    char szInputFile[60] = {};
    char szPmFile[60] = {};
    char szControlFile[60] = {};
    char szTextFile[60] = {};
    char szNormFile[60] = {};
    unsigned char* pPedNorm = nullptr;    // kPedNormBytes
};

// --- Output ------------------------------------------------------------------
inline constexpr int kTextLines = 126;
inline constexpr int kTextLineBytes = 82;
inline constexpr std::size_t kTextResultBytes = kTextLines * kTextLineBytes;  // 10 332
inline constexpr std::size_t kMeasWords = 1419;
inline constexpr std::size_t kRepInfoBytes = 3280;
inline constexpr int kRepLeads = 12;
inline constexpr int kRepSamples = 500;
inline constexpr std::size_t kRepSamplesAt = 3282;
inline constexpr std::size_t kRepCycleBytes = 51288;

struct sAnalyseOutputType {
    unsigned char* pTextResult = nullptr;  // kTextResultBytes
    int16_t* pMeasVector = nullptr;        // kMeasWords
    unsigned char* pRepCycles = nullptr;   // kRepCycleBytes
    char szRepFile[60] = {};
    char szMesFile[60] = {};
    char szBecFile[60] = {};
};

// REPINFO byte positions read by the driver.
inline constexpr std::size_t kRepInfoAvmAt = 264;          // i16, nV per count
inline constexpr std::size_t kRepInfoIntervalAt = 266;     // i16, µs per sample
inline constexpr std::size_t kRepInfoSamplesAt = 268;      // i16, samples per lead
inline constexpr std::size_t kRepInfoLeadCodesAt = 282;    // 12 bytes, SCP lead codes
// Our own REPINFO fields: the global fiducials in samples from the beat start
// (P on, P off, QRS on, QRS off, T off) and the alignment point.
inline constexpr std::size_t kRepInfoFiducialsAt = 0;      // 5 × i16
inline constexpr std::size_t kRepInfoAlignAt = 10;         // i16
inline constexpr std::size_t kRepInfoBeatsAt = 12;         // i16, beats averaged

// Measurement vector: words 30–49 are the directory, word 29 + b holds the
// position of block b. Positions of the blocks we fill:
inline constexpr int kDirectoryAt = 29;
inline constexpr int kBlockCount = 20;
inline int BlockPosition(const int16_t* vec, int block) { return vec[kDirectoryAt + block]; }

// Sentinels of the SCP-ECG measurement fields.
inline constexpr int16_t kNotComputed = 29999;
inline constexpr int16_t kRejected = 29998;
inline constexpr int16_t kNotPresent = 19999;

// Result codes by stage, as the diagnostic window reads them by hundreds.
enum ResultCode : int {
    kResultOk = 0,
    kResultBadInput = 1,           // structures not set up by the driver
    kResultTooManySpikes = 100,
    kResultTooFewComplexes = 110,
    kResultMainsNoise = 120,
    kResultTypingFailed = 300,
    kResultNoDominantType = 310,
    kResultShapeCheckFailed = 400,
    kResultAveragingFailed = 500,
    kResultFiducialsFailed = 600,
    kResultPacedNotMeasured = 650,
    kResultMeasurementFailed = 700,
    kResultNoAge = 1000,
};

// Owning storage for one set of buffers, zero-filled; the driver may keep its
// own, tests and tools use this one.
struct AnalysisBuffers {
    std::unique_ptr<unsigned char[]> header{new unsigned char[kHeaderBytes]()};
    std::unique_ptr<int16_t[]> samples{new int16_t[kLeads * kSamplesPerLead]()};
    std::unique_ptr<int16_t[]> pace{new int16_t[kPaceWords]()};
    std::unique_ptr<int32_t[]> ctrlAnalysis{new int32_t[kCtrlAnalysisWords]()};
    std::unique_ptr<int32_t[]> ctrlOutput{new int32_t[kCtrlWords]()};
    std::unique_ptr<int32_t[]> ctrlInput{new int32_t[kCtrlWords]()};
    std::unique_ptr<int32_t[]> ctrlRep{new int32_t[kCtrlWords]()};
    std::unique_ptr<int16_t[]> textTable{new int16_t[kTextTableWords]()};
    std::unique_ptr<unsigned char[]> pedNorm{new unsigned char[kPedNormBytes]()};
    std::unique_ptr<unsigned char[]> textResult{new unsigned char[kTextResultBytes]()};
    std::unique_ptr<int16_t[]> measVector{new int16_t[kMeasWords]()};
    std::unique_ptr<unsigned char[]> repCycles{new unsigned char[kRepCycleBytes]()};
    sAnalyseInputType In;
    sAnalyseOutputType Out;

    AnalysisBuffers() {
        In.pEcgHeader = header.get();
        In.pEcgSamples = samples.get();
        In.pPaceInfo = pace.get();
        In.pCtrlAnalysis = ctrlAnalysis.get();
        In.pCtrlOutput = ctrlOutput.get();
        In.pCtrlInput = ctrlInput.get();
        In.pCtrlRep = ctrlRep.get();
        In.pTextTable = textTable.get();
        In.pPedNorm = pedNorm.get();
        Out.pTextResult = textResult.get();
        Out.pMeasVector = measVector.get();
        Out.pRepCycles = repCycles.get();
    }
    AnalysisBuffers(const AnalysisBuffers&) = delete;
    AnalysisBuffers& operator=(const AnalysisBuffers&) = delete;
};

}  // namespace hes
