// WFDB records of 200 MiB and 2 GiB: what `ecgtool info` reads (the header,
// the length from the file sizes, the first 10 s) and one window of what
// `ecgtool csv` reads at a time, with the process's peak memory. The record
// is made once in the temporary folder and removed at the end.

#include "formats/wfdb.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct BigRecords {
    fs::path dir = fs::temp_directory_path() / ("lumbrix-wfdb-bench-" + std::to_string(getpid()));
    BigRecords()
    {
        fs::create_directories(dir);
        for (const auto& [name, bytes] : {std::pair<const char*, uint64_t>{"small", uint64_t(200) << 20},
                                          std::pair<const char*, uint64_t>{"big", uint64_t(2) << 30}}) {
            std::ofstream dat(dir / (std::string(name) + ".dat"), std::ios::binary);
            std::vector<char> block(1 << 20);
            std::minstd_rand rng(7);
            for (auto& c : block)
                c = char(rng());
            for (uint64_t written = 0; written < bytes; written += block.size())
                dat.write(block.data(), std::streamsize(block.size()));
            std::ofstream hea(dir / (std::string(name) + ".hea"));
            hea << name << " 12 500\n";
            for (const char* lead : {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"})
                hea << name << ".dat 16 1000/mV 16 0 0 0 0 " << lead << "\n";
        }
    }
    ~BigRecords()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const BigRecords& Records()
{
    static const BigRecords records;
    return records;
}

double PeakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

const char* Name(int64_t arg) { return arg == 0 ? "small.hea" : "big.hea"; }

// Arg 0: 200 MiB, 1: 2 GiB.
void BM_WfdbInfo(benchmark::State& state)
{
    const fs::path file = Records().dir / Name(state.range(0));
    for (auto _ : state) {
        WfdbHeader header;
        std::string error;
        int64_t frames = 0;
        if (!ReadWfdbHeader(file, header, error) || !CountWfdbFrames(file, header, frames, error))
            state.SkipWithError(error.c_str());
        WfdbRecord record;
        WfdbReadOptions window;
        window.nMaxFrames = 5000;
        if (!ReadWfdbRecord(file, record, error, window))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(frames);
    }
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_WfdbInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One csv window (1 Mi values) from the middle of the record.
void BM_WfdbCsvWindow(benchmark::State& state)
{
    const fs::path file = Records().dir / Name(state.range(0));
    WfdbHeader header;
    std::string error;
    int64_t frames = 0;
    ReadWfdbHeader(file, header, error);
    CountWfdbFrames(file, header, frames, error);
    for (auto _ : state) {
        WfdbRecord record;
        WfdbReadOptions window;
        window.nFirstFrame = frames / 2;
        window.nMaxFrames = (int64_t(1) << 20) / 12;
        if (!ReadWfdbRecord(file, record, error, window))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(record.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(1) << 21));
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_WfdbCsvWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
