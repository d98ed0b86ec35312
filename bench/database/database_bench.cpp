// Store of N patients and 5 N examinations: open until the sorted list is
// ready, save, add one patient, walk the lists; and, for comparison, the
// plain read and the atomic write of the same bytes.

#include "core/atomic_file.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/stores.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

std::u16string Word(std::mt19937& gen, int minLen, int maxLen)
{
    std::uniform_int_distribution<int> len(minLen, maxLen), letter(0, 25);
    std::u16string s(std::size_t(len(gen)), u'a');
    for (auto& c : s)
        c = char16_t(u'a' + letter(gen));
    s[0] = char16_t(s[0] - u'a' + u'A');
    return s;
}

struct Store {
    fs::path dir;
    uint64_t patientBytes = 0;
    uint64_t examBytes = 0;
};

// One generated store per size, kept for the whole run and removed after it.
struct Stores : std::map<int, Store> {
    ~Stores()
    {
        std::error_code ec;
        for (auto& [n, s] : *this)
            fs::remove_all(s.dir, ec);
    }
};

const Store& GetStore(int patients)
{
    static Stores stores;
    auto it = stores.find(patients);
    if (it != stores.end())
        return it->second;
    Store s;
    s.dir = fs::temp_directory_path() / ("lumbrix-bench-" + std::to_string(patients));
    fs::remove_all(s.dir);
    fs::create_directories(s.dir);
    std::mt19937 gen(1234);

    std::vector<uint8_t> out;
    dbfile::Key key;
    dbfile::BeginFrame(out, dbfile::kPatientHeader, patients, patients, key);
    for (int i = 1; i <= patients; ++i) {
        PatientData p;
        p.nPatientID = i;
        CopyArrayToBuff(p.szSurname, Word(gen, 4, 14));
        CopyArrayToBuff(p.szFirstName, Word(gen, 3, 9));
        CopyArrayToBuff(p.szPatientNumber, FromUtf8(std::to_string(10000000 + i)));
        CopyArrayToBuff(p.szCity, Word(gen, 4, 12));
        CopyArrayToBuff(p.szStreet, Word(gen, 5, 15));
        CopyArrayToBuff(p.szHouseNumber, u"12");
        CopyArrayToBuff(p.szPostalCode, u"00-950");
        CopyArrayToBuff(p.szPhoneNumber, u"+48 600 000 000");
        p.bornDate = {1930 + int(gen() % 80), int8_t(1 + gen() % 12), int8_t(1 + gen() % 28)};
        p.nSex = int8_t(1 + gen() % 2);
        p.nHeight = 170;
        p.nWeight = 70;
        AppendPatientRecord(out, p);
    }
    dbfile::EndFrame(out, key);
    WriteFileAtomically(s.dir / "dbfile2.dat", out);
    s.patientBytes = out.size();

    const int exams = 5 * patients;
    dbfile::BeginFrame(out, dbfile::kExamHeader, exams, exams, key);
    for (int i = 1; i <= exams; ++i) {
        ExamData e;
        e.nExamID = i;
        e.nPatientID = 1 + int(gen() % uint32_t(patients));
        e.examDate = {2020, 5, 17};
        e.examTime = {10, 20, 30};
        e.nExamLength = 10000;
        AppendExamRecord(out, e);
    }
    dbfile::EndFrame(out, key);
    WriteFileAtomically(s.dir / "dbexam2.dat", out);
    s.examBytes = out.size();
    return stores.emplace(patients, s).first->second;
}

// The same files in a store that also has every examination's folder
// "pat%d/ex%d", as a store in use has.
const Store& GetStoreWithFolders(int patients)
{
    static Stores stores;
    auto it = stores.find(patients);
    if (it != stores.end())
        return it->second;
    Store s = GetStore(patients);
    const fs::path files = s.dir;
    s.dir = fs::temp_directory_path() / ("lumbrix-bench-folders-" + std::to_string(patients));
    fs::remove_all(s.dir);
    fs::create_directories(s.dir);
    for (const char* name : {dbfile::kPatientFileName, dbfile::kExamFileName})
        fs::copy_file(files / name, s.dir / name);
    CExamDataBase exams;
    exams.OpenExamDBFile(s.dir);
    for (int i = 0; i < exams.GetSize(); ++i)
        fs::create_directories(ExamFolder(s.dir, exams.At(std::size_t(i)).nPatientID, exams.At(std::size_t(i)).nExamID));
    return stores.emplace(patients, s).first->second;
}

// range(1) != 0: the store with its folders.
const Store& StoreOf(const benchmark::State& state)
{
    return state.range(1) != 0 ? GetStoreWithFolders(int(state.range(0))) : GetStore(int(state.range(0)));
}

void MemoryCounters(benchmark::State& state, const Store& s)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = double(s.patientBytes + s.examBytes) / 1e6;
}

