#include "analysis/analysis_driver.h"
#include "analysis/work_folder.h"

#include "core/message_sink.h"
#include "engine/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

hes::sAnalyseInputType In;
hes::sAnalyseOutputType Out;
int g_nHesAnalysisResult = -1;
unsigned char* g_pAnaTextResult = nullptr;
int16_t* g_pMeasurementVector = nullptr;
unsigned char* g_pRepresentative = nullptr;
REPINFO g_repInfo;
int g_nHesDriverError = 0;

namespace {

// The buffers In and Out point into; owned here for the life of the process
// (or until DeallocAnalysisMem).
struct DriverBuffers {
    std::unique_ptr<unsigned char[]> header;
    std::unique_ptr<int16_t[]> samples;
    std::unique_ptr<int16_t[]> pace;
    std::unique_ptr<int32_t[]> ctrlAnalysis, ctrlOutput, ctrlInput, ctrlRep;
    std::unique_ptr<int16_t[]> textTable;
    std::unique_ptr<unsigned char[]> pedNorm;
    std::unique_ptr<unsigned char[]> textResult;
    std::unique_ptr<int16_t[]> measVector;
    std::unique_ptr<unsigned char[]> repCycles;
    std::unique_ptr<unsigned char[]> anaText;  // g_pAnaTextResult
};
DriverBuffers g_buffers;

AnalysisEngineFn g_engine = &hes::AnalyseEcg;
TypedAnalysisEngineFn g_typedEngine = &hes::AnalyseInput;

// Zero-filled so that nothing the engine or a later delivery reads is ever
// uninitialised memory.
template <typename T>
bool Reserve(std::unique_ptr<T[]>& p, std::size_t count)
{
    if (!p)
        p.reset(new (std::nothrow) T[count]());
    return p != nullptr;
}

void SetName(char (&field)[60], const char* name)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, name, sizeof field - 1);
}

// A program-relative name as the engine's structures carry it ("./x/y") turned
// into a path below the program folder.
fs::path InFolder(const fs::path& folder, const char* name)
{
    std::string rel = name;
    if (rel.rfind("./", 0) == 0)
        rel.erase(0, 2);
    return (folder.empty() ? fs::path(".") : folder) / fs::path(rel);
}

// Reads up to `bytes` bytes; gives how many were read, -1 when the file does
// not open.
long ReadBytes(const fs::path& path, void* to, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    in.read(static_cast<char*>(to), std::streamsize(bytes));
    return long(in.gcount());
}

int Read_Text(const fs::path& folder)
{
    SetName(In.szTextFile, AnalysisTextFileName(In.pCtrlAnalysis[2]));
    SetName(In.szNormFile, AnalysisNormFileName(In.pCtrlAnalysis[7]));
    std::vector<unsigned char> raw(hes::kTextTableWords * 2);
    const long got = ReadBytes(InFolder(folder, In.szTextFile), raw.data(), raw.size());
    if (got < 0)
        return kAnaErrOpenText;
    if (std::size_t(got) < raw.size())
        return kAnaErrShortText;
    for (std::size_t i = 0; i < hes::kTextTableWords; ++i)
        In.pTextTable[i] = int16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
    return 0;
}

// An input given in memory is copied; otherwise the input file is read.
int Read_Patient(const fs::path& folder, const uint8_t* header, const int16_t* samples, const section7& spikes)
{
    if (header != nullptr && samples != nullptr) {
        std::memcpy(In.pEcgHeader, header, hes::kHeaderBytes);
        std::memcpy(In.pEcgSamples, samples, hes::kSampleBytes);
        std::fill(In.pPaceInfo, In.pPaceInfo + hes::kPaceWords, int16_t{0});
    } else if (In.pCtrlInput[0] == 0) {
        // An input file lies in the process's private work folder, whatever
        // folder its name mentions.
        std::ifstream in(AnalysisWorkFolder() / fs::path(In.szInputFile).filename(), std::ios::binary);
        if (!in)
            return kAnaErrOpenInput;
        in.read(reinterpret_cast<char*>(In.pEcgHeader), std::streamsize(hes::kHeaderBytes));
        if (std::size_t(in.gcount()) < hes::kHeaderBytes)
            return kAnaErrShortHeader;
        std::vector<unsigned char> raw(hes::kSampleBytes);
        in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
        if (std::size_t(in.gcount()) < raw.size())
            return kAnaErrShortSamples;
        for (std::size_t i = 0; i < raw.size() / 2; ++i)
            In.pEcgSamples[i] = int16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
        // A previous run's spike list must not leak into this record, so the
        // whole description is cleared, not only the state words.
        std::fill(In.pPaceInfo, In.pPaceInfo + hes::kPaceWords, int16_t{0});
    }
    SetPaceSpikes(spikes);
    return 0;
}

