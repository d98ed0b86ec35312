// The review window's online mode: starting and ending the live view. The
// display timer, the Start button's roles and the recording are OnlineView's.
#include "viewer/review_window.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "database/patient_db.h"
#include "viewer/online_view.h"

#include <QString>

namespace {

QString Name(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

OnlineView* ReviewWindow::onlineView()
{
    if (!m_online)
        m_online = std::make_unique<OnlineView>(*this);
    return m_online.get();
}

void ReviewWindow::StartCommunication(int32_t nCurrPatientId, int bShowSignal, CPatientDataBase* patientBase,
                               CExamDataBase* examBase)
{
    if (patientBase)
        m_pPatientBase = patientBase;
    if (examBase)
        m_pExamBase = examBase;
    TraceLine("StartCommunication nPatientId= " + std::to_string(nCurrPatientId));
    if (bShowSignal == 1) {
        PatientData patient;
        if (nCurrPatientId > 0 && m_pPatientBase && m_pPatientBase->SetCurrent(nCurrPatientId) &&
            m_pPatientBase->GetCurrent(patient, nCurrPatientId))
            m_pCurrPatientData = patient;
        const PatientData& p = m_pCurrPatientData;
        setWindowTitle(QStringLiteral("Lumbrix II ") + QStringLiteral("     ") + Name(p.szFirstName) +
                       QStringLiteral("  ") + Name(p.szSurname) + QStringLiteral(" ") + Name(p.szSecondSurname));
    }
    onlineView()->Start(bShowSignal == 1);
}

void ReviewWindow::CloseOnlineView()
{
    if (m_online && m_online->Running())
        m_online->CloseOnlineView();
}