// The peak resident size from here on (Linux: VmHWM, reset through
// clear_refs), so that a figure leaves out the generating of the store:
// the memory it freed goes back to the system first, or it would count.
void ResetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_ReadBothFiles(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    std::vector<uint8_t> a, b;
    for (auto _ : state) {
        ReadWholeFile(s.dir / "dbfile2.dat", a);
        ReadWholeFile(s.dir / "dbexam2.dat", b);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (s.patientBytes + s.examBytes)));
    MemoryCounters(state, s);
}

// Opening both files of the store: side by side as the program does, or
// one after the other on one thread.
void OpenStore(benchmark::State& state, bool sideBySide)
{
    const Store& s = StoreOf(state);
    ResetPeakMemory();
    CPatientDataBase patients;
    CExamDataBase exams;
    for (auto _ : state) {
        const bool opened = sideBySide ? OpenStoreDatabases(patients, exams, s.dir)
                                       : patients.OpenPatientFile(s.dir) && exams.OpenExamDBFile(s.dir);
        if (!opened || exams.LastStatus() != dbfile::FrameStatus::Ok)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(patients.GetSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (s.patientBytes + s.examBytes)));
    MemoryCounters(state, s);
    state.counters["open_peak_rss_MB"] = PeakMemoryMB();
}

void BM_OpenStore(benchmark::State& state) { OpenStore(state, true); }
void BM_OpenFilesOneByOne(benchmark::State& state) { OpenStore(state, false); }

void BM_WritePatientBytes(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    std::vector<uint8_t> bytes;
    ReadWholeFile(s.dir / "dbfile2.dat", bytes);
    const fs::path copy = s.dir / "copy.dat";
    for (auto _ : state)
        WriteFileAtomically(copy, bytes);
    state.SetBytesProcessed(int64_t(state.iterations() * s.patientBytes));
}

// The first change after an opening also removes abandoned temporary files,
// which reads the store folder's names.
void BM_OpenAndSavePatients(benchmark::State& state)
{
    const Store& s = StoreOf(state);
    CPatientDataBase patients;
    for (auto _ : state) {
        patients.OpenPatientFile(s.dir);
        patients.UpdateDBFile();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * s.patientBytes));
}

void BM_SavePatients(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    CPatientDataBase patients;
    patients.OpenPatientFile(s.dir);
    for (auto _ : state)
        patients.UpdateDBFile();
    state.SetBytesProcessed(int64_t(state.iterations() * s.patientBytes));
    MemoryCounters(state, s);
}

void BM_AddPatient(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    CPatientDataBase patients;
    patients.OpenPatientFile(s.dir);
    std::mt19937 gen(99);
    for (auto _ : state) {
        PatientData p;
        CopyArrayToBuff(p.szSurname, Word(gen, 4, 14));
        CopyArrayToBuff(p.szFirstName, Word(gen, 3, 9));
        patients.AddPatient(p);
    }
    // The store grows by the iterations; the benchmarks after this one see a few more patients.
    state.SetBytesProcessed(int64_t(state.iterations() * s.patientBytes));
    MemoryCounters(state, s);
}

void BM_SaveExams(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    CExamDataBase exams;
    exams.OpenExamDBFile(s.dir);
    for (auto _ : state)
        exams.UpdateDBFile();
    state.SetBytesProcessed(int64_t(state.iterations() * s.examBytes));
}

// The walk over all patients in list order, on the file as our writer
// leaves it (in list order: saved and opened again).
void BM_WalkPatients(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    CPatientDataBase patients;
    patients.OpenPatientFile(s.dir);
    patients.UpdateDBFile();
    patients.OpenPatientFile(s.dir);
    auto p = std::make_unique<PatientData>();
    for (auto _ : state) {
        int n = 0;
        for (patients.MoveFirst(); !patients.IsLast(); patients.MoveNext()) {
            patients.GetCurrent(*p, -1);
            n += p->nPatientID & 1;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * patients.GetSize());
}

void BM_WalkExamsOfOnePatient(benchmark::State& state)
{
    const Store& s = GetStore(int(state.range(0)));
    CExamDataBase exams;
    exams.OpenExamDBFile(s.dir);
    for (auto _ : state) {
        int n = 0;
        ExamData e;
        for (exams.MoveFirst(); !exams.IsLast(); exams.MoveNext()) {
            exams.GetCurrent(e, -1);
            n += e.nPatientID == 17;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * exams.GetSize());
}

} // namespace

BENCHMARK(BM_ReadBothFiles)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
// range(1): 1 with the examination folders.
BENCHMARK(BM_OpenStore)->Args({10000, 0})->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFilesOneByOne)->Args({10000, 0})->Args({50000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePatientBytes)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePatients)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndSavePatients)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveExams)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPatient)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPatients)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkExamsOfOnePatient)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
