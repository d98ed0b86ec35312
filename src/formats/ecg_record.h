#pragma once
// The in-memory ECG record of one examination: the signal as a group of leads
// and everything else (patient tags, measurements, statements, reference-beat
// description) in one ecg_scp_data. Lists are vectors owned by the record.

#include "core/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Measurement sentinels carried over from SCP-ECG.
constexpr int16_t kMeasNotComputed = 29999;
constexpr int16_t kMeasRejected = 29998;
constexpr int16_t kMeasNotPresent = 19999;

constexpr int kMaxGroupSlots = 35;
constexpr int kRecordLeads = 12;       // slots 0-11 in the internal lead order
constexpr int kIndependentLeads = 8;   // I, II, V1-V6
constexpr int kRefBeatCapacity = 10000;

// Internal lead order: I, II, V1-V6, III, aVR, aVL, aVF.
inline constexpr std::array<uint8_t, kRecordLeads> kSlotLeadCode = {1, 2, 3, 4, 5, 6, 7, 8, 61, 62, 63, 64};
// Display order I, II, III, aVR, aVL, aVF, V1-V6, as slot numbers.
inline constexpr std::array<int, kRecordLeads> kDisplayToSlot = {0, 1, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7};

// The slot of an SCP lead code, or -1 for a code the program does not handle.
int LeadSlotFromCode(int leadCode);
// "I", "II", ..., "V6"; "" for an unknown code.
std::string_view LeadNameFromCode(int leadCode);

struct sig_single_lead {
    explicit sig_single_lead(int32_t capacity = 0);
    sig_single_lead(const sig_single_lead&) = delete;
    sig_single_lead& operator=(const sig_single_lead&) = delete;

    // Points the lead at samples owned elsewhere (reference beats).
    void Borrow(int16_t* samples, int32_t count);
    bool OwnsSamples() const { return !m_own.empty() && pSamples == m_own.data(); }

    uint8_t nLeadID = 0;
    char szName[35] = {};
    int32_t nLen = 0;
    int16_t* pSamples = nullptr;
    int32_t nFilePos = -1;

private:
    std::vector<int16_t> m_own;
};

// A record group owns its leads (CreateLeads); a display group only points at
// the leads of a record group.
struct sig_lead_group {
    sig_lead_group() { pLeads.fill(nullptr); }
    sig_lead_group(const sig_lead_group&) = delete;
    sig_lead_group& operator=(const sig_lead_group&) = delete;

    // Makes `count` owned leads of `capacity` samples in slots 0..count-1,
    // with the lead codes of the internal order.
    void CreateLeads(int count, int32_t capacity);
    void ClearSlots() { pLeads.fill(nullptr); }
    bool Empty() const;

    int8_t nLeads = 0;
    uint8_t nFlags = 0;
    std::array<sig_single_lead*, kMaxGroupSlots> pLeads;

private:
    std::vector<std::unique_ptr<sig_single_lead>> m_owned;
};

struct qrsMeasurement {
    int16_t nPDur = -1, nPR = -1, nQRSDur = -1, nQT = -1;
    int16_t nPOn = -1, nPOff = -1, nQRSOn = -1, nQRSOff = -1, nTOff = -1;
    int16_t nPAxis = 0, nQRSAxis = 0, nTAxis = 0;
};

struct spikeMeasurement {
    uint16_t nTime = 0;
    int16_t nAmplitude = 0;
    uint8_t nType = 0;
    uint8_t nSource = 0;
    uint16_t nTriggerIndex = 0;
    uint16_t nPulseWidth = 0;
};

struct section7 {
    uint8_t nQrsTypes = 0;
    uint8_t nSpikes = 0;
    uint16_t nRR = 0;
    uint16_t nPP = 0;
    int16_t nVentRate = kMeasNotComputed;
    int16_t nAtrialRate = kMeasNotComputed;
    int16_t nQTc = kMeasNotComputed;
    int16_t nQTr = kMeasNotComputed;
    std::vector<qrsMeasurement> qrsList;     // nQrsTypes entries
    std::vector<spikeMeasurement> spikeList; // nSpikes entries
};

constexpr int kMeasValues = 53;
constexpr int kMeasMaxBytes = 106;

struct measurement_field {
    // A code of 0 or below is a display-order index negated (0 I, -1 II ... -11 V6).
    explicit measurement_field(int leadCode);