int InitPedNorm(const fs::path& folder)
{
    const long got = ReadBytes(InFolder(folder, In.szNormFile), In.pPedNorm, hes::kPedNormBytes);
    if (got < 0)
        return kAnaErrOpenNorm;
    if (std::size_t(got) < hes::kPedNormBytes)
        return kAnaErrShortNorm;
    return 0;
}

// The log closes on every way out of the run.
struct LogFile {
    std::FILE* f = nullptr;
    ~LogFile()
    {
        if (f != nullptr)
            std::fclose(f);
    }
};

} // namespace

int AllocAnalysisMem()
{
    DriverBuffers& b = g_buffers;
    if (!Reserve(b.header, hes::kHeaderBytes))
        return 1;
    if (!Reserve(b.samples, std::size_t(hes::kLeads) * hes::kSamplesPerLead))
        return 2;
    if (!Reserve(b.pace, hes::kPaceWords))
        return 3;
    if (!Reserve(b.ctrlAnalysis, hes::kCtrlAnalysisWords))
        return 4;
    if (!Reserve(b.ctrlOutput, hes::kCtrlWords))
        return 5;
    if (!Reserve(b.ctrlInput, hes::kCtrlWords))
        return 6;
    if (!Reserve(b.ctrlRep, hes::kCtrlWords))
        return 7;
    if (!Reserve(b.textTable, hes::kTextTableWords))
        return 8;
    if (!Reserve(b.pedNorm, hes::kPedNormBytes))
        return 9;
    if (!Reserve(b.textResult, hes::kTextResultBytes))
        return 11;
    if (!Reserve(b.measVector, hes::kMeasWords))
        return 12;
    if (!Reserve(b.repCycles, hes::kRepCycleBytes))
        return 13;
    if (!Reserve(b.anaText, hes::kTextResultBytes))
        return 11;
    In.pEcgHeader = b.header.get();
    In.pEcgSamples = b.samples.get();
    In.pPaceInfo = b.pace.get();
    In.pCtrlAnalysis = b.ctrlAnalysis.get();
    In.pCtrlOutput = b.ctrlOutput.get();
    In.pCtrlInput = b.ctrlInput.get();
    In.pCtrlRep = b.ctrlRep.get();
    In.pTextTable = b.textTable.get();
    In.pPedNorm = b.pedNorm.get();
    Out.pTextResult = b.textResult.get();
    Out.pMeasVector = b.measVector.get();
    Out.pRepCycles = b.repCycles.get();
    // The review window may hand in a text buffer of its own; ours is the
    // fallback so that a delivery never writes through a null pointer.
    if (g_pAnaTextResult == nullptr)
        g_pAnaTextResult = b.anaText.get();
    g_pMeasurementVector = Out.pMeasVector;
    return 0;
}

int DeallocAnalysisMem()
{
    In = hes::sAnalyseInputType{};
    Out = hes::sAnalyseOutputType{};
    if (g_pAnaTextResult == g_buffers.anaText.get())
        g_pAnaTextResult = nullptr;
    g_pMeasurementVector = nullptr;
    g_pRepresentative = nullptr;
    g_buffers = DriverBuffers{};
    return 1;
}

int AnalysisLanguageCode(int nLanguage)
{
    switch (nLanguage) {
    case 1: return 48;
    case 2: return 33;
    case 3: return 39;
    case 4: return 34;
    case 5: return 49;
    case 6: return 31;
    default: return 1;
    }
}

const char* AnalysisTextFileName(int nLanguageCode)
{
    switch (nLanguageCode) {
    case 31: return "./netherlands.bin";
    case 33: return "./french.bin";
    case 34: return "./spain.bin";
    case 341: return "./catalan.bin";
    case 39: return "./italy.bin";
    case 48: return "./polish.bin";
    case 49: return "./german.bin";
    default: return "./english.bin";
    }
}

