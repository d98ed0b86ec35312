#pragma once
// Building an SCP-ECG record (section and protocol version 1.3) in memory,
// section by section, and writing it to a file in one piece. Signals are
// stored as plain 16-bit samples.

#include "core/records.h"
#include "formats/ecg_record.h"

#include <cstdint>
#include <filesystem>
#include <vector>

constexpr int kScpWriterCapacity = 845000;
constexpr int kRingBufferWords = 845000; // live acquisition ring, 13-word frames
constexpr int kRingFrameWords = 13;
// Section 6 keeps a lead's byte length in 16 bits.
constexpr int kScpMaxLeadSamples = 32767;

class ScpFileData {
public:
    explicit ScpFileData(int nMaxSize = kScpWriterCapacity);

    int AddSection0();
    int AddSection1(const PatientData* pPatientData, const ExamData* pExamData, int nAnalysis, int nLanguage);
    // Always eight simultaneous leads I, II, V1-V6, samples 1..nCountSample
    // (cut to 32 767, what section 6 can hold).
    int AddSection3(int nLeads, int nFlags, int nCountSample, const uint8_t* pLeadID = nullptr);
    // The reference beats of refBeats (slots 0-7, the leads of section 3);
    // missing leads or samples are written as zeros.
    int AddSection5(const sig_lead_group* refBeats, int nAVM, int nTimeScale, int nCompression, int nLeadLen);
    // From a lead group (nAnalysis 1): the first nLeadLen bytes of slots 0-7.
    int AddSection6(int nAVM, int nSampleTimeInterval, int nCompresion, int nLeadLen, const sig_lead_group* source,
                    int nStartBuffPos, int nAnalysis);
    // From the acquisition ring buffer (nAnalysis 0) of 845 000 words.
    int AddSection6(int nAVM, int nSampleTimeInterval, int nCompresion, int nLeadLen, const int16_t* source,
                    int nStartBuffPos, int nAnalysis);
    int AddSection7(const ecg_scp_data* pEcgScpData);
    // With nLanguage given, statements in another code page are re-encoded
    // into that language's, the one section 1 declares.
    int AddSection8(const ecg_scp_data* pEcgScpData, int nLanguage = -1);
    int AddSection10(const ecg_scp_data* pEcgScpData);
    // 1 when the whole record was written; 0 when the file could not be
    // created or the record did not fit the capacity.
    int SaveScpFile(const std::filesystem::path& pPathToFile);

    // The record as it stands (after SaveScpFile: exactly the file's bytes).
    std::vector<uint8_t> Bytes() const { return {m_buf.begin(), m_buf.begin() + std::ptrdiff_t(m_pos)}; }
    bool Overflowed() const { return m_overflow; }

    void AddSectionHeader(int nSectionNumber, int nSectionVerNo, int nProtocolVerNo);
    void SetCrcLengthIndexToSection();

private:
    void Put8(int v);
    void Put16(int v);
    void Put32(uint32_t v);
    void PutBytes(const void* p, std::size_t n);
    void Poke16(std::size_t at, int v);
    void Poke32(std::size_t at, uint32_t v);
    void Finalize();

    int nMaxSize;
    std::vector<uint8_t> m_buf;
    std::size_t m_pos = 6;
    std::size_t m_lastEnd = 6;
    std::size_t m_sectionStart = 6;
    int m_sectionId = 0;
    std::size_t m_pointerTable = 22;
    int32_t m_nCountSample = 0;
    bool m_overflow = false;
};
