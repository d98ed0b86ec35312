#pragma once
// WFDB records (a ".hea" header and its signal files, formats 16 and 212), as
// research databases and other systems export them. The reader takes the
// header's calibration as written, never reads past the end of a damaged or
// short file, and leaves the sampling rate as recorded (the analysis input
// converter resamples).

#include "core/records.h"
#include "formats/ecg_record.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One signal line of the header.
struct WfdbSignalSpec {
    std::string fileName;
    int nFormat = 16;
    int64_t nByteOffset = 0;     // "+offset" of the format field
    double dGain = 200.0;        // counts per unit; 200 when the header gives none
    bool bGainGiven = false;
    int nBaseline = 0;           // the count of 0 units: "(baseline)", else the ADC zero
    int nAdcZero = 0;
    std::string units = "mV";
    double dNanovoltsPerUnit = 1e6;  // 0 for a unit that is not a voltage
    bool bChecksumGiven = false;
    int nChecksum = 0;           // 16-bit sum of the samples, as the header gives it
    std::string description;     // the lead name
    int nLeadCode = 0;           // SCP lead code from the name, 0 for none
};

struct WfdbHeader {
    std::string recordName;
    double dSamplingFrequency = 250.0;
    int64_t nSamplesPerSignal = 0;  // 0: as many as the files hold
    std::vector<WfdbSignalSpec> signals;
    std::vector<std::string> comments;  // lines after '#', without it
};

struct WfdbReadOptions {
    int32_t nAmplitudeUnit = 1000;   // nV per stored count
    // Counts per mV for every signal in place of the header's gains (0: the
    // header's own). A user's choice for records whose per-channel gains are
    // known to be wrong; the reader never decides this itself.
    double dGainOverride = 0;
    // A window of the record (frames from the start; 0 frames: to the end),
    // so that a long recording is never read whole for 10 seconds of it.
    int64_t nFirstFrame = 0;
    int64_t nMaxFrames = 0;
};

// A read record: each signal in the chosen amplitude unit.
struct WfdbRecord {
    WfdbHeader header;
    int32_t nAmplitudeUnit = 1000;
    int64_t nFirstFrame = 0;                    // where the samples begin in the record
    int64_t nFrames = 0;                        // samples per signal actually read
    std::vector<std::vector<int16_t>> samples;  // per signal, header order
    std::vector<std::string> notes;             // what a user should know about the file
    // Why amplitudes read with the header's gains cannot be trusted (a lead
    // without a gain, or gains that do not fit III = II - I while the raw
    // counts do); empty when they can, or when one gain was given instead.
    std::string calibrationProblem;

    // Age in years and sex (1 male, 2 female) from the comments, -1 / 0 when absent.
    int AgeYears() const;
    int Sex() const;
    // Index of the signal of an SCP lead code, -1 when the record has none.
    int SignalOfLead(int leadCode) const;
};

// The SCP lead code of a WFDB lead name: I, II, III, aVR, aVL, aVF, V1 ... V6
// in any case; 0 for another name.
int WfdbLeadCode(const std::string& name);

// Parses header text; false with a reason.
bool ParseWfdbHeader(const std::string& text, WfdbHeader& out, std::string& error);

// The header of a record: `file` is its ".hea", its ".dat" or the record path
// without extension.
std::filesystem::path WfdbHeaderPath(const std::filesystem::path& file);
bool IsWfdbRecordPath(const std::filesystem::path& file);

// Reads the header alone; false with a reason.
bool ReadWfdbHeader(const std::filesystem::path& file, WfdbHeader& out, std::string& error);

// The most values (samples of all signals together) one read holds: about
// 400 MB while it is decoded. A longer record or window is refused with a
// message saying so; read it in windows (ecgtool csv streams this way).
constexpr int64_t kWfdbMaxValuesPerRead = int64_t(1) << 25;
// A baseline or ADC zero beyond this many counts fits no sample of the
// supported formats; such a header is refused (it would also overflow).
constexpr int64_t kWfdbMaxBaseline = int64_t(1) << 24;

// The frames the record's signal files hold, from their sizes alone (the
// header's count when it gives fewer); false with a reason.
bool CountWfdbFrames(const std::filesystem::path& file, const WfdbHeader& header, int64_t& frames,
                     std::string& error);

// Reads the header and the signal files; false with a reason.
bool ReadWfdbRecord(const std::filesystem::path& file, WfdbRecord& out, std::string& error,
                    const WfdbReadOptions& options = {});

// How the limb leads of the lead group are made.
enum class WfdbLimbLeads {
    Recorded,  // recorded III, aVR, aVL, aVF kept; missing ones derived from I and II
    Derived,   // all four derived from I and II, as the analysis does
};

// Fills the record group (twelve slots of the internal order) and the
// examination: rate, unit, samples, length; the record's patient age and sex
// into `rec`. False with a reason when I or II is missing (the other limb
// leads and the analysis depend on them). Missing chest leads stay flat and
// are named in `missing`.
bool WfdbToLeadGroup(const WfdbRecord& record, sig_lead_group& group, ExamData& exam, ecg_scp_data& rec,
                     std::string& error, WfdbLimbLeads limbLeads = WfdbLimbLeads::Recorded,
                     std::vector<std::string>* missing = nullptr);