const char* AnalysisNormFileName(int nNormChoice)
{
    switch (nNormChoice) {
    case 0: return " ";
    case 5: return "./ped05_95.bin";
    case 25: return "./ped25_75.bin";
    default: return "./ped02_98.bin";
    }
}

void Read_Control()
{
    std::fill(In.pCtrlAnalysis, In.pCtrlAnalysis + hes::kCtrlAnalysisWords, 0);
    std::fill(In.pCtrlOutput, In.pCtrlOutput + hes::kCtrlWords, 0);
    std::fill(In.pCtrlInput, In.pCtrlInput + hes::kCtrlWords, 0);
    std::fill(In.pCtrlRep, In.pCtrlRep + hes::kCtrlWords, 0);
    In.pCtrlAnalysis[0] = -1;
    In.pCtrlAnalysis[2] = 1;
    In.pCtrlAnalysis[7] = 2;
    In.pCtrlOutput[0] = 2;
    In.pCtrlOutput[1] = 1;
    In.pCtrlOutput[2] = 1;
    In.pCtrlInput[0] = 0;
    In.pCtrlRep[0] = 11;
    In.pCtrlRep[1] = 0;
}

void SetPaceSpikes(const section7& spikes)
{
    int16_t* w = In.pPaceInfo;
    if (w == nullptr)
        return;
    const section7& g = spikes;
    constexpr int kPaceSourceWord = 2;  // 1: the description comes from the record
    w[kPaceSourceWord] = 1;
    if (g.nSpikes > 0) {
        w[hes::kPaceStateWord] = 2;
        w[hes::kPaceCountWord] = int16_t(g.nSpikes);
        const std::size_t listed =
            std::min<std::size_t>({std::size_t(g.nSpikes), g.spikeList.size(), std::size_t(hes::kPaceListMax)});
        for (std::size_t i = 0; i < listed; ++i) {
            w[hes::kPaceTimeWord + i] = int16_t(g.spikeList[i].nTime);
            w[hes::kPaceFlagWord + i] = 1;
        }
    } else {
        w[hes::kPaceStateWord] = 1;
    }
}

AnalysisEngineFn SetAnalysisEngine(AnalysisEngineFn fn)
{
    AnalysisEngineFn previous = g_engine;
    g_engine = fn != nullptr ? fn : &hes::AnalyseEcg;
    return previous;
}

TypedAnalysisEngineFn SetTypedAnalysisEngine(TypedAnalysisEngineFn fn)
{
    TypedAnalysisEngineFn previous = g_typedEngine;
    g_typedEngine = fn != nullptr ? fn : &hes::AnalyseInput;
    return previous;
}

namespace {
int RunHes(int nLanguage, const fs::path& programFolder, const uint8_t* header, const int16_t* samples,
           const section7* spikes, EngineRun* run = nullptr);
void DeliverOutputs(int code, LogFile& log);
void DeliverTyped(int code, EngineRun& run);
}

int RunHesAnalysis(int nLanguage, const fs::path& programFolder, const section7* spikes)
{
    return RunHes(nLanguage, programFolder, nullptr, nullptr, spikes);
}

int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage, const fs::path& programFolder,
                          const section7* spikes)
{
    if (header == nullptr || samples == nullptr)
        return 0;
    return RunHes(nLanguage, programFolder, header, samples, spikes);
}

int RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage, const fs::path& programFolder,
                          const section7* spikes, EngineRun& run)
{
    run = EngineRun{};
    if (header == nullptr || samples == nullptr)
        return 0;
    return RunHes(nLanguage, programFolder, header, samples, spikes, &run);
}

