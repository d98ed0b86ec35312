// Starts the real program on the offscreen platform in a fresh program and
// settings folder each time and measures until the database window is shown.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;

static void BM_StartToFirstWindow(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        fs::copy(LUMBRIX_BENCH_BIN_DIR, fs::path(root.path().toStdString()) / "bin", fs::copy_options::recursive);
        QDir(root.path()).mkpath("config");
        QDir(root.path()).mkpath("runtime");
        QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        state.ResumeTiming();

        p.setReadChannel(QProcess::StandardError);
        p.start(root.filePath("bin/lumbrix"), {});
        QByteArray err;
        while (!err.contains("DBForm shown") && p.waitForReadyRead(10000))
            err += p.readAllStandardError();

        state.PauseTiming();
        p.kill();
        p.waitForFinished();
        if (!err.contains("DBForm shown")) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstWindow)->Unit(benchmark::kMillisecond)->Iterations(10);
