#include "interface/exam_files.h"

#include "analysis/make_analysis.h"
#include "core/atomic_file.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/scp_splice.h"
#include "formats/scp_writer.h"
#include "formats/wfdb.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Values outside these bounds cannot come from a real recording; the writer
// stores the usual ones instead.
int SafeAmplitudeUnit(int nv) { return nv < 20 || nv > 1000000 ? 500 : nv; }
int SafeSampleInterval(int us) { return us < 50 || us > 1000000 ? 2000 : us; }

template <std::size_t N>
void CopyName(char16_t (&field)[N], const char* text, int language)
{
    std::size_t len = 0;
    while (len < 49 && text[len] != 0)
        ++len;
    CopyArrayToBuff(field, ConvertToWChar(std::string_view(text, len), language));
}

} // namespace

ExamFile::ExamFile()
    : m_leads(std::make_unique<sig_lead_group>()), m_reader(std::make_unique<CEcgScpData>(m_leads.get()))
{
    // Twelve leads of the longest examination a file may hold.
    m_leads->CreateLeads(kRecordLeads, kDecodeBufferSamples);
}

ExamFile::~ExamFile() = default;

int ExamFile::ReadScp(const fs::path& file, ExamData& exam)
{
    m_reader->ClearScpData(&m_record);
    m_edits.Start({});
    m_bFileRewritten = false;
    m_source = file;
    m_format = ExamFileFormat::Scp;
    return m_reader->ReadScpFile(file, &exam, &m_record);
}

int ExamFile::ReadHes(const fs::path& file, ExamData& exam, const online_sig_filters* filters)
{
    if (!m_long)
        m_long = std::make_unique<CLongMData>();
    const online_sig_filters none;
    m_source = file;
    m_format = ExamFileFormat::LongRecording;
    return m_long->OpenHesFile(file, &exam, &m_record, filters != nullptr ? filters : &none);
}

int ExamFile::ReadLongRecording(const fs::path& scp2, const fs::path& hes, ExamData& exam,
                                const online_sig_filters* filters)
{
    ReadScp(scp2, exam);
    return ReadHes(hes, exam, filters);
}

std::string ExamFile::LastError() const { return m_reader->LastRead().error; }

void ExamFile::Clear()
{
    m_reader->ClearScpData(&m_record);
    if (m_long)
        m_long->CloseHesFile();
    m_edits.Start({});
    m_bFileRewritten = false;
    m_source.clear();
    m_format = ExamFileFormat::None;
}

int ExamFile::SaveToFile(const fs::path& file) const { return m_reader->SaveToFile(file); }

bool ExamFile::HasAnalysis() const { return m_record.leadMeas.nLeads > 0 || m_record.diagnosis.nStatements > 0; }

sig_lead_group& ExamFile::Signal() { return IsLongRecording() ? m_long->leadGroup : *m_leads; }

const sig_lead_group& ExamFile::Signal() const { return IsLongRecording() ? m_long->leadGroup : *m_leads; }

reference_beats& ExamFile::RefBeats() { return m_reader->RefBeats(); }

const reference_beats& ExamFile::RefBeats() const { return m_reader->RefBeats(); }

EcgHesFile& ExamFile::Hes()
{
    if (!m_hes)
        m_hes = std::make_unique<EcgHesFile>();
    return *m_hes;
}

std::span<const uint8_t> ExamFile::OriginalBytes() const
{
    if (m_reader->nBytesRead <= 0)
        return {};
    return {m_reader->pFileBuf.data(), std::size_t(m_reader->nBytesRead)};
}

ExamFile::SignalScope::SignalScope(ExamFile& exam) : m_reader(exam.Reader()), m_saved(exam.Reader().pLeadGroup)
{
    m_reader.pLeadGroup = &exam.Signal();
}

ExamFile::SignalScope::~SignalScope() { m_reader.pLeadGroup = m_saved; }

