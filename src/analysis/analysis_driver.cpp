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

// The buffers In and Out point into; owned by the driver (until
// DeallocAnalysisMem).
struct AnalysisDriver::Buffers {
    std::unique_ptr<unsigned char[]> header;
    std::unique_ptr<int16_t[]> samples;
    std::unique_ptr<int16_t[]> pace;
    std::unique_ptr<int32_t[]> ctrlAnalysis, ctrlOutput, ctrlInput, ctrlRep;
    std::unique_ptr<int16_t[]> textTable;
    std::unique_ptr<unsigned char[]> pedNorm;
    std::unique_ptr<unsigned char[]> textResult;
    std::unique_ptr<int16_t[]> measVector;
    std::unique_ptr<unsigned char[]> repCycles;
    std::unique_ptr<unsigned char[]> anaText;  // the delivered statement lines
};

namespace {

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

} // namespace

int AnalysisDriver::Read_Text(const fs::path& folder)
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
int AnalysisDriver::Read_Patient(const uint8_t* header, const int16_t* samples, const section7& spikes)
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

int AnalysisDriver::InitPedNorm(const fs::path& folder)
{
    const long got = ReadBytes(InFolder(folder, In.szNormFile), In.pPedNorm, hes::kPedNormBytes);
    if (got < 0)
        return kAnaErrOpenNorm;
    if (std::size_t(got) < hes::kPedNormBytes)
        return kAnaErrShortNorm;
    return 0;
}