namespace {

int RunHes(int nLanguage, const fs::path& programFolder, const uint8_t* header, const int16_t* samples,
           const section7* spikes, EngineRun* run)
{
    static const section7 kNoSpikes;
    // A run that stops early must not leave the last run's outcome looking
    // like this one's.
    g_nHesAnalysisResult = -1;
    g_pRepresentative = nullptr;
    g_nHesDriverError = 0;
    if (const int failed = AllocAnalysisMem(); failed != 0) {
        TraceLine("Analysis memory could not be reserved (" + std::to_string(failed) + ")");
        return 0;
    }

    // The run is recorded in the run log; a library writes nothing to the
    // console.
    SetName(In.szControlFile, "./hes.cfg");
    Read_Control();
    In.pCtrlAnalysis[2] = AnalysisLanguageCode(nLanguage);

    int error = 0;
    if (In.pCtrlOutput[1] >= 0)
        error = Read_Text(programFolder);

    LogFile log;
    if (error == 0) {
        log.f = std::fopen(InFolder(programFolder, "./RUNHES.LST").string().c_str(), "w");
        if (log.f == nullptr)
            error = kAnaErrLog;
    }
    if (error != 0) {
        g_nHesDriverError = error;
        TraceLine("Analysis not run: error " + std::to_string(error));
        return 0;
    }

    // The log names the input; one in memory has no file.
    SetName(In.szInputFile, header != nullptr ? "(examination in memory)" : "./temp_ana/pstdana.sav");
    SetName(In.szPmFile, "./temp_ana/PSTD01.pm");
    SetName(Out.szRepFile, "./temp_ana/PSTD01.rep");
    SetName(Out.szMesFile, "./temp_ana/PSTD01.mes");
    SetName(Out.szBecFile, "./temp_ana/PSTD01.bec");
    std::fprintf(log.f, "\nAnalysis with %s  %s  %s  %s  %s", In.szInputFile, In.szPmFile, Out.szRepFile,
                 Out.szMesFile, Out.szBecFile);

    error = Read_Patient(programFolder, header, samples, spikes != nullptr ? *spikes : kNoSpikes);
    if (error != 0) {
        std::fprintf(log.f, " Techn. Error# %d", error);
        g_nHesDriverError = error;
        return 0;
    }
    if (In.pCtrlAnalysis[7] != 0) {
        error = InitPedNorm(programFolder);
        if (error != 0) {
            std::fprintf(log.f, "InitPedNorm Technical Error %d", error);
            g_nHesDriverError = error;
            return 0;
        }
    }

    const int code = run != nullptr ? g_typedEngine(In, run->analysis) : g_engine(In, Out);
    g_nHesAnalysisResult = code;
    if (code == 0)
        std::fputs(" Analysis OK", log.f);
    else
        std::fprintf(log.f, " HES Error %d\n", code);

    if (run != nullptr)
        DeliverTyped(code, *run);
    else
        DeliverOutputs(code, log);
    std::fputs(" <<<", log.f);
    return 0;
}

// The deliveries by result code: measurements and statements below 1000,
// beats for 0 and 600-999.
bool DeliversMeasurements(int code) { return In.pCtrlOutput[2] > 0 && code < 1000; }
bool DeliversBeats(int code) { return In.pCtrlOutput[0] >= 1 && (code == 0 || (code >= 600 && code <= 999)); }
bool DeliversText(int code) { return In.pCtrlOutput[1] >= 0 && code < 1000; }

void DeliverTyped(int code, EngineRun& run)
{
    run.result = code;
    run.measurementsDelivered = DeliversMeasurements(code);
    run.beatsDelivered = DeliversBeats(code);
    if (DeliversText(code))
        run.statements = hes::StatementLines(run.analysis, In.pTextTable);
}

void DeliverOutputs(int code, LogFile& log)
{
    int delivery = 0;
    if (DeliversMeasurements(code)) {
        g_pMeasurementVector = Out.pMeasVector;
        if (g_pMeasurementVector == nullptr)
            delivery = kAnaErrDeliverMeasurements;
    }
    if (delivery == 0 && DeliversBeats(code)) {
        g_pRepresentative = Out.pRepCycles;
        if (g_pRepresentative == nullptr)
            delivery = kAnaErrDeliverBeats;
    }
    if (delivery == 0 && DeliversText(code)) {
        if (g_pAnaTextResult == nullptr || Out.pTextResult == nullptr)
            delivery = kAnaErrDeliverText;
        else
            std::memcpy(g_pAnaTextResult, Out.pTextResult, hes::kTextResultBytes);
    }
    if (delivery != 0) {
        std::fprintf(log.f, " Techn. Error %d", delivery);
        g_nHesDriverError = delivery;
    }
}

} // namespace
