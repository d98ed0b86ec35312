#include "interface/import_match.h"

#include "core/text.h"
#include "database/exam_db.h"
#include "formats/auxlib.h"
#include "interface/exam_files.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

template <std::size_t N>
bool Blank(const char16_t (&buf)[N])
{
    const std::u16string_view s = BufferText(buf);
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

bool SameSamples(const ExamFile& a, const ExamFile& b, int samples)
{
    // Slots 0-7 are the recorded leads; the other four are derived from them.
    for (int slot = 0; slot < 8; ++slot) {
        const sig_single_lead* x = a.Leads().pLeads[std::size_t(slot)];
        const sig_single_lead* y = b.Leads().pLeads[std::size_t(slot)];
        if (!x || !y || !x->pSamples || !y->pSamples)
            return false;
        if (!std::equal(x->pSamples, x->pSamples + samples, y->pSamples))
            return false;
    }
    return true;
}

bool SameFileContent(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec)
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 16), by(1 << 16);
    while (x && y) {
        x.read(bx.data(), std::streamsize(bx.size()));
        y.read(by.data(), std::streamsize(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    return x.eof() && y.eof();
}

} // namespace

bool ImportedPatientMatches(const PatientData& imported, const PatientData& stored)
{
    if (BufferText(imported.szFirstName) != BufferText(stored.szFirstName) ||
        BufferText(imported.szSurname) != BufferText(stored.szSurname))
        return false;
    const ARBaseDate& a = imported.bornDate;
    const ARBaseDate& b = stored.bornDate;
    // A part of the date counts only when it is plausible on both sides.
    const bool yearsComparable = a.year >= 1800 && a.year <= 2200 && b.year >= 1880 && b.year <= 2200;
    if (yearsComparable && a.year != b.year)
        return false;
    const auto monthOk = [](int m) { return m >= 1 && m <= 12; };
    if (monthOk(a.month) && monthOk(b.month) && a.month != b.month)
        return false;
    const auto dayOk = [](int d) { return d >= 1 && d <= 31; };
    if (dayOk(a.day) && dayOk(b.day) && a.day != b.day)
        return false;
    return true;
}

bool HasNoPatientData(const PatientData& p)
{
    return Blank(p.szPatientNumber) && Blank(p.szFirstName) && Blank(p.szSurname) && Blank(p.szSecondSurname);
}

ExamData FindStoredCopy(const CExamDataBase& exams, const fs::path& storeFolder, const ExamData& exam,
                        const ExamFile& read, const fs::path& source, bool isScp)
{
    std::unique_ptr<ExamFile> stored;
    for (int i = 0; i < exams.GetSize(); ++i) {
        const ExamData& e = exams.At(std::size_t(i));
        if (!(e.examDate == exam.examDate) || !(e.examTime == exam.examTime))
            continue;
        const fs::path file = SetDBFileName(e.nPatientID, e.nExamID, storeFolder, isScp ? kFileScp : kFileLongRecording);
        if (file.empty())
            continue;
        if (!isScp) {
            if (SameFileContent(file, source))
                return e;
            continue;
        }
        if (!stored)
            stored = std::make_unique<ExamFile>();
        ExamData s = e;
        if (stored->ReadScp(file, s) == 1 && s.nSamples == exam.nSamples && s.nSamplingRate == exam.nSamplingRate &&
            s.nAmplitudeUnit == exam.nAmplitudeUnit && SameSamples(read, *stored, exam.nSamples))
            return e;
    }
    return ExamData{};
}