int MakeAnalysis(AnalysisDriver& driver, ExamFile& exam, ExamData& entry, PatientData* patient,
                 CPatientDataBase* patients, int nShowAnaError, int nAnaTimePos, const fs::path& programFolder)
{
    const ExamFile::SignalScope signal(exam);
    return MakeAnalysis(driver, patient, patients, &exam.Hes(), &exam.Reader(), nShowAnaError, nAnaTimePos,
                        exam.IsLongRecording() ? 1 : 0, &entry, &exam.Record(), programFolder);
}

int ExamFile::SaveExamData(const ExamData& exam, const PatientData& patient, const fs::path& file, int nAna,
                           int language) const
{
    return WriteScpRecord(exam, patient, *m_leads, m_record, file, nAna, language, &m_reader->RefBeats().group);
}

int ExamFile::SaveAnalysis(const fs::path& file, std::string* error, std::vector<std::string>* notes) const
{
    return SaveAnalysisIntoScp(*this, file, error, notes);
}

int SaveAnalysisIntoScp(const ExamFile& exam, const fs::path& file, std::string* error,
                        std::vector<std::string>* notes)
{
    return SaveAnalysisIntoScp(exam.Reader(), exam.Record(), exam.RefBeats().group, file, error, notes);
}

int ExamFile::SavePatient(const PatientData& patient, const fs::path& file, int language, std::string* error) const
{
    ScpSpliceResult spliced;
    if (m_reader->nBytesRead <= 0 ||
        !SpliceScpPatient(m_reader->pFileBuf.data(), std::size_t(m_reader->nBytesRead), patient, language, spliced)) {
        if (error)
            *error = m_reader->nBytesRead <= 0 ? "no SCP-ECG file was read" : spliced.error;
        return 0;
    }
    return WriteFileAtomically(file, spliced.bytes, error) ? 1 : 0;
}

int SaveAnalysisIntoScp(const CEcgScpData& source, const ecg_scp_data& record, const sig_lead_group& refBeats,
                        const fs::path& file, std::string* error, std::vector<std::string>* notes)
{
    ScpSpliceResult spliced;
    if (source.nBytesRead <= 0) {
        if (error)
            *error = "no SCP-ECG file was read";
        return 0;
    }
    if (!SpliceScpAnalysis(source.pFileBuf.data(), std::size_t(source.nBytesRead), record, refBeats, spliced)) {
        if (error)
            *error = spliced.error;
        return 0;
    }
    if (notes)
        *notes = spliced.notes;
    return WriteFileAtomically(file, spliced.bytes, error) ? 1 : 0;
}

int WriteScpRecord(const ExamData& exam, const PatientData& patient, const sig_lead_group& leads,
                   const ecg_scp_data& record, const fs::path& file, int nAna, int language,
                   const sig_lead_group* refBeats)
{
    const int samples = std::min<int>(exam.nSamples, kScpMaxLeadSamples);
    ScpFileData writer(kScpWriterCapacity);
    // Statements keep the code page they are in, and section 1 declares it:
    // they read the same under any interface language.
    if (nAna == 1 && record.nTextLanguage >= 0 && record.diagnosis.nStatements > 0)
        language = record.nTextLanguage;
    writer.AddSection0();
    writer.AddSection1(&patient, &exam, 0, language);
    writer.AddSection3(kIndependentLeads, 0, samples);
    if (nAna == 1 && refBeats != nullptr)
        writer.AddSection5(refBeats, record.nRefAVM, record.nRefSampleTime, 0, record.nRefSamplesPerLead * 2);
    writer.AddSection6(SafeAmplitudeUnit(exam.nAmplitudeUnit), SafeSampleInterval(exam.nSampleInterval), 0,
                       samples * 2, &leads, 0, 1);
    if (nAna == 1) {
        writer.AddSection7(&record);
        writer.AddSection8(&record, language);
        writer.AddSection10(&record);
    }
    return writer.SaveScpFile(file) == 1 ? 1 : 0;
}