    uint16_t nLeadID = 0;
    char szName[20] = {};
    uint16_t nMeasLen = 0;
    int16_t values[kMeasValues];
};

struct lead_measurement_table {
    uint8_t nLeads = 0;
    std::vector<measurement_field> fields; // file order when read, display order after analysis
};

struct statement_field {
    // bufferSize bytes of zeroed text room; the text always leaves room for a terminator.
    explicit statement_field(std::size_t bufferSize = 1);
    void SetText(std::string_view text);
    std::string_view Text() const { return {pText.data(), nTextLen}; }

    uint8_t nSeqNo = 0;
    uint16_t nTextLen = 0;
    std::vector<char> pText;
};

struct textual_diagnostic {
    uint16_t nYear = 0;
    uint8_t nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    uint8_t nStatements = 0;
    std::vector<statement_field> statements;
};

struct section_data;

constexpr std::size_t kRecordTextBytes = 50; // each patient text of the record, its terminator included

struct ecg_scp_data {
    int32_t nRecordLen = 0;
    char szLastName[kRecordTextBytes] = {};
    char szFirstName[kRecordTextBytes] = {};
    char szPatientID[kRecordTextBytes] = {};
    char szSecondLastName[kRecordTextBytes] = {};
    uint8_t birthDate[10] = {}; // year (u16 LE), month, day
    uint8_t height[3] = {};     // value (u16 LE), unit (1 = cm)
    uint8_t weight[3] = {};     // value (u16 LE), unit (1 = kg)
    uint8_t nSex = 0;
    // The code page of the 8-bit texts (names, statements), as the language
    // whose code page it is (1 Polish: ISO 8859-2, others ISO 8859-1); -1 when
    // the file does not say, and the interface language's is assumed.
    int8_t nTextLanguage = -1;
    // A patient text of the file was not readable; only its readable start is kept.
    bool bUnreadableText = false;
    const section_data* pSectionList = nullptr; // the reader's copy of section 0
    sig_lead_group* pRefBeats = nullptr;        // the examination's reference beats (its reader's)
    section7 globalMeas;
    lead_measurement_table leadMeas;
    textual_diagnostic diagnosis;
    uint16_t nRefAVM = 0;
    uint16_t nRefSampleTime = 0;
    int32_t nRefSampleRate = 0;
    int32_t nRefSamplesPerLead = 0;

    int BirthYear() const { return birthDate[0] | (birthDate[1] << 8); }
    // The language to decode the record's texts with.
    int TextLanguage(int interfaceLanguage) const { return nTextLanguage >= 0 ? nTextLanguage : interfaceLanguage; }
    int HeightValue() const { return height[0] | (height[1] << 8); }
    int WeightValue() const { return weight[0] | (weight[1] << 8); }
};

// The reference beats of one examination: twelve leads in internal order
// that point into one block with room for kRefBeatCapacity samples a lead.
// The reader of the examination owns them; the record points at them.
struct reference_beats {
    reference_beats();
    reference_beats(const reference_beats&) = delete;
    reference_beats& operator=(const reference_beats&) = delete;

    sig_lead_group group;
    std::vector<int16_t> block;
};


// Fills a display group (its own nLeads: 1, 3, 6 or 12) with page nCurrGroup
// of the record group; every slot is cleared first.
void SetEcgLeadData(int nCurrGroup, sig_lead_group* pDisplayGroup, const sig_lead_group* pLeadGroup);
// pLeadManual: 12 flags in display order; flagged leads packed from slot 0.
void SetEcgLeads_Manual(const int* pLeadManual, sig_lead_group* pDisplayGroup, const sig_lead_group* pLeadGroup);

// The patient's names and number go in the code page the record declares
// (the interface language's when it declares none).
void CopyPatientDataToScp(const PatientData* pPatientData, ecg_scp_data* pScpData);
// Declares the code page of `language` for the record's texts and carries the
// patient's names and number over into it; the statements are the caller's.
void SetRecordTextLanguage(ecg_scp_data* pScpData, int language);
// One of the record's 8-bit texts (a field of kRecordTextBytes at most) in
// the code page of `language`; a letter that page lacks is lost.
std::string RecordTextIn(const ecg_scp_data& rec, const char* field, int language);
