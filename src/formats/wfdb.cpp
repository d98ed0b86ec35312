#include "formats/wfdb.h"

#include "core/atomic_file.h"
#include "core/text.h"
#include "formats/signal_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A header is a few lines per signal; anything bigger is not one.
constexpr std::uintmax_t kMaxHeaderBytes = 1 << 20;
constexpr int kMaxSignals = 256;

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ToInt64(std::string_view s, int64_t& v)
{
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (b != e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

bool ToInt(std::string_view s, int& v)
{
    int64_t w = 0;
    if (!ToInt64(s, w) || w < INT32_MIN || w > INT32_MAX)
        return false;
    v = int(w);
    return true;
}

bool ToDouble(std::string_view s, double& v)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(v);
}

std::vector<std::string_view> Tokens(std::string_view line, std::vector<std::size_t>* starts = nullptr)
{
    std::vector<std::string_view> t;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const std::size_t b = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > b) {
            t.push_back(line.substr(b, i - b));
            if (starts)
                starts->push_back(b);
        }
    }
    return t;
}

double NanovoltsPerUnit(const std::string& units)
{
    if (units == "mV")
        return 1e6;
    if (units == "uV" || units == "\xC2\xB5V" || units == "\xB5V")
        return 1e3;
    if (units == "V")
        return 1e9;
    if (units == "nV")
        return 1;
    return 0;
}

// "1716(6)/mV": gain, baseline, units. False for a malformed field.
bool ParseGainField(std::string_view f, WfdbSignalSpec& s, bool& baselineGiven)
{
    if (const auto slash = f.find('/'); slash != std::string_view::npos) {
        s.units = std::string(f.substr(slash + 1));
        f = f.substr(0, slash);
        if (s.units.empty())
            return false;
    }
    if (const auto paren = f.find('('); paren != std::string_view::npos) {
        if (f.back() != ')' || !ToInt(f.substr(paren + 1, f.size() - paren - 2), s.nBaseline))
            return false;
        baselineGiven = true;
        f = f.substr(0, paren);
    }
    double g = 0;
    if (!ToDouble(f, g) || g < 0)
        return false;
    if (g > 0) {
        s.dGain = g;
        s.bGainGiven = true;
    }
    return true;
}

// "212", "16+512": the format and a byte offset; samples per frame and skew
// other than the plain ones are refused.
bool ParseFormatField(std::string_view f, WfdbSignalSpec& s, std::string& error)
{
    std::size_t end = 0;
    while (end < f.size() && std::isdigit(static_cast<unsigned char>(f[end])))
        ++end;
    if (!ToInt(f.substr(0, end), s.nFormat)) {
        error = "bad format field \"" + std::string(f) + "\"";
        return false;
    }
    while (end < f.size()) {
        const char tag = f[end++];
        std::size_t e = end;
        while (e < f.size() && std::isdigit(static_cast<unsigned char>(f[e])))
            ++e;
        int64_t v = 0;
        if (!ToInt64(f.substr(end, e - end), v) || v < 0) {
            error = "bad format field \"" + std::string(f) + "\"";
            return false;
        }
        end = e;
        if (tag == 'x' && v > 1) {
            error = "signals with several samples per frame are not supported";
            return false;
        }
        if (tag == ':' && v != 0) {
            error = "skewed signals are not supported";
            return false;
        }
        if (tag == '+')
            s.nByteOffset = v;
        else if (tag != 'x' && tag != ':') {
            error = "bad format field \"" + std::string(f) + "\"";
            return false;
        }
    }
    if (s.nFormat != 16 && s.nFormat != 212) {
        error = "signal format " + std::to_string(s.nFormat) + " is not supported (16 and 212 are)";
        return false;
    }
    return true;
}

