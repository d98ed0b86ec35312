// Program exit with nothing running: "Do you want to exit?" answered yes, the
// closing steps of the database window, the after-close steps and the join of
// the communication thread, on a real (offscreen) database window.

#include "core/globals.h"
#include "core/message_sink.h"
#include "windows/database/db_form.h"

#include <benchmark/benchmark.h>

#include "qt_bench_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

struct AnswerYes : MessageSink {
    MsgAnswer Show(const Message&) override { return MsgAnswer::Yes; }
};

void BM_ExitWithNothingRunning(benchmark::State& state)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    AnswerYes yes;
    SetMessageSink(&yes);
    for (auto _ : state) {
        state.PauseTiming();
        g_nAppExit = 0;
        DBFormOptions options;
        options.programFolder = dir.path();
        auto form = std::make_unique<DBForm>(options);
        form->show();
        QApplication::processEvents();
        state.ResumeTiming();

        QCloseEvent close;
        QCoreApplication::sendEvent(form.get(), &close);
        form->DBForm_FormClosed();
        form.reset();
        if (!close.isAccepted()) {
            state.SkipWithError("the window did not close");
            break;
        }
    }
    SetMessageSink(nullptr);
}
BENCHMARK(BM_ExitWithNothingRunning)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
