// Reading and writing SCP-ECG records, Huffman decoding against a CRC pass
// over the same bytes, and long-recording windows of a 24-hour HES file.

#include "formats/checksum.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/scp_sections.h"
#include "formats/scp_writer.h"

#include <benchmark/benchmark.h>

#include <array>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

fs::path Data()
{
    const char* env = std::getenv("LUMBRIX_SHARED_DATA");
    return env ? env : LUMBRIX_SHARED_DATA_DEFAULT;
}

std::vector<uint8_t> Load(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ReadFile(benchmark::State& state, const char* name)
{
    const auto bytes = Load(Data() / name);
    if (bytes.empty()) {
        state.SkipWithError("public data missing");
        return;
    }
    sig_lead_group g;
    g.CreateLeads(12, kDecodeBufferSamples);
    CEcgScpData reader(&g);
    ExamData e;
    ecg_scp_data rec;
    for (auto _ : state) {
        const int r = reader.ReadScpBuffer(bytes.data(), bytes.size(), &e, &rec);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
void BM_ReadScp_Example12LeadHuffman(benchmark::State& s) { ReadFile(s, "ecgtoolkit/Example.scp"); }
void BM_ReadScp_Contec12LeadUncoded(benchmark::State& s) { ReadFile(s, "ecg-contec/0000050.ECG.scp"); }
void BM_ReadScp_Swifteen12LeadHuffman(benchmark::State& s) { ReadFile(s, "swifteen-scp-writer/test.scp"); }
BENCHMARK(BM_ReadScp_Example12LeadHuffman);
BENCHMARK(BM_ReadScp_Contec12LeadUncoded);
BENCHMARK(BM_ReadScp_Swifteen12LeadHuffman);

// Section 6 of the example alone: Huffman decoding and 2nd differences of
// 12 x 5000 samples, against a CRC pass over the same bytes.
void BM_Huffman_Section6(benchmark::State& state)
{
    const auto bytes = Load(Data() / "ecgtoolkit/Example.scp");
    scp::SectionTable t;
    std::string err;
    if (!scp::LocateSections(bytes.data(), bytes.size(), t, err, nullptr)) {
        state.SkipWithError("public data missing");
        return;
    }
    const auto& s6 = t[6];
    std::vector<int16_t> out(kDecodeBufferSamples);
    const std::size_t start = 6 + 24;
    std::size_t off = start;
    std::vector<std::pair<std::size_t, std::size_t>> leads;
    for (int j = 0; j < 12; ++j) {
        const std::size_t len = scp::U16(s6.data() + 6 + 2 * j);
        leads.emplace_back(off, len);
        off += len;
    }
    for (auto _ : state)
        for (auto [o, n] : leads)
            benchmark::DoNotOptimize(DecodeHuffman(s6.data() + o, int(n), out.data(), 2, 5000));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(off - start));
}
BENCHMARK(BM_Huffman_Section6);

// The same twelve leads as the reader decodes them: in lockstep, then the
// second differences undone.
void BM_Huffman_Section6_Lockstep(benchmark::State& state)
{
    const auto bytes = Load(Data() / "ecgtoolkit/Example.scp");
    scp::SectionTable t;
    std::string err;
    if (!scp::LocateSections(bytes.data(), bytes.size(), t, err, nullptr)) {
        state.SkipWithError("public data missing");
        return;
    }
    const auto& s6 = t[6];
    std::vector<std::vector<int32_t>> out(12, std::vector<int32_t>(5000));
    std::vector<HuffmanTableSet::Stream> streams(12);
    std::size_t off = 30;
    for (int j = 0; j < 12; ++j) {
        streams[std::size_t(j)] = {s6.data() + off, scp::U16(s6.data() + 6 + 2 * j), out[std::size_t(j)].data(), 5000, 0};
        off += scp::U16(s6.data() + 6 + 2 * j);
    }
    const HuffmanTableSet& tables = HuffmanTableSet::Default();
    for (auto _ : state) {
        tables.DecodeMany(streams.data(), streams.size());
        for (auto& o : out)
            UndoDifferences(o.data(), o.size(), 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(off - 30));
}
BENCHMARK(BM_Huffman_Section6_Lockstep);

// A CRC pass with one table look-up per byte, the form the checksum was
// first written in, for comparison.
void BM_CrcByteSerial_Section6(benchmark::State& state)
{
    const auto bytes = Load(Data() / "ecgtoolkit/Example.scp");
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            r = uint16_t((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
        table[std::size_t(i)] = r;
    }
    const std::size_t n = bytes.size() > 4000 ? bytes.size() - 4000 : 0; // about section 6
    for (auto _ : state) {
        uint16_t reg = 0xFFFF;
        for (std::size_t i = 0; i < n; ++i)
            reg = uint16_t(table[((reg >> 8) ^ bytes[i + 3800]) & 0xFF] ^ (reg << 8));
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CrcByteSerial_Section6);

void BM_Crc_Section6(benchmark::State& state)
{
    const auto bytes = Load(Data() / "ecgtoolkit/Example.scp");
    scp::SectionTable t;
    std::string err;
    if (!scp::LocateSections(bytes.data(), bytes.size(), t, err, nullptr)) {
        state.SkipWithError("public data missing");
        return;
    }
    const std::size_t n = t[6].dataSize() - 30;
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto_crc16_ymodem(t[6].data() + 30, n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Crc_Section6);

void BM_WriteScp_10s12Lead(benchmark::State& state)
{
    PatientData p;
    ExamData e;
    e.nAmplitudeUnit = 1000;
    e.nSampleInterval = 2000;
    sig_lead_group g;
    g.CreateLeads(12, 5000);
    for (int k = 0; k < 12; ++k)
        for (int i = 0; i < 5000; ++i)
            g.pLeads[std::size_t(k)]->pSamples[i] = int16_t(1000 * std::sin(i * 0.01 * (k + 1)));
    ecg_scp_data rec;
    const fs::path file = fs::temp_directory_path() / "formats_bench_write.scp";
    for (auto _ : state) {
        ScpFileData w(kScpWriterCapacity);
        w.AddSection0();
        w.AddSection1(&p, &e, 0, 0);
        w.AddSection3(8, 0, 5000);
        w.AddSection6(1000, 2000, 0, 10000, &g, 0, 1);
        w.AddSection7(&rec);
        w.AddSection8(&rec);
        w.AddSection10(&rec);
        benchmark::DoNotOptimize(w.SaveScpFile(file));
    }
    fs::remove(file);
}
BENCHMARK(BM_WriteScp_10s12Lead)->Unit(benchmark::kMicrosecond);

// A 24-hour recording at 500 Hz (691 MB): a sparse file with a real header
// and one real stretch, so the bench does not need the disk space.
fs::path LongFile()
{
    static const fs::path file = [] {
        const fs::path f = fs::temp_directory_path() / "formats_bench_24h.hes";
        const int64_t frames = int64_t(24) * 3600 * 500;
        EcgHesFile hes;
        ExamData e;
        e.nAmplitudeUnit = 1000;
        uint8_t h[kHesHeaderBytes];
        hes.SetHesHeader(nullptr, h, 1, &e, nullptr);
        for (int i = 0; i < 4; ++i)
            h[1002 + i] = uint8_t(uint32_t(frames) >> (8 * i));
        std::ofstream out(f, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(h), sizeof h);
        std::vector<int16_t> minute(500 * 60 * 8);
        for (std::size_t i = 0; i < minute.size(); ++i)
            minute[i] = int16_t(800 * std::sin(double(i / 8) * 0.05) + 300);
        out.seekp(std::streamoff(kHesHeaderBytes + int64_t(12) * 3600 * 500 * 16));
        out.write(reinterpret_cast<const char*>(minute.data()), std::streamsize(minute.size() * 2));
        out.close();
        fs::resize_file(f, uint64_t(kHesHeaderBytes) + uint64_t(frames) * 16);
        return f;
    }();
    return file;
}

void BM_SetScreenData_10sOf24h(benchmark::State& state)
{
    CLongMData m;
    ExamData e;
    ecg_scp_data rec;
    const online_sig_filters f{uint16_t(state.range(0)), uint16_t(state.range(1)), uint16_t(state.range(2))};
    if (!m.OpenHesFile(LongFile(), &e, &rec, &f)) {
        state.SkipWithError("cannot make the 24 h file");
        return;
    }
    std::mt19937 rng(7);
    for (auto _ : state) {
        const int start = int(rng() % uint32_t(e.nExamLength - 10000));
        benchmark::DoNotOptimize(m.SetScreenData(start, 10000, &e, &f));
    }
}
BENCHMARK(BM_SetScreenData_10sOf24h)
    ->Args({5, 150, 50})
    ->Args({25, 35, 50})
    ->Args({12, 25, 60})
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