bool ParseSignalLine(std::string_view line, WfdbSignalSpec& s, std::string& error)
{
    std::vector<std::size_t> starts;
    const auto t = Tokens(line, &starts);
    if (t.size() < 2) {
        error = "signal line without a format";
        return false;
    }
    s.fileName = std::string(t[0]);
    if (!ParseFormatField(t[1], s, error))
        return false;
    bool baselineGiven = false;
    if (t.size() > 2 && !ParseGainField(t[2], s, baselineGiven)) {
        error = "bad gain field \"" + std::string(t[2]) + "\"";
        return false;
    }
    int adcRes = 0;
    if (t.size() > 3 && !ToInt(t[3], adcRes)) {
        error = "bad ADC resolution \"" + std::string(t[3]) + "\"";
        return false;
    }
    if (t.size() > 4 && !ToInt(t[4], s.nAdcZero)) {
        error = "bad ADC zero \"" + std::string(t[4]) + "\"";
        return false;
    }
    if (!baselineGiven)
        s.nBaseline = s.nAdcZero;
    if (std::llabs(int64_t(s.nBaseline)) > kWfdbMaxBaseline || std::llabs(int64_t(s.nAdcZero)) > kWfdbMaxBaseline) {
        error = "baseline " + std::to_string(s.nBaseline) + " / ADC zero " + std::to_string(s.nAdcZero) +
                " lies outside +/-" + std::to_string(kWfdbMaxBaseline) + " counts: not a usable calibration";
        return false;
    }
    int initial = 0;
    if (t.size() > 5 && !ToInt(t[5], initial)) {
        error = "bad initial value \"" + std::string(t[5]) + "\"";
        return false;
    }
    if (t.size() > 6) {
        if (!ToInt(t[6], s.nChecksum)) {
            error = "bad checksum \"" + std::string(t[6]) + "\"";
            return false;
        }
        s.bChecksumGiven = true;
    }
    if (t.size() > 8) {
        std::string_view d = line.substr(starts[8]);
        while (!d.empty() && std::isspace(static_cast<unsigned char>(d.back())))
            d.remove_suffix(1);
        s.description = std::string(d);
    }
    s.dNanovoltsPerUnit = NanovoltsPerUnit(s.units);
    s.nLeadCode = WfdbLeadCode(s.description);
    return true;
}

// A signal file must be a plain name beside the header: a header must not be
// able to make the reader open files elsewhere.
bool PlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name != "-" && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Decodes the interleaved values of one signal file; a trailing partial value
// is dropped.
void DecodeValues(const std::vector<uint8_t>& b, int format, std::vector<int32_t>& out, int64_t& invalid)
{
    out.clear();
    if (format == 16) {
        out.reserve(b.size() / 2);
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            const int v = int16_t(uint16_t(b[i] | (b[i + 1] << 8)));
            invalid += v == -32768;
            out.push_back(v);
        }
        return;
    }
    out.reserve(b.size() / 3 * 2 + 1);
    for (std::size_t i = 0; i + 1 < b.size(); i += 3) {
        int a = b[i] | ((b[i + 1] & 0x0F) << 8);
        a = a >= 2048 ? a - 4096 : a;
        invalid += a == -2048;
        out.push_back(a);
        if (i + 2 >= b.size())
            break;
        int c = b[i + 2] | ((b[i + 1] & 0xF0) << 4);
        c = c >= 2048 ? c - 4096 : c;
        invalid += c == -2048;
        out.push_back(c);
    }
}