namespace {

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

AnalysisDriver::AnalysisDriver()
    : m_buffers(std::make_unique<Buffers>()), m_engine(&hes::AnalyseEcg), m_typedEngine(&hes::AnalyseInput)
{
}

AnalysisDriver::~AnalysisDriver() = default;

void AnalysisDriver::ResetOutcome()
{
    m_refusal = AnalysisRefusal::None;
    m_error = Error{};
    m_nHesAnalysisResult = -1;
    m_pRepresentative = nullptr;
    m_lastRun = EngineRun{};
}

int AnalysisDriver::AllocAnalysisMem()
{
    Buffers& b = *m_buffers;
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
    if (m_pAnaTextResult == nullptr)
        m_pAnaTextResult = b.anaText.get();
    m_pMeasurementVector = Out.pMeasVector;
    return 0;
}

int AnalysisDriver::DeallocAnalysisMem()
{
    In = hes::sAnalyseInputType{};
    Out = hes::sAnalyseOutputType{};
    if (m_pAnaTextResult == m_buffers->anaText.get())
        m_pAnaTextResult = nullptr;
    m_pMeasurementVector = nullptr;
    m_pRepresentative = nullptr;
    *m_buffers = Buffers{};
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

void AnalysisDriver::Read_Control()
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

void AnalysisDriver::SetPaceSpikes(const section7& spikes)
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

AnalysisEngineFn AnalysisDriver::SetAnalysisEngine(AnalysisEngineFn fn)
{
    AnalysisEngineFn previous = m_engine;
    m_engine = fn != nullptr ? fn : &hes::AnalyseEcg;
    return previous;
}

TypedAnalysisEngineFn AnalysisDriver::SetTypedAnalysisEngine(TypedAnalysisEngineFn fn)
{
    TypedAnalysisEngineFn previous = m_typedEngine;
    m_typedEngine = fn != nullptr ? fn : &hes::AnalyseInput;
    return previous;
}



int AnalysisDriver::RunHesAnalysis(int nLanguage, const fs::path& programFolder, const section7* spikes)
{
    return RunHes(nLanguage, programFolder, nullptr, nullptr, spikes, nullptr);
}

int AnalysisDriver::RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                                          const fs::path& programFolder, const section7* spikes)
{
    if (header == nullptr || samples == nullptr)
        return 0;
    return RunHes(nLanguage, programFolder, header, samples, spikes, nullptr);
}

int AnalysisDriver::RunHesAnalysisOnInput(const uint8_t* header, const int16_t* samples, int nLanguage,
                                          const fs::path& programFolder, const section7* spikes, EngineRun& run)
{
    run = EngineRun{};
    if (header == nullptr || samples == nullptr)
        return 0;
    return RunHes(nLanguage, programFolder, header, samples, spikes, &run);
}

int AnalysisDriver::RunHes(int nLanguage, const fs::path& programFolder, const uint8_t* header,
                           const int16_t* samples, const section7* spikes, EngineRun* run)
{
    static const section7 kNoSpikes;
    // A run that stops early must not leave the last run's outcome looking
    // like this one's.
    m_nHesAnalysisResult = -1;
    m_pRepresentative = nullptr;
    m_nHesDriverError = 0;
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
        const fs::path& logFolder = m_runLogFolder.empty() ? programFolder : m_runLogFolder;
        log.f = std::fopen(InFolder(logFolder, "./RUNHES.LST").string().c_str(), "w");
        if (log.f == nullptr)
            error = kAnaErrLog;
    }
    if (error != 0) {
        m_nHesDriverError = error;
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

    error = Read_Patient(header, samples, spikes != nullptr ? *spikes : kNoSpikes);
    if (error != 0) {
        std::fprintf(log.f, " Techn. Error# %d", error);
        m_nHesDriverError = error;
        return 0;
    }
    if (In.pCtrlAnalysis[7] != 0) {
        error = InitPedNorm(programFolder);
        if (error != 0) {
            std::fprintf(log.f, "InitPedNorm Technical Error %d", error);
            m_nHesDriverError = error;
            return 0;
        }
    }

    const int code = run != nullptr ? m_typedEngine(In, run->analysis) : m_engine(In, Out);
    m_nHesAnalysisResult = code;
    if (code == 0)
        std::fputs(" Analysis OK", log.f);
    else
        std::fprintf(log.f, " HES Error %d\n", code);

    if (run != nullptr) {
        DeliverTyped(code, *run);
    } else if (const int delivery = DeliverOutputs(code); delivery != 0) {
        std::fprintf(log.f, " Techn. Error %d", delivery);
        m_nHesDriverError = delivery;
    }
    std::fputs(" <<<", log.f);
    return 0;
}

// The deliveries by result code: measurements and statements below 1000,
// beats for 0 and 600-999.
bool AnalysisDriver::DeliversMeasurements(int code) const { return In.pCtrlOutput[2] > 0 && code < 1000; }
bool AnalysisDriver::DeliversBeats(int code) const { return In.pCtrlOutput[0] >= 1 && (code == 0 || (code >= 600 && code <= 999)); }
bool AnalysisDriver::DeliversText(int code) const { return In.pCtrlOutput[1] >= 0 && code < 1000; }

void AnalysisDriver::DeliverTyped(int code, EngineRun& run) const
{
    run.result = code;
    run.measurementsDelivered = DeliversMeasurements(code);
    run.beatsDelivered = DeliversBeats(code);
    if (DeliversText(code))
        run.statements = hes::StatementLines(run.analysis, In.pTextTable);
}

// 0, or the delivery that failed.
int AnalysisDriver::DeliverOutputs(int code)
{
    int delivery = 0;
    if (DeliversMeasurements(code)) {
        m_pMeasurementVector = Out.pMeasVector;
        if (m_pMeasurementVector == nullptr)
            delivery = kAnaErrDeliverMeasurements;
    }
    if (delivery == 0 && DeliversBeats(code)) {
        m_pRepresentative = Out.pRepCycles;
        if (m_pRepresentative == nullptr)
            delivery = kAnaErrDeliverBeats;
    }
    if (delivery == 0 && DeliversText(code)) {
        if (m_pAnaTextResult == nullptr || Out.pTextResult == nullptr)
            delivery = kAnaErrDeliverText;
        else
            std::memcpy(m_pAnaTextResult, Out.pTextResult, hes::kTextResultBytes);
    }
    return delivery;
}
