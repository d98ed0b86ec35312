// The hospital system's road through the real program in a real X session:
// "Patient.xml" in the input folder, the program started as the hospital
// system starts it (the program file, no arguments), the patient's
// examination imported and closed, "cardiaque.xml" and the PDF in the output
// folder, read by a poller while they are written. And the files a hospital
// system should never send, each refused with its message and nothing stored.

#include "support/program_runner.h"
#include "strings/string_table.h"
#include "support/shared_data.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString XPath(const fs::path& xml, const QString& path)
{
    return RunTool("xmllint", {"--xpath", "string(" + path + ")", QString::fromStdString(xml.string())}).trimmed();
}

std::string Utf16LeWithMark(const std::u16string& s)
{
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

std::string Latin1(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += char(c);
    return out;
}

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

std::u16string PatientXml(const std::u16string& declaration, const std::u16string& number, const std::u16string& surname,
                          const std::u16string& firstName)
{
    // Born and sex as the examination file says, so the analysis is the same
    // as that of the file alone.
    return declaration + u"\r\n<Patient>\r\n<idpatient>" + number + u"</idpatient>\r\n<Nom>" + surname +
           u"</Nom><Prenom>" + firstName + u"</Prenom>\r\n<datedenaissance>19530508</datedenaissance>\r\n" +
           u"<sexe>1</sexe><taille>178</taille><poids>81,5</poids>\r\n</Patient>\r\n";
}

struct HospitalCase {
    const char* name;
    int flavour;     // 1 Sanvira, 2 Halden
    int encoding;    // of cardiaque.xml
    int language;    // of the program
    int samePdfName; // 1: cardiaque.pdf
    std::string patientXml;
    std::u16string surname;
    std::string patientNumber;
};

void PrintTo(const HospitalCase& c, std::ostream* os) { *os << c.name; }

std::vector<HospitalCase> Cases()
{
    return {
        {"SanviraAsciiIso", 1, 0, 0, 1,
         Utf8(PatientXml(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"H-1001", u"DUPONT", u"Jean")), u"DUPONT",
         "H-1001"},
        {"HaldenFrenchUtf16", 2, 1, 2, 0,
         Latin1(PatientXml(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", u"H-1002", u"Lefèvre", u"Hélène")),
         u"Lefèvre", "H-1002"},
        {"SanviraPolishUtf8", 1, 2, 1, 0,
         Utf16LeWithMark(PatientXml(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", u"H-1003", u"Żółkiewska",
                                    u"Zażółć")),
         u"Żółkiewska", "H-1003"},
        {"HaldenFrenchUtf8Bom", 2, 2, 2, 1,
         "\xEF\xBB\xBF" + Utf8(PatientXml(u"<?xml version=\"1.0\"?>", u"H-1004", u"Bérénice-Ñuñez", u"Noël")),
         u"Bérénice-Ñuñez", "H-1004"},
    };
}

class HospitalEndToEnd : public testing::TestWithParam<HospitalCase> {};

// Watches the output folder as a hospital system would: every name seen,
// and whether the PDF was already whole when "cardiaque.xml" first showed.
struct Poller {
    fs::path folder;
    std::set<std::string> seen;
    bool xmlSeen = false;
    bool pdfWholeBeforeXml = false;
    bool xmlWholeWhenSeen = false;
    std::string pdfName;

    void Poll()
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            const std::string n = e.path().filename().string();
            if (n[0] == '.')
                continue; // hidden work files are no poller's business
            seen.insert(n);
            if (n == "cardiaque.xml" && !xmlSeen) {
                xmlSeen = true;
                std::string xml = ReadAll(e.path());
                std::erase(xml, '\0'); // UTF-16 of ASCII tags
                xmlWholeWhenSeen = xml.find("cardiaque>") != std::string::npos &&
                                   xml.rfind(std::string("cardiaque>")) != xml.find("cardiaque>");
                for (const auto& f : fs::directory_iterator(folder, ec))
                    if (f.path().extension() == ".pdf") {
                        const std::string pdf = ReadAll(f.path());
                        pdfName = f.path().filename().string();
                        pdfWholeBeforeXml = pdf.rfind("%PDF", 0) == 0 && pdf.find("%%EOF") != std::string::npos;
                    }
            }
        }
    }
};

} // namespace