bool ReadSignalFile(const fs::path& p, int64_t fileOffset, uintmax_t start, uintmax_t wanted, std::vector<uint8_t>& out,
                    std::string& error)
{
    // Only a regular file, and never a wait on a FIFO in its place.
    const int fd = OpenRegularFile(p);
    if (fd < 0) {
        error = errno == EINVAL ? "the signal file " + p.filename().string() + " is not a regular file"
                                : "cannot open the signal file " + p.filename().string();
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        error = "cannot open the signal file " + p.filename().string();
        return false;
    }
    const uintmax_t size = uintmax_t(st.st_size);
    const auto fail = [&](const std::string& why) {
        ::close(fd);
        error = why;
        return false;
    };
    if (uintmax_t(fileOffset) > size)
        return fail("the signal file " + p.filename().string() + " is shorter than its byte offset");
    const uintmax_t offset = uintmax_t(fileOffset) + start;
    if (offset >= size && start > 0)
        return fail("the signal file " + p.filename().string() + " ends before the start");
    if (offset > size)
        return fail("the signal file " + p.filename().string() + " is shorter than its byte offset");
    // What the file holds bounds the allocation, and so does the read limit.
    const uintmax_t n = std::min(size - offset, wanted);
    if (n > uintmax_t(kWfdbMaxValuesPerRead) * 2)
        return fail("the signal file " + p.filename().string() + " holds more than " +
                    std::to_string(kWfdbMaxValuesPerRead) + " samples from the start asked for, the most one read takes");
    out.resize(std::size_t(n));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += std::size_t(r);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

double Rms(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x * x;
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

std::string Percent(double x)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.0f %%", 100 * x);
    return b;
}

// Whether recorded III equals II - I, in counts and after the gains: a
// mismatch after the gains alone means the header's per-channel gains are not
// the ones the recorder applied.
void CheckEinthoven(WfdbRecord& r, const std::vector<std::vector<int32_t>>& raw, double countsToStored[])
{
    const int i1 = r.SignalOfLead(1), i2 = r.SignalOfLead(2), i3 = r.SignalOfLead(61);
    if (i1 < 0 || i2 < 0 || i3 < 0 || r.nFrames == 0)
        return;
    // Each signal's mean is taken off: offsets are not what is checked.
    auto centred = [&](int k) {
        const auto& v = raw[std::size_t(k)];
        double m = 0;
        for (int64_t f = 0; f < r.nFrames; ++f)
            m += v[std::size_t(f)];
        m /= double(r.nFrames);
        std::vector<double> c(std::size_t(r.nFrames));
        for (std::size_t f = 0; f < c.size(); ++f)
            c[f] = v[f] - m;
        return c;
    };
    const std::vector<double> a = centred(i1), b = centred(i2), iiiRaw = centred(i3);
    std::vector<double> dRaw(iiiRaw.size()), dCal(iiiRaw.size()), iiiCal(iiiRaw.size());
    for (std::size_t f = 0; f < iiiRaw.size(); ++f) {
        dRaw[f] = iiiRaw[f] - (b[f] - a[f]);
        iiiCal[f] = iiiRaw[f] * countsToStored[i3];
        dCal[f] = iiiCal[f] - (b[f] * countsToStored[i2] - a[f] * countsToStored[i1]);
    }
    const double ref = Rms(iiiRaw), refCal = Rms(iiiCal);
    if (ref <= 0 || refCal <= 0)
        return;
    const double rawErr = Rms(dRaw) / ref, calErr = Rms(dCal) / refCal;
    if (calErr > 0.05) {
        std::string n = "recorded III differs from II - I by " + Percent(calErr) + " of its size after the header's gains";
        if (rawErr < 0.02 && r.calibrationProblem.empty())
            r.calibrationProblem = "the header's per-channel gains do not fit the recording (III differs from II - I"
                                   " by " + Percent(calErr) + " after them, " + Percent(rawErr) + " in raw counts)";
        n += rawErr < 0.02 ? " but only by " + Percent(rawErr) + " in raw counts: the per-channel gains do not fit the"
                                                                  " recording; they are applied as written"
                           : " (" + Percent(rawErr) + " in raw counts)";
        r.notes.push_back(n);
    }
}

} // namespace

