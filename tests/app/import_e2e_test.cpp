// The real program in a real X session: a public SCP-ECG file is imported
// through the Examination menu and its file dialog, and is there again after
// a restart.

#include "support/program_runner.h"
#include "support/shared_data.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;

TEST(ImportEndToEnd, ImportedExaminationIsThereAfterARestart)
{
    REQUIRE_SHARED_DATA(data);
    REQUIRE_X_SESSION(x);

    ProgramRunner runner;
    runner.setEnv("DISPLAY", x.display());
    runner.setEnv("QT_QPA_PLATFORM", "xcb");
    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, "DBForm shown: 0 patients")) << runner.errorOutput(first).toStdString();

    const fs::path source = data / "ecgtoolkit" / "Example.scp";
    ASSERT_TRUE(ImportScpThroughMenu(x, source)) << runner.errorOutput(first).toStdString();

    // The signal file goes in first and the record that names it after it:
    // the import is done when the examination list holds a record (an empty
    // list file is 1,240 bytes).
    const fs::path stored = runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp";
    const fs::path exams = runner.programDir() / "DataBase" / "dbexam2.dat";
    const auto imported = [&] {
        std::error_code ec;
        return fs::exists(stored, ec) && fs::exists(exams, ec) && fs::file_size(exams, ec) > 1240;
    };
    QElapsedTimer t;
    t.start();
    while (!imported() && t.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(stored)) << runner.errorOutput(first).toStdString();
    EXPECT_EQ(fs::file_size(stored), fs::file_size(source));

    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(10000);
    QProcess* second = runner.start();
    EXPECT_TRUE(runner.waitForTrace(second, "DBForm shown: 1 patients, 1 examinations listed"))
        << runner.errorOutput(second).toStdString();
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
}
