// Sending a 50-page PDF report and an examination file to an SMTP server on
// the loopback address (plain and STARTTLS with login): the time of one send
// and the memory the process grows by while it runs (resident set sampled
// every 2 ms, against the resident set just before).

#include "mail/smtp_sender.h"
#include "printing/bench_exam.h"
#include "qt_bench_main.h"
#include "printing/print_manager.h"
#include "strings/string_table.h"
#include "../tests/mail/smtp_test_server.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct Attachments {
    TempDir dir;
    fs::path pdf = dir / "123Kowalski20240506.pdf";
    fs::path exam = dir / "ecgdata.scp";
    Attachments()
    {
        BenchExam ex(50 * 11 + 2);
        const PrintSignalParams p = BenchPages(50, ex);
        CPrintManager pm;
        pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, pdf.string(), nullptr, &ex.patient, ex.reader.get());
        // An examination file of the size a 10 s SCP-ECG record has (uncompressed, 12 leads).
        std::ofstream(exam, std::ios::binary) << std::string(12 * 5000 * 2 + 4000, '\x42');
    }
};

Attachments& Files()
{
    static Attachments files;
    return files;
}

void Send(benchmark::State& state, SmtpTestServer::Mode mode)
{
    const Attachments& files = Files();
    SmtpTestServer server(mode, "bench", "bench-pass", true);
    if (!server.failure().empty()) {
        state.SkipWithError(server.failure().c_str());
        return;
    }
    SmtpAccount account;
    account.host = "127.0.0.1";
    account.port = server.port();
    if (mode == SmtpTestServer::Mode::StartTls) {
        account.login = "bench";
        account.password = "bench-pass";
        account.caFile = server.certFile().string();
    }
    OutgoingMail mail;
    mail.from = "a@clinic.example";
    mail.to = "b@hospital.example";
    mail.subject = "Badanie EKG";
    mail.body = "Proszę o opinię.";
    mail.attachments = {{files.pdf, files.pdf.filename().string()}, {files.exam, "ecgdata.scp"}};
    long peakGrowth = 0;
    for (auto _ : state) {
        const long before = ResidentKb();
        std::atomic<bool> done{false};
        long peak = before;
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak, ResidentKb());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const SendResult r = SmtpSender::SendNow(account, mail, SmtpTimeouts{}, nullptr);
        done = true;
        sampler.join();
        if (r.outcome != SendOutcome::Sent)
            state.SkipWithError(r.error.c_str());
        peakGrowth = std::max(peakGrowth, peak - before);
    }
    state.counters["pdf_mb"] = double(fs::file_size(files.pdf)) / 1e6;
    state.counters["rss_growth_mb"] = double(peakGrowth) / 1024.0;
}

void BM_SendPlain(benchmark::State& state) { Send(state, SmtpTestServer::Mode::Plain); }
void BM_SendStartTlsLogin(benchmark::State& state) { Send(state, SmtpTestServer::Mode::StartTls); }

} // namespace

BENCHMARK(BM_SendPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SendStartTlsLogin)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return RunQtBenchmarks<QGuiApplication>(argc, argv); }
