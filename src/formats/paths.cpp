#include "formats/auxlib.h"

#include "core/text.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool ForbiddenInName(char16_t c) { return c < 0x20 || c == 0x7F || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos; }
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

const char* KindFileName(int kind)
{
    switch (kind) {
    case kFileScp: return "ecgdata.scp";
    case kFileDescription: return "examdesc.dat";
    case kFileLongRecording: return "longrec.hes";
    case kFileScp2: return "ecgdata2.scp";
    default: return nullptr;
    }
}

} // namespace

std::string ConvertNameToFileName(std::u16string_view name, int /*language*/, FileNameKind kind)
{
    std::u16string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (kind == FileNameKind::Path && IsSeparator(c)) {
            c = char16_t(fs::path::preferred_separator);
        } else if (kind == FileNameKind::Path && c == u':' && i == 1) {
            // keep a drive letter ("C:")
        } else if (IsSeparator(c) || ForbiddenInName(c)) {
            c = u'_';
        }
        out += c;
    }
    // "." and ".." are not names of a file of ours.
    if (kind == FileNameKind::Name && (out == u"." || out == u".."))
        out.assign(1, u'_');
    return ToUtf8(out);
}

fs::path PatientFolder(const fs::path& storeRoot, int32_t patientId)
{
    if (patientId <= 0)
        return {};
    return storeRoot / ("pat" + std::to_string(patientId));
}

fs::path ExamFolder(const fs::path& storeRoot, int32_t patientId, int32_t examId)
{
    if (patientId <= 0 || examId <= 0)
        return {};
    return PatientFolder(storeRoot, patientId) / ("ex" + std::to_string(examId));
}

fs::path SetDBFileName(int32_t patientId, int32_t examId, const fs::path& storeRoot, int kind)
{
    const char* file = KindFileName(kind);
    fs::path folder = ExamFolder(storeRoot, patientId, examId);
    if (file == nullptr || folder.empty())
        return {};
    return folder / file;
}

int DelOldPdfFiles(const fs::path& folder)
{
    std::error_code ec;
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
            continue;
        std::string ext = entry.path().extension().string();
        for (auto& ch : ext)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == ".pdf" && fs::remove(entry.path(), ec))
            ++removed;
    }
    return removed;
}

std::u16string CreateTimeLenStr(int32_t ms)
{
    if (ms < 0)
        ms = 0;
    char buf[64];
    const int totalSeconds = ms / 1000;
    if (totalSeconds < 60) {
        const int tenths = (ms % 1000) / 100;
        if (tenths != 0)
            std::snprintf(buf, sizeof buf, "%d.%d s", totalSeconds, tenths);
        else
            std::snprintf(buf, sizeof buf, "%d s", totalSeconds);
    } else if (totalSeconds < 3600) {
        std::snprintf(buf, sizeof buf, "%d min %02d s", totalSeconds / 60, totalSeconds % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%d h %02d min %02d s", totalSeconds / 3600, (totalSeconds / 60) % 60,
                      totalSeconds % 60);
    }
    return FromUtf8(buf);
}