TEST_P(HospitalEndToEnd, PatientInExaminationClosedResultOut)
{
    const HospitalCase& c = GetParam();
    REQUIRE_SHARED_DATA(data);
    for (const char* tool : {"xdotool", "xmllint", "pdftotext"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    XvfbDisplay x;
    if (!x.ok())
        GTEST_SKIP() << "Xvfb could not be started";

    ProgramRunner runner;
    const fs::path in = runner.root() / "his" / "in";
    const fs::path out = runner.root() / "his" / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    WriteBytes(in / "Patient.xml", c.patientXml);
    runner.setSetting("Settings", "language", QString::number(c.language));
    runner.setSetting("Sanvira", "on", QString::number(c.flavour));
    runner.setSetting("Sanvira", "input_folder", QString::fromStdString(in.string()));
    runner.setSetting("Sanvira", "output_folder", QString::fromStdString(out.string()));
    runner.setSetting("Sanvira", "xmlencoding", QString::number(c.encoding));
    runner.setSetting("Sanvira", "pdfthesamename", QString::number(c.samePdfName));
    runner.setEnv("DISPLAY", x.display());
    runner.setEnv("QT_QPA_PLATFORM", "xcb");

    // The hospital system starts the program file without arguments.
    QProcess* program = runner.start();
    ASSERT_TRUE(runner.waitForTrace(program, "Hospital interface: patient 1 is current"))
        << runner.errorOutput(program).toStdString();
    ASSERT_TRUE(runner.waitForTrace(program, "DBForm shown: 1 patients"));

    // The recorder's file, imported under the hospital's patient (offered and
    // chosen in the patient choice).
    const fs::path source = data / "ecgtoolkit" / "Example.scp";
    SelectStringTable(c.language);
    const std::u16string_view title = Str(StringId::kExaminationImport);
    ASSERT_TRUE(ImportScpThroughMenu(x, source, QString::fromUtf16(title.data(), qsizetype(title.size()))))
        << runner.errorOutput(program).toStdString();
    ASSERT_TRUE(x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^ImportExam$"}))
        << runner.errorOutput(program).toStdString();
    QThread::msleep(500);
    x.xdotool({"key", "Return"});
    const fs::path stored = runner.programDir() / "DataBase" / "pat1" / "ex1" / "ecgdata.scp";
    QElapsedTimer t;
    t.start();
    while (!fs::exists(stored) && t.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_TRUE(fs::exists(stored)) << runner.errorOutput(program).toStdString();
    EXPECT_FALSE(fs::exists(runner.programDir() / "DataBase" / "pat2")) << "no second patient was made";

    // Examination > Examination Review, then the review window's
    // Examination > End: closing makes the output files without a question,
    // and the exit question is answered yes.
    QThread::msleep(1000);
    x.xdotool({"mousemove", "40", "10", "click", "1"});
    QThread::msleep(800);
    x.xdotool({"mousemove", "60", "55", "click", "1"});
    QThread::msleep(2500);
    x.xdotool({"mousemove", "40", "10", "click", "1"});
    QThread::msleep(800);
    x.xdotool({"mousemove", "60", "195", "click", "1"});

    Poller poller;
    poller.folder = out;
    t.restart();
    while (program->state() != QProcess::NotRunning && t.elapsed() < 60000) {
        poller.Poll();
        program->waitForFinished(5);
    }
    poller.Poll();
    ASSERT_EQ(program->state(), QProcess::NotRunning) << runner.errorOutput(program).toStdString();
    EXPECT_TRUE(runner.errorOutput(program).contains("Hospital interface: output files written for patient 1"))
        << runner.errorOutput(program).toStdString();

    // What the poller saw: the two final names only, the PDF whole before the XML.
    ASSERT_TRUE(poller.xmlSeen) << runner.errorOutput(program).toStdString();
    EXPECT_TRUE(poller.pdfWholeBeforeXml) << poller.pdfName;
    EXPECT_TRUE(poller.xmlWholeWhenSeen);
    const std::string pdfName = c.samePdfName ? "cardiaque.pdf" : c.patientNumber + Utf8(c.surname) + "20021122.pdf";
    EXPECT_EQ(poller.seen, (std::set<std::string>{"cardiaque.xml", pdfName}));

    // The XML parses and carries the program's own analysis of the first 10 s.
    const fs::path xml = out / "cardiaque.xml";
    int rc = 0;
    RunTool("xmllint", {"--noout", QString::fromStdString(xml.string())}, &rc);
    EXPECT_EQ(rc, 0) << ReadAll(xml);
    const std::string bytes = ReadAll(xml);
    if (c.encoding == 1) {
        EXPECT_EQ(bytes.substr(0, 2), std::string("<\0", 2));
        EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
    } else {
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
    static const char* kDeclared[] = {"ISO-8859-1", "UTF-16", "UTF-8"};
    EXPECT_NE(QString::fromStdString(bytes).remove(QChar(0)).indexOf(
                  QStringLiteral("encoding=\"%1\"").arg(kDeclared[c.encoding])),
              -1);

    const QJsonObject a =
        QJsonDocument::fromJson(RunTool(QString::fromStdString((runner.programDir() / "ecgtool").string()),
                                    {"analyse", QString::fromStdString(source.string()), "--json"})
                                    .toUtf8())
            .object();
    ASSERT_TRUE(a["analysed"].toBool());
    const QJsonObject g = a["global"].toObject(), f = a["fiducials_ms"].toObject(), ax = a["axes"].toObject();
    const int rr = g["rr"].toInt();
    EXPECT_EQ(XPath(xml, "/cardiaque/Type"), "ECG Repos");
    EXPECT_EQ(XPath(xml, "/cardiaque/fr").toInt(), 60000 / rr);
    EXPECT_EQ(XPath(xml, "/cardiaque/rr").toInt(), rr);
    EXPECT_EQ(XPath(xml, "/cardiaque/p").toInt(), f["p_off"].toInt() - f["p_on"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/pr").toInt(), g["pr"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/qrs").toInt(), f["qrs_off"].toInt() - f["qrs_on"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/qt").toInt(), g["qt"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/qtc").toInt(), g["qtc"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/axe_p").toInt(), ax["p"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/axe_qrs").toInt(), ax["qrs"].toInt());
    EXPECT_EQ(XPath(xml, "/cardiaque/axe_t").toInt(), ax["t"].toInt());
    const QString interpretation = XPath(xml, "/cardiaque/electrocardiogramme");
    const QJsonArray statements = a["statements"].toArray();
    EXPECT_EQ(interpretation.count('\n'), statements.size()) << interpretation.toStdString();
    if (c.language == 0) {
        for (const auto& s : statements)
            EXPECT_TRUE(interpretation.contains(s.toObject()["text"].toString())) << interpretation.toStdString();
    }

    // The PDF opens and names the hospital's patient.
    const QString text = RunTool("pdftotext", {QString::fromStdString((out / pdfName).string()), "-"}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(text.contains(QString::fromStdU16String(c.surname))) << text.toStdString();
    // The only message was the exit question (answered yes).
    EXPECT_EQ(runner.messages().size(), 1) << runner.messages().join('\n').toStdString();
}

// Files the hospital system should never send: each refused at start with
// its message, nothing stored, no output, and the program works as usual.
TEST(HospitalRefusedPatientFile, MessageAndNothingStored)
{
    struct Case {
        const char* what;
        std::string bytes; // empty: no Patient.xml at all
        int message;
    } cases[] = {
        {"missing", "", 246},
        {"malformed", "this is not a patient file <html><body>nothing here</body></html>", 632},
        {"huge", "<nom>X</nom>\n" + std::string(2 << 20, ' '), 630},
        {"Latin-1 without a declaration", "<nom>Lef\xE8vre</nom>", 631},
        {"UTF-16 without a mark", std::string("<\0n\0o\0m\0>\0X\0", 12), 631},
        {"a path in the surname", "<nom>../../../etc/passwd</nom><idpatient>7</idpatient>", 633},
        {"a file-name character in the number", "<nom>Martin</nom><idpatient>12/34</idpatient>", 633},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRunner runner;
        const fs::path in = runner.root() / "his" / "in";
        const fs::path out = runner.root() / "his" / "out";
        fs::create_directories(in);
        fs::create_directories(out);
        if (!c.bytes.empty())
            WriteBytes(in / "Patient.xml", c.bytes);
        runner.setSetting("Sanvira", "on", "1");
        runner.setSetting("Sanvira", "input_folder", QString::fromStdString(in.string()));
        runner.setSetting("Sanvira", "output_folder", QString::fromStdString(out.string()));
        QProcess* program = runner.start();
        ASSERT_TRUE(runner.waitForTrace(program, "DBForm shown: 0 patients"))
            << runner.errorOutput(program).toStdString();
        SelectStringTable(0);
        const std::u16string_view expected = Str(c.message);
        EXPECT_EQ(runner.messages().join('\n').toStdString(),
                  QString::fromUtf16(expected.data(), qsizetype(expected.size())).toStdString());
        EXPECT_FALSE(fs::exists(runner.programDir() / "DataBase" / "dbfile2.dat"));
        EXPECT_FALSE(fs::exists(runner.programDir() / "DataBase" / "pat1"));
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(program->state(), QProcess::Running) << "the program goes on as usual";
    }
}

// The hospital system starts the program again for the same patient: found,
// not added twice.
TEST(HospitalPatientFile, SamePatientIsFoundAtTheNextStart)
{
    ProgramRunner runner;
    const fs::path in = runner.root() / "his" / "in";
    fs::create_directories(in);
    WriteBytes(in / "Patient.xml", Utf8(PatientXml(u"<?xml version=\"1.0\"?>", u"77", u"Nowak", u"Zofia")));
    runner.setSetting("Sanvira", "on", "2");
    runner.setSetting("Sanvira", "input_folder", QString::fromStdString(in.string()));
    runner.setSetting("Sanvira", "output_folder", QString::fromStdString(runner.root().string()));
    for (int start = 0; start < 2; ++start) {
        QProcess* program = runner.start();
        ASSERT_TRUE(runner.waitForTrace(program, "Hospital interface: patient 1 is current"))
            << runner.errorOutput(program).toStdString();
        EXPECT_TRUE(runner.waitForTrace(program, "DBForm shown: 1 patients"));
        program->kill();
        program->waitForFinished(10000);
    }
    EXPECT_FALSE(fs::exists(runner.programDir() / "DataBase" / "pat2"));
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Flavours, HospitalEndToEnd, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HospitalCase>& i) { return std::string(i.param.name); });
