#include "formats/read_error.h"

#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace {

constexpr int kTextCannotOpen = 671;
constexpr int kTextLeadCount = 672;
constexpr int kTextLeadCode = 673;

// The number N of a reason "<head>N<tail>", else -1.
int NumberIn(std::string_view e, std::string_view head, std::string_view tail)
{
    if (!e.starts_with(head) || !e.ends_with(tail) || e.size() < head.size() + tail.size())
        return -1;
    const std::string_view number = e.substr(head.size(), e.size() - head.size() - tail.size());
    int n = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    return ec == std::errc() && end == number.data() + number.size() ? n : -1;
}

// The reasons of the SCP-ECG, WFDB and splice code, each with a text of
// ours; a reason's %1, %2, ... are the parts that vary, given to the text in
// the same order. Their code is the text's identifier.
struct ReasonText {
    std::string_view reason;
    int text;
};
constexpr ReasonText kReasons[] = {
    {"the file is empty or cannot be read", 537},
    {"no lead for file position %1", 538},
    {"no rhythm data (section 6)", 539},
    {"no lead definition (section 3)", 540},
    {"section 3 is too short", 541},
    {"section 3 is cut inside its lead table", 542},
    {"file too short for an SCP-ECG record", 543},
    {"record length %1 does not match the file size %2", 544},
    {"section 0 is too short", 545},
    {"the Huffman tables of section 2 cannot be used", 546},
    {"section 5 is too short", 547},
    {"reference beats use an unknown difference mode", 548},
    {"section 6 is too short for its lead table", 549},
    {"unknown difference mode %1 in section 6", 550},
    {"section 3 gives no samples", 551},
    {"section 6 holds no samples", 552},
    {"signal %1: bad format field \"%2\"", 553},
    {"signal %1: signals with several samples per frame are not supported", 554},
    {"signal %1: skewed signals are not supported", 555},
    {"signal %1: signal format %2 is not supported (16 and 212 are)", 556},
    {"signal %1: signal line without a format", 557},
    {"signal %1: bad gain field \"%2\"", 558},
    {"signal %1: bad ADC resolution \"%2\"", 559},
    {"signal %1: bad ADC zero \"%2\"", 560},
    {"signal %1: baseline %2 / ADC zero %3 lies outside +/-%4 counts: not a usable calibration", 561},
    {"signal %1: bad initial value \"%2\"", 562},
    {"signal %1: bad checksum \"%2\"", 563},
    {"the signal file %1 is not a regular file", 564},
    {"cannot open the signal file %1", 565},
    {"the signal file %1 is shorter than its byte offset", 566},
    {"the signal file %1 ends before the start", 567},
    {"the signal file %1 holds more than %2 samples from the start asked for, the most one read takes", 568},
    {"multi-segment records are not supported", 569},
    {"bad number of signals in the record line", 570},
    {"bad sampling frequency \"%1\"", 571},
    {"bad number of samples \"%1\"", 572},
    {"no record line", 573},
    {"the record has no signals", 574},
    {"the header announces %1 signals but describes %2", 575},
    {"the header %1 is too large to be a WFDB header", 576},
    {"cannot open the header %1 (%2)", 577},
    {"the signal file \"%1\" is not a plain file name beside the header", 578},
    {"bad amplitude unit, gain or window", 579},
    {"the signals of %1 differ in format or offset", 584},
    {"the record ends before sample %1", 585},
    {"the signal files hold no samples", 586},
    {"the record holds no usable samples", 587},
    {"the record has no leads I and II (it holds %1); the limb leads and the analysis need both (or one of them with III)", 588},
    {"section %1 named in section 0 cannot be found", 589},
    {"the recording's rhythm data cannot be decoded", 590},
    {"the record with the analysis would not keep the recording unchanged", 591},
    {"the patient section (1) cannot be read", 592},
    {"the record with the new patient data would not keep the recording unchanged", 593},
    {"no SCP-ECG file was read", 594},
};

// The parts of `e` that stand where `reason` has %1, %2, ... (in order of
// appearance, which is their number's order); false when it does not fit.
// A part takes as much as the rest allows, so a file name holding the words
// that follow it stays whole.
bool Fit(std::string_view reason, std::string_view e, std::vector<std::string_view>& parts)
{
    const std::size_t mark = reason.find('%');
    const std::string_view fixed = reason.substr(0, mark);
    if (mark == std::string_view::npos)
        return e == fixed;
    if (!e.starts_with(fixed))
        return false;
    e.remove_prefix(fixed.size());
    reason.remove_prefix(std::min(mark + 2, reason.size()));
    const std::string_view next = reason.substr(0, reason.find('%'));
    if (next.empty() && reason.empty()) {
        if (e.empty())
            return false;
        parts.push_back(e);
        return true;
    }
    for (std::size_t end = e.rfind(next); end != std::string_view::npos && end > 0; end = e.rfind(next, end - 1)) {
        const std::size_t kept = parts.size();
        parts.push_back(e.substr(0, end));
        if (Fit(reason, e.substr(end), parts))
            return true;
        parts.resize(kept);
    }
    return false;
}

} // namespace

Error ReaderError(std::string_view e)
{
    if (e.empty())
        return {};
    if (e == "the file cannot be opened")
        return MakeError(ErrorModule::Formats, kReadErrorCannotOpen, kTextCannotOpen);
    const struct {
        std::string_view head, tail;
        int code, text;
    } numbered[] = {
        {"the file holds ", " leads; 8 or 12 are supported", kReadErrorLeadCount, kTextLeadCount},
        {"unsupported lead code ", "", kReadErrorLeadCode, kTextLeadCode},
    };
    for (const auto& n : numbered)
        if (const int number = NumberIn(e, n.head, n.tail); number >= 0)
            return MakeError(ErrorModule::Formats, n.code, n.text, std::to_string(number));
    std::vector<std::string_view> parts;
    for (const ReasonText& r : kReasons) {
        parts.clear();
        if (!Fit(r.reason, e, parts))
            continue;
        Error out = MakeError(ErrorModule::Formats, r.text, r.text, parts.empty() ? std::string_view() : parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i)
            out.more.push_back(FromUtf8(parts[i]));
        return out;
    }
    return MakeError(ErrorModule::Formats, kReadErrorOther, 0, e);
}
