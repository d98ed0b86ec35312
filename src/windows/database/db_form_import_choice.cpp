// Which patient an imported examination goes to, and whether an examination
// that the store holds already is added again.

#include "core/message_sink.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "interface/import_match.h"
#include "platform/dialogs.h"
#include "viewer/sanvira_form.h"
#include "windows/database/db_form.h"
#include "windows/database/import_exam.h"
#include "windows/database/list_text.h"
#include "windows/database/patient_data_form.h"
#include "platform/ui_text.h"

#include <optional>

namespace fs = std::filesystem;

namespace {

// The patient of the list with this identifier, without moving its cursor.
std::optional<PatientData> ListedPatient(const CPatientDataBase& db, int32_t id)
{
    PatientData p;
    if (id <= 0 || !db.GetById(id, p))
        return std::nullopt;
    return p;
}

QString NameText(const PatientData& p)
{
    const auto q = [](std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); };
    const QString name = (q(BufferText(p.szSurname)) + ' ' + q(BufferText(p.szFirstName))).trimmed();
    return name.isEmpty() ? q(BufferText(p.szPatientNumber)).trimmed() : name;
}

} // namespace

int32_t DBForm::HospitalPatientInStore() const
{
    const bool on = SanviraForm::m_nInterfaceOn != kHospitalOff && SanviraForm::m_nPatientID > 0 &&
                    SanviraForm::m_pPatientBase == m_pCurrPatientDB;
    return on && ListedPatient(*m_pCurrPatientDB, SanviraForm::m_nPatientID) ? SanviraForm::m_nPatientID : 0;
}

bool DBForm::ConfirmImportOfCopy(const ExamData& exam, const ExamFile& file, const QString& source, bool isScp)
{
    const ExamData copy = FindStoredCopy(*m_pCurrExamDB, fs::path(StoreFolder(m_nCurrStoreId).toStdU16String()), exam,
                                         file, fs::path(source.toStdU16String()), isScp);
    if (copy.nExamID <= 0)
        return true;
    const std::optional<PatientData> owner = ListedPatient(*m_pCurrPatientDB, copy.nPatientID);
    const QString text =
        T(StringId::kExaminationAlreadyStored).arg(owner ? NameText(*owner) : QString(), ExamDateTimeText(copy));
    TraceLine("Import: the store holds this examination already as examination " + std::to_string(copy.nExamID));
    return AskYesNoDefaultNo(text.toStdU16String());
}

bool DBForm::ChooseImportPatient(PatientData& imported, int32_t& chosen)
{
    chosen = 0;
    // The patient selected in the window comes first, and is taken by Enter
    // when the recording names nobody or names that patient; a recording of
    // someone else needs a deliberate choice. The hospital's patient, when
    // its order is open, goes before it.
    const bool anonymous = HasNoPatientData(imported);
    ImportExam choice(m_pCurrPatientDB, &imported, this);
    if (const std::optional<PatientData> selected = ListedPatient(*m_pCurrPatientDB, m_nCurrPatientID))
        choice.OfferPatient(*selected, anonymous || ImportedPatientMatches(imported, *selected));
    if (const std::optional<PatientData> hospital = ListedPatient(*m_pCurrPatientDB, HospitalPatientInStore()))
        choice.OfferPatient(*hospital);
    if (choice.m_nPatients > 0) {
        if (RunDialog(choice) != QDialog::Accepted)
            return false;
        chosen = choice.m_nNewPatient ? 0 : choice.m_nSelPatientID;
    }
    if (chosen == 0 && anonymous) {
        // A new patient for a recording without names comes from the user,
        // never as a nameless row.
        PatientData entered;
        PatientDataForm form(PatientDataForm::kViewNew, this);
        form.SetTextFields(&entered);
        form.EnableFields();
        if (RunDialog(form) != QDialog::Accepted)
            return false;
        imported = entered;
    }
    return true;
}