int WfdbLeadCode(const std::string& name)
{
    static const char* names[12] = {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"};
    static const int codes[12] = {1, 2, 61, 62, 63, 64, 3, 4, 5, 6, 7, 8};
    const std::string n = Lower(name);
    for (int i = 0; i < 12; ++i)
        if (n == names[i])
            return codes[i];
    return 0;
}

int WfdbRecord::SignalOfLead(int leadCode) const
{
    for (std::size_t i = 0; i < header.signals.size(); ++i)
        if (header.signals[i].nLeadCode == leadCode && header.signals[i].dNanovoltsPerUnit > 0)
            return int(i);
    return -1;
}

namespace {

// The text after "age" or "sex" with an optional '>' and a ':' in a comment.
std::string CommentValue(const std::vector<std::string>& comments, const std::string& key)
{
    for (const auto& c : comments) {
        const std::string l = Lower(c);
        for (std::size_t p = l.find(key); p != std::string::npos; p = l.find(key, p + 1)) {
            if (p > 0 && std::isalpha(static_cast<unsigned char>(l[p - 1])))
                continue;
            std::size_t q = p + key.size();
            if (q < l.size() && l[q] == '>')
                ++q;
            if (q >= l.size() || l[q] != ':')
                continue;
            ++q;
            while (q < l.size() && l[q] == ' ')
                ++q;
            std::size_t e = q;
            while (e < l.size() && !std::isspace(static_cast<unsigned char>(l[e])))
                ++e;
            return c.substr(q, e - q);
        }
    }
    return {};
}

} // namespace

int WfdbRecord::AgeYears() const
{
    int age = -1;
    const std::string v = CommentValue(header.comments, "age");
    if (!ToInt(v, age) || age < 0 || age > 130)
        return -1;
    return age;
}

int WfdbRecord::Sex() const
{
    const std::string v = Lower(CommentValue(header.comments, "sex"));
    if (v == "m" || v == "male")
        return 1;
    if (v == "f" || v == "female")
        return 2;
    return 0;
}

bool ParseWfdbHeader(const std::string& text, WfdbHeader& out, std::string& error)
{
    out = WfdbHeader{};
    std::istringstream in(text);
    std::string line;
    bool haveRecordLine = false;
    int nsig = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        if (line[first] == '#') {
            out.comments.push_back(line.substr(first + 1));
            continue;
        }
        if (!haveRecordLine) {
            const auto t = Tokens(line);
            // Blanks other than space and tab (a vertical tab, a form feed)
            // make a line without tokens: no record line.
            if (t.empty())
                continue;
            out.recordName = std::string(t[0]);
            if (out.recordName.find('/') != std::string::npos) {
                error = "multi-segment records are not supported";
                return false;
            }
            if (t.size() < 2 || !ToInt(t[1], nsig) || nsig < 0 || nsig > kMaxSignals) {
                error = "bad number of signals in the record line";
                return false;
            }
            if (t.size() > 2) {
                const std::string_view f = t[2].substr(0, t[2].find_first_of("/("));
                if (!ToDouble(f, out.dSamplingFrequency) || out.dSamplingFrequency <= 0 ||
                    out.dSamplingFrequency > 100000) {
                    error = "bad sampling frequency \"" + std::string(t[2]) + "\"";
                    return false;
                }
            }
            if (t.size() > 3 && (!ToInt64(t[3], out.nSamplesPerSignal) || out.nSamplesPerSignal < 0)) {
                error = "bad number of samples \"" + std::string(t[3]) + "\"";
                return false;
            }
            haveRecordLine = true;
            continue;
        }
        if (int(out.signals.size()) >= nsig)
            continue;
        WfdbSignalSpec s;
        if (!ParseSignalLine(line, s, error)) {
            error = "signal " + std::to_string(out.signals.size() + 1) + ": " + error;
            return false;
        }
        out.signals.push_back(std::move(s));
    }
    if (!haveRecordLine) {
        error = "no record line";
        return false;
    }
    if (nsig == 0) {
        error = "the record has no signals";
        return false;
    }
    if (int(out.signals.size()) != nsig) {
        error = "the header announces " + std::to_string(nsig) + " signals but describes " +
                std::to_string(out.signals.size());
        return false;
    }
    return true;
}

fs::path WfdbHeaderPath(const fs::path& file)
{
    fs::path p = file;
    const std::string ext = Lower(p.extension().string());
    if (ext == ".hea")
        return p;
    if (ext == ".dat")
        return p.replace_extension(".hea");
    return fs::path(p.string() + ".hea");
}

bool IsWfdbRecordPath(const fs::path& file)
{
    const std::string ext = Lower(file.extension().string());
    std::error_code ec;
    if (ext == ".hea")
        return true;
    if (ext == ".dat" || ext.empty())
        return fs::is_regular_file(WfdbHeaderPath(file), ec);
    return false;
}

bool ReadWfdbHeader(const fs::path& file, WfdbHeader& out, std::string& error)
{
    const fs::path hea = WfdbHeaderPath(file);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(hea, bytes, &why, kMaxHeaderBytes)) {
        std::error_code ec;
        error = fs::is_regular_file(hea, ec) && fs::file_size(hea, ec) > kMaxHeaderBytes
                    ? "the header " + hea.filename().string() + " is too large to be a WFDB header"
                    : "cannot open the header " + hea.filename().string() + " (" + why + ")";
        return false;
    }
    return ParseWfdbHeader(std::string(bytes.begin(), bytes.end()), out, error);
}

