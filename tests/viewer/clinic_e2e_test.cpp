// The real program under Xvfb with a window manager: the public Example.scp
// and the Contec file (chest leads off) are imported, analysed and written to
// PDF; the PDF's text carries the patient number, the age at the recording,
// the unusable leads and no statement that rests on them.

#include "support/program_runner.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

QString Run(const XvfbDisplay& x, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible windows whose title matches, waiting for one.
QStringList WindowsNamed(const XvfbDisplay& x, const QString& pattern, int attempts = 50)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString out = Run(x, "xdotool", {"search", "--onlyvisible", "--name", pattern});
        if (!out.isEmpty())
            return out.split('\n');
        QThread::msleep(200);
    }
    return {};
}

// A window manager that leaves the program's windows undecorated where they
// place themselves, so the database window's controls keep their places.
class WindowManager {
public:
    explicit WindowManager(const XvfbDisplay& x)
    {
        const fs::path rc = m_dir / "rc.xml";
        std::ofstream(rc) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                             "<applications><application class=\"*\"><decor>no</decor></application>"
                             "</applications></openbox_config>\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        m_wm.setProcessEnvironment(env);
        m_wm.start("openbox", {"--config-file", QString::fromStdString(rc.string())});
        m_ok = m_wm.waitForStarted(5000);
        QThread::msleep(800);
    }
    ~WindowManager()
    {
        m_wm.terminate();
        if (!m_wm.waitForFinished(3000))
            m_wm.kill();
    }
    bool ok() const { return m_ok && m_wm.state() == QProcess::Running; }

private:
    TempDir m_dir;
    QProcess m_wm;
    bool m_ok = false;
};

// Imports, opens, analyses (F5), saves the analysis and writes the PDF (F4);
// the PDF's text.
std::string AnalyseAndExport(const XvfbDisplay& x, ProgramRunner& runner, QProcess* program, const fs::path& file,
                             const fs::path& pdfFolder, bool longExam)
{
    const auto fail = [&](const std::string& what) {
        std::string windows;
        for (const QString& id : Run(x, "xdotool", {"search", "--onlyvisible", "--name", "."}).split('\n')) {
            const QSize s = WindowSize(x, id);
            windows += "  " + Run(x, "xdotool", {"getwindowname", id}).toStdString() + " " + std::to_string(s.width()) +
                       "x" + std::to_string(s.height()) + "\n";
        }
        ADD_FAILURE() << what << "\nvisible windows:\n" << windows << runner.errorOutput(program).toStdString()
                      << runner.messages().join('\n').toStdString();
        return std::string();
    };
    if (!ImportScpThroughMenu(x, file))
        return fail("import dialog");
    // A recording without patient data (the Contec file) asks who it is.
    if (const QStringList form = WindowsNamed(x, "^Patient data$", 25); !form.isEmpty()) {
        x.xdotool({"windowfocus", "--sync", form.first()});
        x.xdotool({"type", "--delay", "20", "CONTEC-1"});
        x.xdotool({"key", "Return"});
    }
    const fs::path scp = runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp";
    if (!WaitFor([&] { return fs::exists(scp); }, 20000))
        return fail("import");
    QThread::msleep(800);
    // "Examination Review" until the review window shows (the database window hides).
    bool review = false;
    for (int attempt = 0; attempt < 5 && !review; ++attempt) {
        x.xdotool({"mousemove", "635", "1001", "click", "1"});
        QThread::msleep(1500);
        review = !WindowsNamed(x, "^Lumbrix II .+", 10).isEmpty();
    }
    if (!review)
        return fail("review window");
    // F5; a recording over 10 s asks for the start first ("Analysis" too).
    QStringList analysis;
    for (int attempt = 0; attempt < 5 && analysis.isEmpty(); ++attempt) {
        x.xdotool({"mousemove", "300", "300", "click", "1"});
        QThread::msleep(300);
        x.xdotool({"key", "F5"});
        analysis = WindowsNamed(x, "^(Analysis|Date of birth:)$", 15);
    }
    if (analysis.isEmpty())
        return fail("F5");
    // The start dialog ("Analysis" too, small) and the birth-date question
    // come before the diagnostic window when the recording needs them.
    QString diag;
    for (int step = 0; step < 40 && diag.isEmpty(); ++step) {
        QThread::msleep(500);
        if (const QStringList born = WindowsNamed(x, "^Date of birth:$", 1); !born.isEmpty()) {
            x.xdotool({"windowfocus", "--sync", born.first()});
            x.xdotool({"type", "--delay", "20", "8"});
            x.xdotool({"key", "Tab"});
            x.xdotool({"type", "--delay", "20", "5"});
            x.xdotool({"key", "Tab"});
            x.xdotool({"type", "--delay", "20", "1953"});
            x.xdotool({"key", "Return"});
            continue;
        }
        for (const QString& id : WindowsNamed(x, "^Analysis$", 1)) {
            if (WindowSize(x, id).width() > 700)
                diag = id;
            else if (longExam) {
                x.xdotool({"windowfocus", "--sync", id});
                x.xdotool({"key", "Return"});
            }
        }
    }
    if (diag.isEmpty())
        return fail("diagnostic window");
    QThread::msleep(800);
    const QSize size = WindowSize(x, diag);
    // "Save" in the bottom right corner.
    x.xdotool({"mousemove", "--window", diag, QString::number(size.width() - 50), QString::number(size.height() - 20),
               "click", "1"});
    if (!WaitFor([&] { return WindowsNamed(x, "^Analysis$", 1).isEmpty(); }, 10000))
        return fail("Save in the diagnostic window");
    QThread::msleep(800);

    QStringList info;
    for (int attempt = 0; attempt < 5 && info.isEmpty(); ++attempt) {
        x.xdotool({"mousemove", "300", "300", "click", "1"});
        QThread::msleep(300);
        x.xdotool({"key", "F4"});
        info = WindowsNamed(x, "^Export PDF$", 15);
    }
    if (info.isEmpty())
        return fail("F4");
    QThread::msleep(500);
    x.xdotool({"mousemove", "--window", info.first(), "80", "252", "click", "1"});
    QThread::msleep(1000);
    const QStringList name = WindowsNamed(x, "^Export PDF$");
    if (name.isEmpty())
        return fail("PDF name");
    x.xdotool({"mousemove", "--window", name.first(), "17", "69", "click", "1"});
    QThread::msleep(300);
    const QSize nameSize = WindowSize(x, name.first());
    x.xdotool({"mousemove", "--window", name.first(), QString::number(nameSize.width() - 138),
               QString::number(nameSize.height() - 24), "click", "1"});
    fs::path pdf;
    WaitFor(
        [&] {
            for (const auto& e : fs::directory_iterator(pdfFolder))
                if (e.path().extension() == ".pdf" && e.file_size() > 1000)
                    pdf = e.path();
            return !pdf.empty();
        },
        20000);
    if (pdf.empty())
        return fail("PDF file: " + runner.messages().join('\n').toStdString());
    QThread::msleep(800);
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    text.waitForFinished(20000);
    QProcess info2;
    info2.start("pdfinfo", {QString::fromStdString(pdf.string())});
    info2.waitForFinished(20000);
    return (QString::fromUtf8(text.readAllStandardOutput()) + "\n" + QString::fromUtf8(info2.readAllStandardOutput()))
        .toStdString();
}

