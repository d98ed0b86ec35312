// The examination object: what it says about the file it came from, and that
// a second read leaves nothing of the first behind.
#include "interface/exam_files.h"
#include "formats/scp_reader.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ExamFileObject, KnowsItsSourceAndForgetsTheFormerExaminationOnTheNextRead)
{
    REQUIRE_SHARED_DATA(data);
    const fs::path first = data / "ecgtoolkit" / "Example.scp";
    const fs::path second = data / "ecg-contec" / "0000050.ECG.scp";
    ExamFile exam;
    EXPECT_EQ(exam.Format(), ExamFileFormat::None);
    EXPECT_TRUE(exam.OriginalBytes().empty());

    ExamData entry;
    ASSERT_EQ(exam.ReadScp(first, entry), 1);
    EXPECT_EQ(exam.SourcePath(), first);
    EXPECT_EQ(exam.Format(), ExamFileFormat::Scp);
    EXPECT_FALSE(exam.IsLongRecording());
    EXPECT_EQ(&exam.Signal(), &exam.Leads());
    const std::vector<uint8_t> bytes = FileBytes(first);
    EXPECT_EQ(std::vector<uint8_t>(exam.OriginalBytes().begin(), exam.OriginalBytes().end()), bytes);

    // A doctor's unsaved edits and a saved analysis belong to that examination only.
    exam.Edits().Start({u"Sinus rhythm"});
    exam.SetFileRewritten(true);
    ExamData other;
    ASSERT_EQ(exam.ReadScp(second, other), 1);
    EXPECT_EQ(exam.SourcePath(), second);
    EXPECT_TRUE(exam.Edits().Texts().empty());
    EXPECT_FALSE(exam.FileRewritten());
    EXPECT_EQ(exam.OriginalBytes().size(), FileBytes(second).size());

    exam.Clear();
    EXPECT_EQ(exam.Format(), ExamFileFormat::None);
    EXPECT_TRUE(exam.SourcePath().empty());
}

TEST(ExamFileObject, SavingAnAnalysisWithoutAReadFileWritesNothing)
{
    TempDir dir;
    const fs::path target = dir.path() / "x.scp";
    ExamFile exam;
    std::string why;
    EXPECT_EQ(SaveAnalysisIntoScp(exam, target, &why), 0);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(target));
}