bool CountWfdbFrames(const fs::path& file, const WfdbHeader& header, int64_t& frames, std::string& error)
{
    const fs::path folder = WfdbHeaderPath(file).parent_path();
    frames = -1;
    std::vector<std::string> files;
    for (const auto& s : header.signals)
        if (std::find(files.begin(), files.end(), s.fileName) == files.end())
            files.push_back(s.fileName);
    for (const auto& name : files) {
        if (!PlainFileName(name)) {
            error = "the signal file \"" + name + "\" is not a plain file name beside the header";
            return false;
        }
        uint64_t n = 0;
        const WfdbSignalSpec* first = nullptr;
        for (const auto& s : header.signals)
            if (s.fileName == name) {
                ++n;
                first = first ? first : &s;
            }
        const int fd = OpenRegularFile(folder / name);
        struct stat st{};
        const bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            error = "cannot open the signal file " + name;
            return false;
        }
        const uint64_t bytes = uint64_t(st.st_size) > uint64_t(first->nByteOffset)
                                   ? uint64_t(st.st_size) - uint64_t(first->nByteOffset) : 0;
        const uint64_t values = first->nFormat == 16 ? bytes / 2 : bytes / 3 * 2 + (bytes % 3 >= 2 ? 1 : 0);
        const int64_t f = int64_t(values / n);
        frames = frames < 0 ? f : std::min(frames, f);
    }
    if (header.nSamplesPerSignal > 0)
        frames = std::min(frames, header.nSamplesPerSignal);
    frames = std::max<int64_t>(frames, 0);
    return true;
}