// Blanks squeezed, for checks that do not depend on the layout.
std::string Squeezed(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += c;
    return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(ClinicEndToEnd, PatientNumberAgeAndUnusableLeadsInThePdf)
{
    REQUIRE_SHARED_DATA(data);
    for (const char* tool : {"xdotool", "openbox", "pdftotext"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    struct Run {
        fs::path file;
        bool longExam;
    } runs[] = {{data / "ecgtoolkit" / "Example.scp", false}, {data / "ecg-contec" / "0000050.ECG.scp", true}};
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        XvfbDisplay x;
        if (!x.ok())
            GTEST_SKIP() << "Xvfb could not be started";
        WindowManager wm(x);
        ASSERT_TRUE(wm.ok()) << "openbox did not start";
        ProgramRunner runner;
        runner.setEnv("DISPLAY", x.display());
        runner.setEnv("QT_QPA_PLATFORM", "xcb");
        const fs::path pdfFolder = runner.root() / "pdf";
        fs::create_directories(pdfFolder);
        runner.setSetting("Settings", "pdf_folder", QString::fromStdString(pdfFolder.string()));
        for (const auto& [k, v] : {std::pair{"speed", "250"}, {"amplitude", "10"}, {"canalNo", "12"},
                                   {"autoCanals", "1"}, {"onePage", "1"}, {"landscape", "0"}, {"anaWithSignal", "1"},
                                   {"printReport", "1"}, {"printAnaInterpret", "1"}})
            runner.setSetting("Printing", k, v);
        QProcess* program = runner.start();
        ASSERT_TRUE(runner.waitForTrace(program, "DBForm shown: 0 patients")) << runner.errorOutput(program).toStdString();
        texts[i] = Squeezed(AnalyseAndExport(x, runner, program, runs[i].file, pdfFolder, runs[i].longExam));
        ::kill(pid_t(program->processId()), SIGKILL);
        program->waitForFinished(10000);
        if (const char* keep = std::getenv("LUMBRIX_E2E_KEEP"))
            std::ofstream(fs::path(keep) / (std::string("clinic_") + std::to_string(i) + ".txt")) << texts[i];
    }
    // Example.scp: patient SBJ-123, born 1953-05-08, recorded 2002-11-22.
    EXPECT_TRUE(Has(texts[0], "SBJ-123")) << texts[0];
    EXPECT_TRUE(Has(texts[0], "Age: 49")) << texts[0];
    EXPECT_FALSE(Has(texts[0], "Unusable leads")) << texts[0];
    EXPECT_TRUE(Has(texts[0], "Title: ECG ID: SBJ-123 2002-11-22")) << texts[0];
    // The Contec file: V1-V6 are all zero.
    EXPECT_TRUE(Has(texts[1], "Unusable leads (flat, saturated, off): V1 V2 V3 V4 V5 V6")) << texts[1];
    EXPECT_FALSE(Has(texts[1], "Low QRS voltage")) << texts[1];
    EXPECT_TRUE(Has(texts[1], "2020")) << texts[1];
}
