#pragma once
// Plain value records passed around the whole program. Text fields are fixed
// UTF-16 arrays because the database files store them that way.

#include <cstdint>
#include <string>
#include <string_view>

struct ARBaseDate {
    int32_t year = 0;
    int8_t month = 0;
    int8_t day = 0;
    bool operator==(const ARBaseDate& o) const { return year == o.year && month == o.month && day == o.day; }
};

struct ARBaseTime {
    int8_t hour = 0;
    int8_t minute = 0;
    int8_t second = 0;
    bool operator==(const ARBaseTime&) const = default;
};

constexpr int kPatientTextLen = 50;
constexpr int kPatientInfoLen = 500;

struct PatientData {
    int32_t nPatientID = 0;               // >0 stored, 0 none, -1 outside any store
    char16_t szPatientNumber[kPatientTextLen] = {};
    char16_t szFirstName[kPatientTextLen] = {};
    char16_t szSurname[kPatientTextLen] = {};
    char16_t szSecondSurname[kPatientTextLen] = {};
    char16_t szReserved1[kPatientTextLen] = {};
    ARBaseDate bornDate;
    char16_t szReserved2[kPatientTextLen] = {};
    char16_t szCity[kPatientTextLen] = {};
    char16_t szPostalCode[kPatientTextLen] = {};
    char16_t szStreet[kPatientTextLen] = {};
    char16_t szHouseNumber[kPatientTextLen] = {};
    char16_t szCountry[kPatientTextLen] = {};
    char16_t szPhoneNumber[kPatientTextLen] = {};
    char16_t szInsuranceNumber[kPatientTextLen] = {};
    char16_t szAdditionalInfo[kPatientInfoLen] = {};
    int16_t nHeight = 0;
    int16_t nWeight = 0;
    int8_t nSex = 0;                      // 1 male, 2 female, 0 not given
    int16_t nReserved = 0;

    // Identity is the identifier; the order below is the one every patient list keeps.
    bool operator==(const PatientData& o) const { return nPatientID == o.nPatientID; }
    bool operator<(const PatientData& o) const;
};

// The patient order on the fields it looks at: surname (ASCII letters folded),
// then first name, then the newer identifier first. Lists that keep only
// these fields at hand sort with it exactly as with PatientData's operator<.
bool PatientOrderLess(std::u16string_view surnameA, std::u16string_view firstNameA, int32_t idA,
                      std::u16string_view surnameB, std::u16string_view firstNameB, int32_t idB);

struct ExamData {
    int32_t nExamID = -1;
    int32_t nPatientID = -1;
    ARBaseTime examTime;
    ARBaseDate examDate;
    int32_t nAnalysisPos = -1;            // ms from the start, -1 none chosen
    int32_t nExamLength = 0;              // ms
    int32_t nAmplitudeUnit = 0;           // nV per sample unit
    int32_t nSampleInterval = 0;          // µs
    int32_t nSamplingRate = 0;            // Hz
    int32_t nLongExam = 0;                // 1: signal comes from the long-recording file
    int32_t nSamples = 0;                 // per lead, in memory
    uint16_t nHighPassFilter = 0;         // SCP-ECG units
    uint16_t nLowPassFilter = 0;          // Hz
    uint16_t nMainsFilter = 0;            // 50, 60 or 0

    bool operator==(const ExamData& o) const { return nExamID == o.nExamID; }
};

constexpr int kDescReservedLen = 5000;
constexpr int kDescTextLen = 10000;

struct ExamDescription {
    char16_t szText1[kDescReservedLen] = {};
    char16_t szText2[kDescReservedLen] = {};
    char16_t szDescription[kDescTextLen] = {};
    void ClearPrevData();
};

constexpr int kStoreCount = 8;
constexpr int kStoreTextMax = 399;

struct StoreDescription {
    int32_t nNumber = 0;
    std::u16string path;                  // empty: free slot
    std::u16string name;
    int32_t nReserved = 0;
    int32_t nDefault = 0;
};

struct UserAddressData {
    std::u16string name;
    std::u16string street;
    std::u16string postalCode;
    std::u16string city;
};

// Current selection shared by the database window, review, printing and export.
extern int32_t g_nCurrExamID;
extern ExamData g_currExamData;
extern ExamData g_secondExamData;
extern int32_t g_nCurrPatientID;
