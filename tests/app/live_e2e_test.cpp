// The real program in a real X session with the recorder simulator's live
// side on a pseudo-terminal: a patient's live view sweeps the twelve leads
// with the heart rate, Start records ten seconds, and after a restart the new
// examination is in the list.

#include "support/paths.h"
#include "support/program_runner.h"
#include "support/shared_data.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

bool WaitForFile(const fs::path& file, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!fs::exists(file) && t.elapsed() < ms)
        QThread::msleep(100);
    return fs::exists(file);
}

// Pixels of the drawn traces (black) below the toolbar, per screen row band.
int TracePixels(const QImage& shot, int top)
{
    int dark = 0;
    for (int y = top; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 60 ? 1 : 0;
    return dark;
}

}  // namespace

TEST(LiveEndToEnd, LiveViewSweepsStartRecordsAndTheExaminationIsThereAfterARestart)
{
    REQUIRE_SHARED_DATA(data);
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    XvfbDisplay x(1920, 1080);
    if (!x.ok())
        GTEST_SKIP() << "Xvfb could not be started";

    ProgramRunner runner;
    const fs::path link = runner.root() / "recorder";
    QProcess sim;
    sim.start(QString::fromStdString((TestBinDir() / "recorder-sim").string()),
              {"live", "--source", "synthetic:72", "--link", QString::fromStdString(link.string())});
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << "recorder-sim live did not start";
    ASSERT_TRUE(fs::exists(link));

    runner.setSetting("Communication", "PortCom", QString::fromStdString(link.string()));
    runner.setEnv("DISPLAY", x.display());
    runner.setEnv("QT_QPA_PLATFORM", "xcb");
    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, "DBForm shown: 0 patients")) << runner.errorOutput(first).toStdString();
    // A patient to record: the one of an imported examination.
    ASSERT_TRUE(ImportScpThroughMenu(x, data / "ecgtoolkit" / "Example.scp")) << runner.errorOutput(first).toStdString();
    ASSERT_TRUE(WaitForFile(runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp", 20000));
    QThread::msleep(1000);

    // Data > Show communication window (the menu's sixth row), tried again
    // when a busy X server had not opened the menu by the time of the click.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        x.xdotool({"mousemove", "115", "10", "click", "1"});
        QThread::msleep(1000);
        x.xdotool({"mousemove", "150", "137", "click", "1"});
        started = runner.waitForTrace(first, "StartCommunication nPatientId=", std::chrono::seconds(10));
        if (!started)
            x.xdotool({"key", "Escape", "Escape"});
    }
    ASSERT_TRUE(started) << runner.errorOutput(first).toStdString();
    // The download of stored examinations lets go of the port first.
    const bool streaming =
        runner.waitForTrace(first, "ONLINE_PACKET_SET  g_nGetExamState = 10", std::chrono::seconds(40));
    ASSERT_TRUE(streaming) << runner.errorOutput(first).toStdString();
    // Long enough for the heart rate (the detector learns for 8 s) and a sweep.
    QThread::msleep(12000);
    const QImage shot = x.grab();
    ASSERT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("LUMBRIX_VIEWER_SHOTS"))
        shot.save(QString::fromLocal8Bit(dir) + "/live_view.png");
    EXPECT_GT(TracePixels(shot, 120), 2000) << "no traces drawn";

    // F3 is Start: an automatic recording of 10 s becomes examination 2.
    x.xdotool({"key", "F3"});
    const fs::path recorded = runner.programDir() / "DataBase" / "pat1" / "ex2" / "ecgdata.scp";
    ASSERT_TRUE(WaitForFile(recorded, 25000)) << runner.errorOutput(first).toStdString();
    EXPECT_GT(fs::file_size(recorded), 5000u * 8u * 2u);

    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(10000);
    QProcess* second = runner.start();
    EXPECT_TRUE(runner.waitForTrace(second, "DBForm shown: 1 patients, 2 examinations listed"))
        << runner.errorOutput(second).toStdString();
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
    sim.terminate();
    sim.waitForFinished(5000);
}
