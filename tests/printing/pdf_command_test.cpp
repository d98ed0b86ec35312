// `ecgtool pdf` through its library: command line, exit codes and the pages
// it writes for a real SCP-ECG file.

#include "print_fixture.h"

#include "formats/scp_reader.h"
#include "formats/scp_writer.h"
#include "formats/signal_helpers.h"
#include "pdf_command.h"
#include "support/paths.h"
#include "support/recording_sink.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int RunPdf(std::vector<std::string> args, const std::filesystem::path& programFolder = {})
{
    args.insert(args.begin(), "pdf");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return RunPdfCommand(int(args.size()), argv.data(), programFolder);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An SCP-ECG file of 12 s with statements and lead measurements.
std::filesystem::path WriteScp(const TempDir& dir, SyntheticExam& ex)
{
    ScpFileData scp;
    scp.AddSection0();
    scp.AddSection1(&ex.patient, &ex.exam, 1, 0);
    scp.AddSection3(8, 0, ex.exam.nSamples);
    scp.AddSection6(ex.exam.nAmplitudeUnit, ex.exam.nSampleInterval, 0, ex.exam.nSamples * 2, &ex.leads, 0, 1);
    scp.AddSection7(&ex.record);
    scp.AddSection8(&ex.record);
    scp.AddSection10(&ex.record);
    const auto path = dir / "exam.scp";
    EXPECT_EQ(scp.SaveScpFile(path), 1);
    return path;
}

} // namespace

TEST(PdfCommand, BadCommandLinesAndUnreadableFiles)
{
    TempDir dir;
    EXPECT_EQ(RunPdf({}), 1);
    EXPECT_EQ(RunPdf({"a.scp"}), 1);
    EXPECT_EQ(RunPdf({"a.scp", "b.pdf", "--speed", "30"}), 1);
    EXPECT_EQ(RunPdf({"a.scp", "b.pdf", "--leads", "4"}), 1);
    EXPECT_EQ(RunPdf({"a.scp", "b.pdf", "--manual", "II,X9"}), 1);
    EXPECT_EQ(RunPdf({"a.scp", "b.pdf", "--frobnicate"}), 1);
    EXPECT_EQ(RunPdf({(dir / "missing.scp").string(), (dir / "b.pdf").string()}), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "b.pdf"));
    EXPECT_NE(std::string(PdfCommandUsage()).find("--lead-ii-strip"), std::string::npos);
}

TEST(PdfCommand, WritesSignalPagesAndTheFilesOwnAnalysis)
{
    TempDir dir;
    SyntheticExam ex(12, [](int slot, int i) { return (i % 400) < 20 ? 800 + 20 * slot : 0; });
    ex.AddAnalysis();
    const auto scp = WriteScp(dir, ex);
    const auto out = dir / "out.pdf";
    ASSERT_EQ(RunPdf({scp.string(), out.string(), "--portrait", "--leads", "3", "--speed", "50", "--report"}), 0);
    EXPECT_EQ(PdfPageCount(out), 5); // four lead groups and the report
    const std::string text = PdfText(out);
    EXPECT_TRUE(Contains(text, "Time scale: 50 mm/s"));
    EXPECT_TRUE(Contains(text, "Analysis and interpretation result"));
    EXPECT_TRUE(Contains(text, "Sinus rhythm"));

    ASSERT_EQ(RunPdf({scp.string(), out.string(), "--columns", "2", "--lead-ii-strip", "--grid", "bw", "--grid-lines"}),
              0);
    EXPECT_EQ(PdfPageCount(out), 1);

    RecordingSink sink;
    EXPECT_EQ(RunPdf({scp.string(), (dir / "no" / "out.pdf").string()}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(PdfCommand, PublicExampleFilePrints)
{
    REQUIRE_SHARED_DATA(data);
    TempDir dir;
    const auto out = dir / "example.pdf";
    ASSERT_EQ(RunPdf({(data / "ecgtoolkit" / "Example.scp").string(), out.string(), "--pages", "3"}), 0);
    EXPECT_EQ(PdfPageCount(out), 1); // 10 s: one landscape window
    EXPECT_TRUE(Contains(PdfText(out), "ECG examination"));
    if (const char* keep = std::getenv("LUMBRIX_PRINT_KEEP"))
        std::filesystem::copy_file(out, std::filesystem::path(keep) / "example_scp.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST(PdfCommand, ReportOfAFileWithoutAnalysisTakesTheProgramsAnalysis)
{
    REQUIRE_SHARED_DATA(data);
    const std::filesystem::path bin = TestBinDir();
    if (!std::filesystem::exists(bin / "english.bin"))
        GTEST_SKIP() << "the analysis tables of the build are not in " << bin;
    TempDir dir;
    // The public example written again by our writer with its signal only.
    sig_lead_group leads;
    leads.CreateLeads(kRecordLeads, kDecodeBufferSamples);
    CEcgScpData reader(&leads);
    ExamData exam;
    ecg_scp_data record;
    ASSERT_EQ(reader.ReadScpFile(data / "ecgtoolkit" / "Example.scp", &exam, &record), 1);
    PatientData patient;
    ScpFileData scp;
    scp.AddSection0();
    scp.AddSection1(&patient, &exam, 0, 0);
    scp.AddSection3(8, 0, exam.nSamples);
    scp.AddSection6(exam.nAmplitudeUnit, exam.nSampleInterval, 0, exam.nSamples * 2, &leads, 0, 1);
    const auto bare = dir / "bare.scp";
    ASSERT_EQ(scp.SaveScpFile(bare), 1);

    const auto out = dir / "report.pdf";
    ASSERT_EQ(RunPdf({bare.string(), out.string(), "--report"}, bin), 0);
    EXPECT_EQ(PdfPageCount(out), 2);
    const std::string text = PdfText(out);
    EXPECT_TRUE(Contains(text, "Analysis and interpretation result")) << text;
    EXPECT_TRUE(Contains(text, "Sinus rhythm")) << text;
    EXPECT_TRUE(Contains(text, "QRS axis") || Contains(text, "Frontal vector")) << text;

    // Without the tables the analysis cannot run: the report asked for
    // cannot be made, so no file and a non-zero status.
    const auto none = dir / "none.pdf";
    EXPECT_EQ(RunPdf({bare.string(), none.string(), "--report"}, dir.path()), 3);
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(PdfCommand, LeadsWithoutSignalAreMarked)
{
    REQUIRE_SHARED_DATA(data);
    TempDir dir;
    const auto out = dir / "contec.pdf";
    ASSERT_EQ(RunPdf({(data / "ecg-contec" / "0000050.ECG.scp").string(), out.string()}), 0);
    // V1-V6 of this recording are flat.
    const std::string text = PdfText(out);
    int marks = 0;
    for (auto at = text.find("no usable signal"); at != std::string::npos; at = text.find("no usable signal", at + 1))
        ++marks;
    EXPECT_EQ(marks, 6) << text;
}
