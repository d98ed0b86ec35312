// The real program in a real X session: an examination imported through the
// database window is analysed in the review window, a statement is edited and
// saved, a PDF is written, and after a restart the file still holds the
// doctor's statement and the Analysis command shows it without a new run.

#include "interface/exam_files.h"
#include "support/program_runner.h"
#include "support/shared_data.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The id of the visible window with this exact title, waiting for it.
QString WindowNamed(const XvfbDisplay& x, const QString& title, int attempts = 50)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    p.setProcessEnvironment(env);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        p.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
        p.waitForFinished(5000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (!out.isEmpty())
            return out.split('\n').first();
        QThread::msleep(200);
    }
    return {};
}

void Shot(const XvfbDisplay& x, const char* name)
{
    const char* folder = std::getenv("LUMBRIX_VIEWER_SHOTS");
    if (folder == nullptr)
        return;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    p.setProcessEnvironment(env);
    p.start("import", {"-window", "root", QString::fromStdString((fs::path(folder) / name).string())});
    p.waitForFinished(10000);
}

// Clicks into the review window's traces and presses the key until the
// window of that title shows (the review window may still be coming up).
QString PressUntil(const XvfbDisplay& x, const char* key, const QString& title)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.xdotool({"mousemove", "300", "300", "click", "1"});
        QThread::msleep(300);
        x.xdotool({"key", key});
        const QString id = WindowNamed(x, title, 15);
        if (!id.isEmpty())
            return id;
    }
    return {};
}

// "Examination Review" in the database window until the review window of
// the imported patient shows.
bool OpenReview(const XvfbDisplay& x)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        x.xdotool({"mousemove", "635", "1001", "click", "1"});
        if (!WindowNamed(x, "Lumbrix II.*Clark.*", 15).isEmpty()) {
            QThread::msleep(1000);
            return true;
        }
    }
    return false;
}

fs::file_time_type MTime(const fs::path& p)
{
    std::error_code ec;
    return fs::last_write_time(p, ec);
}

} // namespace

TEST(AnalysisEndToEnd, EditedStatementAndPdfSurviveARestart)
{
    REQUIRE_SHARED_DATA(data);
    REQUIRE_X_SESSION(x);

    ProgramRunner runner;
    runner.setEnv("DISPLAY", x.display());
    runner.setEnv("QT_QPA_PLATFORM", "xcb");
    const fs::path pdfFolder = runner.root() / "pdf";
    fs::create_directories(pdfFolder);
    runner.setSetting("Settings", "pdf_folder", QString::fromStdString(pdfFolder.string()));
    // A stored main print set: the PDF command goes straight to its options.
    for (const auto& [k, v] : {std::pair{"speed", "250"}, {"amplitude", "10"}, {"canalNo", "12"}, {"autoCanals", "1"},
                               {"onePage", "1"}, {"landscape", "0"}, {"anaWithSignal", "1"}, {"printReport", "1"},
                               {"printAnaInterpret", "1"}})
        runner.setSetting("Printing", k, v);

    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, "DBForm shown: 0 patients")) << runner.errorOutput(first).toStdString();
    ASSERT_TRUE(ImportScpThroughMenu(x, data / "ecgtoolkit" / "Example.scp")) << runner.errorOutput(first).toStdString();
    const fs::path scp = runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(scp); }, 20000)) << runner.errorOutput(first).toStdString();
    const auto imported = fs::file_size(scp);
    QThread::msleep(800);

    // "Examination Review" for the examination the import selected, then F5.
    ASSERT_TRUE(OpenReview(x)) << runner.errorOutput(first).toStdString();
    QString diag = PressUntil(x, "F5", "Analysis");
    if (diag.isEmpty())
        Shot(x, "e2e_no_diagnostic.png");
    ASSERT_FALSE(diag.isEmpty()) << runner.errorOutput(first).toStdString();
    QThread::msleep(500);
    Shot(x, "e2e_diagnostic.png");
    // The first statement: click to edit, replace, confirm; then Save.
    x.xdotool({"windowfocus", "--sync", diag});
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", diag, "63", "345", "click", "1"}));
    QThread::msleep(500);
    ASSERT_TRUE(x.xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(x.xdotool({"type", "--delay", "5", "Sinus rhythm, seen by the doctor"}));
    ASSERT_TRUE(x.xdotool({"key", "Return"}));
    QThread::msleep(300);
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", diag, "748", "513", "click", "1"}));
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(scp) != imported; }, 10000));
    QThread::msleep(500);

    // F4: the PDF options (the stored set ticks the analysis), then the file name without "Open".
    const QString info = PressUntil(x, "F4", "Export PDF");
    ASSERT_FALSE(info.isEmpty()) << runner.errorOutput(first).toStdString();
    QThread::msleep(500);
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", info, "80", "252", "click", "1"}));
    QThread::msleep(1000);
    const QString name = WindowNamed(x, "Export PDF");
    ASSERT_FALSE(name.isEmpty());
    Shot(x, "e2e_pdf_name.png");
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", name, "17", "69", "click", "1"}));
    QThread::msleep(300);
    // "Ok" sits left of "Cancel" in the bottom right corner; the width follows the folder's text.
    const QSize nameSize = WindowSize(x, name);
    ASSERT_TRUE(x.xdotool({"mousemove", "--window", name, QString::number(nameSize.width() - 138),
                           QString::number(nameSize.height() - 24), "click", "1"}));
    const fs::path pdf = pdfFolder / "SBJ-123Clark20021122.pdf";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pdf) && fs::file_size(pdf) > 1000; }, 20000))
        << runner.errorOutput(first).toStdString() << runner.messages().join('\n').toStdString();
    QThread::msleep(500);
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    text.waitForFinished(20000);
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains("Sinus rhythm, seen by the doctor"))
        << pdfText.mid(std::max<qsizetype>(0, pdfText.indexOf("Sinus") - 200), 600).toStdString();
    EXPECT_TRUE(pdfText.contains("Analysis and interpretation result"));

    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(10000);

    // The file holds the analysis and the doctor's statement.
    {
        ExamFile file;
        ExamData exam;
        ASSERT_EQ(file.ReadScp(scp, exam), 1);
        ASSERT_GT(file.Record().diagnosis.nStatements, 0);
        EXPECT_EQ(file.Record().diagnosis.statements[0].Text(), "Sinus rhythm, seen by the doctor");
        EXPECT_EQ(file.Record().leadMeas.nLeads, 12);
    }

    // After a restart the Analysis command shows the stored analysis: the
    // engine's run log is not written again.
    const fs::path log = runner.programDir() / "RUNHES.LST";
    const auto logTime = MTime(log);
    QProcess* second = runner.start();
    ASSERT_TRUE(runner.waitForTrace(second, "DBForm shown: 1 patients")) << runner.errorOutput(second).toStdString();
    QThread::msleep(800);
    ASSERT_TRUE(OpenReview(x)) << runner.errorOutput(second).toStdString();
    diag = PressUntil(x, "F5", "Analysis");
    ASSERT_FALSE(diag.isEmpty()) << runner.errorOutput(second).toStdString();
    QThread::msleep(500);
    Shot(x, "e2e_diagnostic_reopened.png");
    EXPECT_EQ(MTime(log), logTime);
    ::kill(pid_t(second->processId()), SIGKILL);
    second->waitForFinished(10000);
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
}
