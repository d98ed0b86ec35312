// The real program in a real X session with the recorder simulator on a
// pseudo-terminal: the recorder sends an examination, the received list
// shows it, the user adds it to the store, and after a restart it is there
// and opens in the review window.

#include "support/paths.h"
#include "support/program_runner.h"
#include "support/shared_data.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ReceivedEndToEnd, SentExaminationIsListedAddedAndThereAfterARestart)
{
    REQUIRE_SHARED_DATA(data);
    REQUIRE_X_SESSION(x);

    ProgramRunner runner;
    const fs::path source = data / "ecgtoolkit" / "Example.scp";
    const fs::path link = runner.root() / "recorder";
    QProcess sim;
    sim.start(QString::fromStdString((TestBinDir() / "recorder-sim").string()),
              {"download", "--wait", "60", "--link", QString::fromStdString(link.string()), "--file",
               QString::fromStdString(source.string())});
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << "recorder-sim did not start";
    ASSERT_TRUE(fs::exists(link));

    runner.setSetting("Communication", "PortCom", QString::fromStdString(link.string()));
    runner.setEnv("DISPLAY", x.display());
    runner.setEnv("QT_QPA_PLATFORM", "xcb");
    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, "DBForm shown: 0 patients")) << runner.errorOutput(first).toStdString();
    // The loop starts about 6 s after the window; the list shows itself.
    ASSERT_TRUE(runner.waitForTrace(first, "newExamId = 1", std::chrono::seconds(40)))
        << runner.errorOutput(first).toStdString();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardOutput().toStdString();
    EXPECT_EQ(Bytes(runner.programDir() / "temp_data" / "lastecgexam1.scp"), Bytes(source));

    // "Add examination to current store" has the focus once the row arrived.
    ASSERT_TRUE(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Received examination list$", "windowfocus",
                           "--sync", "%1"}));
    QThread::msleep(300);
    x.xdotool({"key", "space"});
    const fs::path stored = runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp";
    QElapsedTimer t;
    t.start();
    while (!fs::exists(stored) && t.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(stored)) << runner.errorOutput(first).toStdString();
    EXPECT_EQ(Bytes(stored), Bytes(source));

    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(10000);
    QProcess* second = runner.start();
    ASSERT_TRUE(runner.waitForTrace(second, "DBForm shown: 1 patients, 1 examinations listed"))
        << runner.errorOutput(second).toStdString();

    // Examination > Examination Review (the menu's second row) opens it: the
    // review window comes up titled with the patient's name.
    bool opened = false;
    ASSERT_FALSE(x.xdotool({"search", "--onlyvisible", "--name", "Clark"})) << "no window shows the patient yet";
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        x.xdotool({"mousemove", "40", "10", "click", "1"});
        QThread::msleep(1000);
        x.xdotool({"mousemove", "60", "52", "click", "1"});
        for (int i = 0; i < 30 && !opened; ++i) {
            QThread::msleep(200);
            opened = x.xdotool({"search", "--onlyvisible", "--name", "Clark"});
        }
        if (!opened)
            x.xdotool({"key", "Escape", "Escape"});
    }
    EXPECT_TRUE(opened) << runner.errorOutput(second).toStdString();
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
}