bool ReadWfdbRecord(const fs::path& file, WfdbRecord& out, std::string& error, const WfdbReadOptions& options)
{
    out = WfdbRecord{};
    const fs::path hea = WfdbHeaderPath(file);
    if (!ReadWfdbHeader(file, out.header, error))
        return false;
    if (options.nAmplitudeUnit <= 0 || options.dGainOverride < 0 || options.nFirstFrame < 0 || options.nMaxFrames < 0) {
        error = "bad amplitude unit, gain or window";
        return false;
    }
    out.nAmplitudeUnit = options.nAmplitudeUnit;
    out.nFirstFrame = options.nFirstFrame;
    const auto& sig = out.header.signals;
    const std::size_t nsig = sig.size();

    // Signals of one file are interleaved in it, in header order.
    std::vector<std::string> files;
    for (const auto& s : sig)
        if (std::find(files.begin(), files.end(), s.fileName) == files.end())
            files.push_back(s.fileName);
    std::vector<std::vector<int32_t>> raw(nsig);
    int64_t frames = -1;
    for (const auto& name : files) {
        if (!PlainFileName(name)) {
            error = "the signal file \"" + name + "\" is not a plain file name beside the header";
            return false;
        }
        std::vector<std::size_t> idx;
        for (std::size_t k = 0; k < nsig; ++k)
            if (sig[k].fileName == name)
                idx.push_back(k);
        const WfdbSignalSpec& s0 = sig[idx[0]];
        for (std::size_t k : idx)
            if (sig[k].nFormat != s0.nFormat || sig[k].nByteOffset != s0.nByteOffset) {
                error = "the signals of " + name + " differ in format or offset";
                return false;
            }
        const uintmax_t n = idx.size();
        // The frames of the window: [first, first + count).
        const int64_t total = out.header.nSamplesPerSignal;
        const int64_t first = options.nFirstFrame;
        int64_t count = total > 0 ? total - first : INT64_MAX;
        if (options.nMaxFrames > 0)
            count = std::min(count, options.nMaxFrames);
        if (total > 0 && first >= total) {
            error = "the record ends before sample " + std::to_string(first);
            return false;
        }
        // Format 212 packs two values in three bytes: start at the pair that
        // holds the first value and skip what precedes it.
        const uintmax_t v0 = uintmax_t(first) * n;
        const uintmax_t skip = s0.nFormat == 212 ? v0 % 2 : 0;
        const uintmax_t byteStart = s0.nFormat == 16 ? v0 * 2 : (v0 - skip) / 2 * 3;
        uintmax_t wanted = UINTMAX_MAX;
        if (count != INT64_MAX)
            wanted = s0.nFormat == 16 ? uintmax_t(count) * n * 2 : ((skip + uintmax_t(count) * n) * 3 + 1) / 2;
        std::vector<uint8_t> bytes;
        if (!ReadSignalFile(hea.parent_path() / name, s0.nByteOffset, byteStart, wanted, bytes, error))
            return false;
        std::vector<int32_t> values;
        int64_t invalid = 0;
        DecodeValues(bytes, s0.nFormat, values, invalid);
        values.erase(values.begin(), values.begin() + std::ptrdiff_t(std::min<uintmax_t>(skip, values.size())));
        int64_t f = int64_t(values.size() / n);
        if (total > 0 && first + f < total && (options.nMaxFrames <= 0 || f < options.nMaxFrames))
            out.notes.push_back("the signal file " + name + " holds " + std::to_string(first + f) + " of the " +
                                std::to_string(total) +
                                " samples per signal the header gives; the record is read as far as it goes");
        f = std::min<int64_t>(f, count);
        if (invalid > 0)
            out.notes.push_back(std::to_string(invalid) + " samples of " + name +
                                " are marked invalid; they are read as the baseline");
        for (std::size_t j = 0; j < idx.size(); ++j) {
            auto& r = raw[idx[j]];
            r.resize(std::size_t(f));
            const int bad = s0.nFormat == 16 ? -32768 : -2048;
            for (int64_t i = 0; i < f; ++i) {
                const int32_t v = values[std::size_t(i) * n + j];
                r[std::size_t(i)] = v == bad ? sig[idx[j]].nBaseline : v;
            }
        }
        if (frames >= 0 && f != frames)
            out.notes.push_back("the signal files hold different numbers of samples; the shortest decides");
        frames = frames < 0 ? f : std::min(frames, f);
    }
    out.nFrames = std::max<int64_t>(frames, 0);
    if (out.nFrames == 0) {
        error = "the signal files hold no samples";
        return false;
    }

    // Counts to stored units; the checksums cover the whole signal only.
    std::vector<double> scale(nsig, 0.0);
    int64_t saturated = 0;
    out.samples.resize(nsig);
    for (std::size_t k = 0; k < nsig; ++k) {
        const WfdbSignalSpec& s = sig[k];
        auto& r = raw[k];
        r.resize(std::size_t(out.nFrames));
        if (s.bChecksumGiven && options.nFirstFrame == 0 && out.nFrames == out.header.nSamplesPerSignal) {
            int32_t sum = 0;
            for (int32_t v : r)
                sum = int32_t(uint32_t(sum) + uint32_t(v));
            if (int16_t(uint16_t(uint32_t(sum) & 0xFFFF)) != int16_t(uint16_t(uint32_t(s.nChecksum) & 0xFFFF)))
                out.notes.push_back("the checksum of signal " + std::to_string(k + 1) + " (" + s.description +
                                    ") does not match its samples: the file may be damaged");
        }
        if (s.dNanovoltsPerUnit > 0) {
            const double nvPerCount =
                options.dGainOverride > 0 ? 1e6 / options.dGainOverride : s.dNanovoltsPerUnit / s.dGain;
            scale[k] = nvPerCount / double(out.nAmplitudeUnit);
        } else {
            scale[k] = 1.0;
            out.notes.push_back("signal " + std::to_string(k + 1) + " (" + s.description + ") is in \"" + s.units +
                                "\", not a voltage: it is kept in counts and is no lead");
        }
        if (!s.bGainGiven && s.dNanovoltsPerUnit > 0 && options.dGainOverride <= 0 && s.nLeadCode != 0 &&
            out.calibrationProblem.empty())
            out.calibrationProblem = "lead " + s.description + " has no gain in the header (uncalibrated)";
        if (!s.bGainGiven && s.dNanovoltsPerUnit > 0 && options.dGainOverride <= 0)
            out.notes.push_back("signal " + std::to_string(k + 1) + " (" + s.description +
                                ") has no gain: 200 counts per unit are assumed");
        auto& o = out.samples[k];
        o.resize(std::size_t(out.nFrames));
        for (std::size_t i = 0; i < o.size(); ++i) {
            const double v = std::round(double(int64_t(r[i]) - s.nBaseline) * scale[k]);
            if (v > 32767 || v < -32768)
                ++saturated;
            o[i] = SaturateToI16(int32_t(std::clamp(v, -40000.0, 40000.0)));
        }
    }
    if (saturated > 0)
        out.notes.push_back(std::to_string(saturated) + " samples exceed the range of the amplitude unit (" +
                            std::to_string(out.nAmplitudeUnit) + " nV per count) and are clipped");
    if (options.dGainOverride > 0) {
        char b[96];
        std::snprintf(b, sizeof b, "every signal is read with %.6g counts per mV in place of the header's gains",
                      options.dGainOverride);
        out.notes.push_back(b);
    } else {
        CheckEinthoven(out, raw, scale.data());
    }
    if (std::fabs(out.header.dSamplingFrequency - std::round(out.header.dSamplingFrequency)) > 1e-6)
        out.notes.push_back("the sampling frequency is not a whole number of hertz; it is rounded");
    return true;
}

