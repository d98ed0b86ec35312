#pragma once
// The HES file: a 1024-byte header and frames of the eight independent leads
// (I, II, V1-V6) as 16-bit samples. It is the input of the analysis, the
// file of long recordings and an import format. CLongMData reads long ones a
// window at a time through the display filters.

#include "core/records.h"
#include "formats/display_filters.h"
#include "formats/ecg_record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

constexpr int kHesHeaderBytes = 1024;
constexpr int kHesLeads = 8;
constexpr int kHesFrameBytes = kHesLeads * 2;
constexpr int kHesAnalysisFrames = 5000; // 10 s at 500 Hz
inline constexpr char kHesMark[] = "zHYeWs";

// The header of the long recording being made; acquisition writes it first.

struct hes_section_data {
    int nID = 0;
    int16_t* pMeas = nullptr; // into the analysis measurement vector
};

class EcgHesFile {
public:
    EcgHesFile();

    // Fills the 1024-byte header; nAllInfo 1 adds the patient's address.
    int SetHesHeader(const PatientData* pPatientData, uint8_t* pHesBuff, int nAllInfo, const ExamData* pExamData,
                     const ecg_scp_data* pEcgScpData) const;
    // Writes 10 s from nAnaTimePos (ms) at 500 Hz in µV to the analysis input
    // file; 1 written, 0 when it cannot be created.
    int ConvertScpFileToHes(const sig_lead_group* pEcgLeadData, const PatientData* pPatientData,
                            const ExamData* pExamData, int nAnaTimePos, const ecg_scp_data* pEcgScpData) const;
    // The same input in memory: the 1024-byte header and 5000 frames of eight
    // samples (µV, I, II, V1-V6). 1 when built, 0 without an examination.
    int BuildAnalysisInput(const sig_lead_group* pEcgLeadData, const PatientData* pPatientData,
                           const ExamData* pExamData, int nAnaTimePos, const ecg_scp_data* pEcgScpData,
                           std::vector<uint8_t>& header, std::vector<int16_t>& frames) const;

    std::filesystem::path szAnaInputFile = "./temp_ana/pstdana.sav";
    std::vector<uint8_t> pHesHeader;     // 2048 bytes, the first 1024 used
    std::vector<int16_t> pRefBeats;      // 24 000 samples for the analysis
    std::array<hes_section_data, 20> sections;
};

// Reads long recordings (and any HES file of the layout above) without ever
// holding more than a window and its filter margins in memory.
class CLongMData {
public:
    // The group it fills: twelve leads of nCapacity samples each.
    sig_lead_group leadGroup;

    explicit CLongMData(int nCapacity = kDecodeBufferSamplesLong);
    CLongMData(const CLongMData&) = delete;
    CLongMData& operator=(const CLongMData&) = delete;

    int OpenHesFile(const std::filesystem::path& path, ExamData* pExamData, ecg_scp_data* pEcgScpData,
                    const online_sig_filters* pFilters);
    // Fills the group with nLength ms from nStart ms; 0 when nothing could be read.
    int SetScreenData(int nStart, int nLength, ExamData* pExamData, const online_sig_filters* pFilters);
    void CloseHesFile();

    int64_t Frames() const { return m_frames; }
    int SamplingRate() const { return m_rate; }
    int32_t WindowSamples() const { return m_windowSamples; }

    static constexpr int kDecodeBufferSamplesLong = 100000;

private:
    std::ifstream m_file;
    int64_t m_frames = 0;
    int m_rate = 500;
    int m_capacity;
    int32_t m_windowSamples = 0;
    std::vector<uint8_t> m_raw;
    std::array<std::vector<float>, kHesLeads> m_work;
};
