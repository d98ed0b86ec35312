#pragma once
// Reading SCP-ECG files (protocol versions 1.x, 2.x and 3.0) into a lead
// group and an ecg_scp_data. Every read of the file's bytes is bounds-checked,
// so a damaged file gives 0, never a crash.

#include "core/records.h"
#include "formats/ecg_record.h"
#include "formats/signal_helpers.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr int kScpSectionBufs = 14;     // sections 0-13 are kept
constexpr int kScpMaxFileBytes = 1200000;
constexpr int kScpHeaderBytes = 16;

// One section copied out of the file, header included.
struct section_data {
    uint16_t nSection = 0;
    bool bPresent = false;
    std::vector<uint8_t> bytes; // capacity preallocated, size = the section's bytes
    uint32_t nFileIndex = 0;    // 1-based position in the file
    uint8_t nSectionVersion = 0;
    uint8_t nProtocolVersion = 0;
    bool bCrcOk = false;

    const uint8_t* Data() const { return bytes.data() + kScpHeaderBytes; }
    std::size_t DataSize() const { return bytes.size() > kScpHeaderBytes ? bytes.size() - kScpHeaderBytes : 0; }
};

// What the last read found, for messages and the support tool.
struct ScpReadInfo {
    std::string error;           // empty after a successful read
    std::vector<std::string> notes; // repairs and oddities met on the way
    bool bRecordCrcOk = false;
    int nProtocolVersion = 0;    // of section 0, e.g. 13, 20, 30
    int nHuffmanTables = 0;      // 0 none, -1 the default table, else tables carried
    int nLeadsInFile = 0;
    std::vector<uint8_t> leadCodes; // file order
    int nDiffMode = 0;
    int nBimodal = 0;
    bool bRefBeatAdded = false;
    int nQrsLocations = 0;
};

// All leads of a file's rhythm section in file order, whatever their codes
// and count: what the reader decodes before placing leads into slots.
struct ScpDecodedSignal {
    std::vector<uint8_t> leadCodes;
    std::vector<std::vector<int16_t>> leads;
    int32_t nAVM = 0;            // nV per count
    int32_t nSampleInterval = 0; // µs
};

// Decodes section 6 of a whole file held in memory (sections 2-6 as needed);
// false with a reason when the file has no readable rhythm data.
bool DecodeScpRhythm(const uint8_t* file, std::size_t size, ScpDecodedSignal& out, ScpReadInfo* info = nullptr);

class CEcgScpData {
public:
    explicit CEcgScpData(sig_lead_group* pLeadGroup);
    CEcgScpData(const CEcgScpData&) = delete;
    CEcgScpData& operator=(const CEcgScpData&) = delete;

    // 1 when the rhythm signal was read.
    int ReadScpFile(const std::filesystem::path& szFileName, ExamData* pExamData, ecg_scp_data* pEcgScpData);
    // The same for bytes already in memory (at most 1 200 000 are taken).
    int ReadScpBuffer(const uint8_t* data, std::size_t size, ExamData* pExamData, ecg_scp_data* pEcgScpData);
    // Writes the bytes of the last read unchanged; 1 when the file was written.
    int SaveToFile(const std::filesystem::path& szFileName) const;

    void ClearScpData(ecg_scp_data* pEcgScpData);
    int ClearScpAnaData(ecg_scp_data* pEcgScpData, int bClearSpikes);
    int ClearDiagTextList(ecg_scp_data* pEcgScpData);
    // Fill a display group from this reader's record group.
    void SetEcgLeadData(int nCurrGroup, sig_lead_group* pDisplayGroup) const;
    void SetEcgLeads_Manual(const int* pLeadManual, sig_lead_group* pDisplayGroup) const;

    const ScpReadInfo& LastRead() const { return m_info; }
    // The reference beats of the last file read (or of the analysis made
    // since); the record read points at them.
    reference_beats& RefBeats() { return m_refBeats; }
    const reference_beats& RefBeats() const { return m_refBeats; }
    // True when the signal sections of the last file read are Huffman-coded.
    bool HuffmanCoded() const { return m_bHuffman; }
    const section_data& Section(int k) const { return pSectionBuf[std::size_t(k)]; }

    sig_lead_group* pLeadGroup;
    std::array<section_data, kScpSectionBufs> pSectionBuf;
    std::array<std::vector<int16_t>, kRecordLeads> pDecodeBuf;
    std::vector<uint8_t> pFileBuf;
    int32_t nFileLen = 0;   // also set by the review window as "an examination is loaded"
    int32_t nBytesRead = 0; // bytes of the last read, what SaveToFile writes

private:
    int Interpret(ExamData* exam, ecg_scp_data* rec);
    void ReadSection1(ExamData* exam, ecg_scp_data* rec);
    bool ReadSection3(ExamData* exam);
    void ReadSection7(ecg_scp_data* rec);
    void ReadSection8(ecg_scp_data* rec);
    void ReadSection10(ecg_scp_data* rec);

    ScpReadInfo m_info;
    reference_beats m_refBeats;
    HuffmanTableSet m_tables;
    bool m_bHuffman = false; // the signal sections of the file being read are Huffman-coded
    int32_t m_nSamplesPerLead = 0;
    std::vector<int32_t> m_work;
};