int WfdbToScpFile(const fs::path& wfdb, const fs::path& scp, int language, std::string& error)
{
    WfdbReadOptions options;
    options.nMaxFrames = kScpMaxLeadSamples;
    WfdbRecord record;
    if (!ReadWfdbRecord(wfdb, record, error, options))
        return 0;
    sig_lead_group leads;
    ExamData exam;
    ecg_scp_data rec;
    if (!WfdbToLeadGroup(record, leads, exam, rec, error))
        return 0;
    PatientData patient = PatientFromRecord(rec, language);
    patient.nPatientID = -1;
    if (WriteScpRecord(exam, patient, leads, rec, scp, 0, language) != 1) {
        error = "the converted record could not be written";
        return 0;
    }
    return 1;
}

std::u16string WithScpExtension(std::u16string path)
{
    if (path.find(u'.') == std::u16string::npos)
        path += u".scp";
    return path;
}

PatientData PatientFromRecord(const ecg_scp_data& r, int language)
{
    PatientData p;
    CopyName(p.szPatientNumber, r.szPatientID, language);
    CopyName(p.szFirstName, r.szFirstName, language);
    CopyName(p.szSurname, r.szLastName, language);
    CopyName(p.szSecondSurname, r.szSecondLastName, language);
    p.bornDate.year = r.BirthYear();
    p.bornDate.month = int8_t(r.birthDate[2]);
    p.bornDate.day = int8_t(r.birthDate[3]);
    p.nSex = int8_t(r.nSex);
    p.nHeight = int16_t(r.HeightValue());
    p.nWeight = int16_t(r.WeightValue());
    return p;
}

int32_t RegisterImportedExam(CPatientDataBase& patients, CExamDataBase& exams, const fs::path& storeFolder,
                             const fs::path& sourceFile, bool isScp, ExamData exam, PatientData patient,
                             int32_t chosen, int32_t& patientId, int language)
{
    patientId = 0;
    if (chosen > 0) {
        if (!patients.SetCurrent(chosen) || !patients.GetCurrent(patient))
            return 0;
    } else {
        patient.nPatientID = 0;
        if (!patients.AddPatient(patient))
            return 0;
    }
    patientId = patient.nPatientID;
    exam.nExamID = -1;
    exam.nPatientID = patient.nPatientID;
    exam.nExamLength = exam.nSamplingRate > 0 ? int32_t(int64_t(exam.nSamples) * 1000 / exam.nSamplingRate)
                                              : exam.nExamLength;
    // The signal file lands in the store before the record that names it.
    if (!exams.AddExamWithFiles(exam, {{isScp ? kFileScp : kFileLongRecording, sourceFile}}))
        return 0;
    if (chosen > 0 && isScp && RewriteExamPatientFile(patient, exam, storeFolder, language) != 1)
        TraceLine("Imported examination " + std::to_string(exam.nExamID) +
                  ": its file keeps the recording's patient data");
    return exam.nExamID;
}

int RewriteExamPatientFile(const PatientData& patient, const ExamData& exam, const fs::path& storeFolder, int language)
{
    if (exam.nExamLength > 60000)
        return 0;
    const fs::path path = SetDBFileName(patient.nPatientID, exam.nExamID, storeFolder, kFileScp);
    ExamFile file;
    ExamData read = exam;
    return !path.empty() && file.ReadScp(path, read) == 1 && file.SavePatient(patient, path, language) == 1 ? 1 : 0;
}

int RewritePatientExamFiles(const PatientData& patient, CExamDataBase& exams, const fs::path& storeFolder,
                            int language)
{
    int rewritten = 0;
    for (int i = 0; i < exams.GetSize(); ++i) {
        const ExamData listed = exams.At(std::size_t(i));
        if (listed.nPatientID == patient.nPatientID)
            rewritten += RewriteExamPatientFile(patient, listed, storeFolder, language);
    }
    return rewritten;
}
