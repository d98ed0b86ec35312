#pragma once
// One examination read from its file, as the import, the export, the patient
// edit and the review window hold it: the signal, the record (patient and
// acquisition data, analysis), the reference beats, the doctor's statement
// edits and the file it came from with its original bytes. The review window
// holds one (and one more for a comparison) and hands it to the painting,
// printing, analysis and Save paths. Writing it again goes through the
// SCP-ECG writer, saving an analysis through the splice.

#include "analysis/statement_edits.h"
#include "core/records.h"
#include "formats/ecg_record.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AnalysisDriver;
class CEcgScpData;
class CLongMData;
class CExamDataBase;
class CPatientDataBase;
class EcgHesFile;
struct online_sig_filters;

// What the examination's signal was read from.
enum class ExamFileFormat { None, Scp, LongRecording };

class ExamFile {
public:
    ExamFile();
    ~ExamFile();
    ExamFile(const ExamFile&) = delete;
    ExamFile& operator=(const ExamFile&) = delete;

    // An SCP-ECG file into the record; fills the examination's signal fields.
    // 1 when it was read.
    int ReadScp(const std::filesystem::path& file, ExamData& exam);
    // A long recording (HES layout); fills the same fields and the patient
    // part of the record. 1 when it is open. Its pages are loaded through
    // the display filters (none: unfiltered).
    int ReadHes(const std::filesystem::path& file, ExamData& exam, const online_sig_filters* filters = nullptr);
    // A stored long recording: the record from its second SCP-ECG file (which
    // holds no signal), the signal from its HES file. 1 when the HES file is open.
    int ReadLongRecording(const std::filesystem::path& scp2, const std::filesystem::path& hes, ExamData& exam,
                          const online_sig_filters* filters);
    // Nothing read: the record and the analysis are empty, a long recording closed.
    void Clear();
    // Why the last read failed, for the trace.
    std::string LastError() const;

    // The SCP-ECG file exactly as it was read. 1 when written.
    int SaveToFile(const std::filesystem::path& file) const;
    // A new SCP-ECG record of the read signal with the given patient; with
    // nAna 1 the analysis (sections 5, 7, 8, 10) goes along. 1 when written.
    int SaveExamData(const ExamData& exam, const PatientData& patient, const std::filesystem::path& file, int nAna,
                     int language) const;

    // New patient data into the SCP-ECG file as it was read: only its patient
    // section changes. 1 when written.
    int SavePatient(const PatientData& patient, const std::filesystem::path& file, int language,
                    std::string* error = nullptr) const;
    // The record's analysis with its reference beats into the SCP-ECG file
    // as it was read (see SaveAnalysisIntoScp). 1 when written.
    int SaveAnalysis(const std::filesystem::path& file, std::string* error = nullptr,
                     std::vector<std::string>* notes = nullptr) const;

    ecg_scp_data& Record() { return m_record; }
    const ecg_scp_data& Record() const { return m_record; }
    // The decoded leads of an SCP-ECG file (slot order).
    sig_lead_group& Leads() { return *m_leads; }
    const sig_lead_group& Leads() const { return *m_leads; }
    // The signal as shown and analysed: a long recording's loaded stretch,
    // otherwise the decoded leads.
    sig_lead_group& Signal();
    const sig_lead_group& Signal() const;
    CEcgScpData& Reader() { return *m_reader; }
    const CEcgScpData& Reader() const { return *m_reader; }
    reference_beats& RefBeats();
    const reference_beats& RefBeats() const;
    // The long recording's reader; null until one was read.
    CLongMData* Long() { return m_long.get(); }
    // The analysis' work object (engine input, representative buffer).
    EcgHesFile& Hes();
    // The doctor's edits of the statements until Save takes them into the record.
    StatementEdits& Edits() { return m_edits; }
    const StatementEdits& Edits() const { return m_edits; }
    // True when the record carries analysis results worth keeping.
    bool HasAnalysis() const;

    // The file the signal came from, what it is, and its bytes as read (what
    // an analysis is spliced into; empty for a long recording's HES file).
    const std::filesystem::path& SourcePath() const { return m_source; }
    ExamFileFormat Format() const { return m_format; }
    bool IsLongRecording() const { return m_format == ExamFileFormat::LongRecording && m_long != nullptr; }
    std::span<const uint8_t> OriginalBytes() const;
    // Set when the analysis was saved into the source file since it was read:
    // the file, not the bytes read, is then the examination as stored.
    bool FileRewritten() const { return m_bFileRewritten; }
    void SetFileRewritten(bool rewritten) { m_bFileRewritten = rewritten; }

    // While it lives, the reader works on Signal() (a long recording's loaded
    // stretch), as the analysis and the print composer expect.
    class SignalScope {
    public:
        explicit SignalScope(ExamFile& exam);
        ~SignalScope();
        SignalScope(const SignalScope&) = delete;
        SignalScope& operator=(const SignalScope&) = delete;