bool WfdbToLeadGroup(const WfdbRecord& record, sig_lead_group& group, ExamData& exam, ecg_scp_data& rec,
                     std::string& error, WfdbLimbLeads limbLeads, std::vector<std::string>* missing)
{
    if (record.nFrames <= 0 || record.nFrames > INT32_MAX) {
        error = "the record holds no usable samples";
        return false;
    }
    int iI = record.SignalOfLead(1), iII = record.SignalOfLead(2);
    const int iIII = record.SignalOfLead(61);
    if ((iI < 0 && iII < 0) || ((iI < 0 || iII < 0) && iIII < 0)) {
        std::string held;
        for (const auto& s : record.header.signals)
            held += (held.empty() ? "" : ", ") + (s.description.empty() ? std::string("unnamed") : s.description);
        error = "the record has no leads I and II (it holds " + held +
                "); the limb leads and the analysis need both (or one of them with III)";
        return false;
    }
    const int32_t n = int32_t(record.nFrames);
    group.CreateLeads(kRecordLeads, n);
    SetLeadNames(&group);
    auto copy = [&](int slot, int signal) {
        sig_single_lead* l = group.pLeads[std::size_t(slot)];
        std::copy(record.samples[std::size_t(signal)].begin(), record.samples[std::size_t(signal)].end(), l->pSamples);
        l->nLen = n;
    };
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        sig_single_lead* l = group.pLeads[std::size_t(slot)];
        std::fill(l->pSamples, l->pSamples + n, int16_t{0});
        l->nLen = n;
        if (const int k = record.SignalOfLead(kSlotLeadCode[std::size_t(slot)]); k >= 0)
            copy(slot, k);
        else if (slot >= 2 && slot < kIndependentLeads && missing)
            missing->emplace_back(LeadNameFromCode(kSlotLeadCode[std::size_t(slot)]));
    }
    // One of I and II from the other and III (III = II - I).
    if (iI < 0 || iII < 0) {
        const auto& s3 = record.samples[std::size_t(iIII)];
        const int have = iI < 0 ? iII : iI;
        const int slot = iI < 0 ? 0 : 1;
        int16_t* out = group.pLeads[std::size_t(slot)]->pSamples;
        const auto& h = record.samples[std::size_t(have)];
        for (int32_t i = 0; i < n; ++i)
            out[i] = SaturateToI16(slot == 0 ? int32_t(h[std::size_t(i)]) - s3[std::size_t(i)]
                                             : int32_t(h[std::size_t(i)]) + s3[std::size_t(i)]);
        if (missing)
            missing->emplace_back(slot == 0 ? "I (derived from II and III)" : "II (derived from I and III)");
    }
    // The derived limb leads; recorded ones are put back unless asked for.
    CountRestLeads(&group, n, 0);
    if (limbLeads == WfdbLimbLeads::Recorded)
        for (int slot = 8; slot < kRecordLeads; ++slot)
            if (const int k = record.SignalOfLead(kSlotLeadCode[std::size_t(slot)]); k >= 0)
                copy(slot, k);
    group.nLeads = kRecordLeads;

    const double fs = record.header.dSamplingFrequency;
    exam.nSamplingRate = int32_t(std::lround(fs));
    exam.nSampleInterval = int32_t(std::lround(1e6 / fs));
    exam.nAmplitudeUnit = record.nAmplitudeUnit;
    exam.nSamples = n;
    exam.nExamLength = int32_t(std::min<double>(double(n) * 1000.0 / fs, INT32_MAX));
    exam.nLongExam = 0;

    const std::string& id = record.header.recordName;
    std::memset(rec.szPatientID, 0, sizeof rec.szPatientID);
    std::memcpy(rec.szPatientID, id.data(), std::min(id.size(), sizeof rec.szPatientID - 1));
    if (const int age = record.AgeYears(); age >= 0) {
        // The analysis takes the age from the birth year.
        ARBaseDate today;
        ConvertDate1(today);
        const int year = today.year - age;
        rec.birthDate[0] = uint8_t(year & 0xFF);
        rec.birthDate[1] = uint8_t((year >> 8) & 0xFF);
        rec.birthDate[2] = 1;
        rec.birthDate[3] = 1;
    }
    rec.nSex = uint8_t(record.Sex());
    return true;
}