    private:
        CEcgScpData& m_reader;
        sig_lead_group* m_saved;
    };

private:
    std::unique_ptr<sig_lead_group> m_leads;
    std::unique_ptr<CEcgScpData> m_reader;
    std::unique_ptr<CLongMData> m_long;
    std::unique_ptr<EcgHesFile> m_hes;
    ecg_scp_data m_record;
    StatementEdits m_edits;
    std::filesystem::path m_source;
    ExamFileFormat m_format = ExamFileFormat::None;
    bool m_bFileRewritten = false;
};

// One analysis of the examination (the analysis' MakeAnalysis on its signal,
// record, reference beats and work object; `entry` is its database record or
// the loose file's description). 1 when the record holds a new analysis.
int MakeAnalysis(AnalysisDriver& driver, ExamFile& exam, ExamData& entry, PatientData* patient,
                 CPatientDataBase* patients, int nShowAnaError, int nAnaTimePos,
                 const std::filesystem::path& programFolder = ".");

// Writes a new SCP-ECG record of the leads (slots 0-7) with the patient;
// with nAna 1 the record's analysis (sections 5, 7, 8, 10) goes along. Leads
// longer than a record can hold are cut, in sections 3 and 6 alike. 1 when
// written. The import, the export, the patient edit and the review window's
// Save all write through here.
// refBeats holds the reference beats section 5 is written from (slots 0-7);
// without it a record with the analysis carries no section 5.
int WriteScpRecord(const ExamData& exam, const PatientData& patient, const sig_lead_group& leads,
                   const ecg_scp_data& record, const std::filesystem::path& file, int nAna, int language,
                   const sig_lead_group* refBeats = nullptr);

// Saving an analysis: the record's analysis sections go into the bytes the
// reader read, which stay as they are otherwise (the recording is never coded
// again), and the result replaces `file` atomically. refBeats holds the
// reference beats in slot order. 1 when written; otherwise error says why and
// the file is untouched. The review window's Save and `ecgtool analyse --save`
// both write through here.
int SaveAnalysisIntoScp(const CEcgScpData& source, const ecg_scp_data& record, const sig_lead_group& refBeats,
                        const std::filesystem::path& file, std::string* error = nullptr,
                        std::vector<std::string>* notes = nullptr);
// The same for an examination: its record and reference beats into its original bytes.
int SaveAnalysisIntoScp(const ExamFile& exam, const std::filesystem::path& file, std::string* error = nullptr,
                        std::vector<std::string>* notes = nullptr);

// A WFDB record (its ".hea") as a new SCP-ECG file of twelve leads, so that
// it opens and imports like any examination. At most the first record length
// of an SCP-ECG file is taken. 1 when written; 0 with the reason in `error`.
int WfdbToScpFile(const std::filesystem::path& wfdb, const std::filesystem::path& scp, int language,
                  std::string& error);

// An export target as the user typed it: a path without any "." gets ".scp";
// one with a dot anywhere (file or folder name) is taken as it is.
std::u16string WithScpExtension(std::u16string path);

// The patient an imported file describes: number, names (turned into wide
// text in the interface language and cut to their fields), birth date, sex,
// height and weight.
PatientData PatientFromRecord(const ecg_scp_data& record, int language);

// Registers an imported examination under an existing patient (chosen > 0)
// or a new one (chosen 0, made from `patient`), and copies the file to the
// examination's file of kind 1 (SCP) or 4 (HES). An SCP-ECG file put under
// an existing patient then names that patient, as after an edit of the
// patient (RewriteExamPatientFile), so that it never carries another
// patient's name or number out of the store. Gives the examination's
// identifier, 0 when nothing could be registered; patientId gets the owner.
int32_t RegisterImportedExam(CPatientDataBase& patients, CExamDataBase& exams, const std::filesystem::path& storeFolder,
                             const std::filesystem::path& sourceFile, bool isScp, ExamData exam, PatientData patient,
                             int32_t chosen, int32_t& patientId, int language);

// The patient data into the patient section of one examination's SCP-ECG
// file in the store (at most 60 s long); the recording and the analysis stay
// byte for byte. 1 when rewritten.
int RewriteExamPatientFile(const PatientData& patient, const ExamData& exam, const std::filesystem::path& storeFolder,
                           int language);

// After a patient's names or birth date changed: every examination of the
// patient of at most 60 s whose SCP-ECG file reads gets the new patient data
// in its patient section; the recording and the analysis stay byte for byte.
// Gives how many were rewritten.
int RewritePatientExamFiles(const PatientData& patient, CExamDataBase& exams,
                            const std::filesystem::path& storeFolder, int language);
