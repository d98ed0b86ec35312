#pragma once
// Choosing the patient of an imported examination among the store's patients
// that match it, or a new patient.

#include "core/records.h"

#include <QDialog>

class CPatientDataBase;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class ImportExam : public QDialog {
    Q_OBJECT
public:
    ImportExam(CPatientDataBase* pPatientDataBase, const PatientData* pPatientData, QWidget* parent = nullptr);

    // Offers a patient besides the matching ones (the patient selected in
    // the database window, the hospital system's patient) at the top of the
    // list; with `select` it is selected, so Enter takes it. The last one
    // offered comes first.
    void OfferPatient(const PatientData& patient, bool select = true);

    // How many store patients match; with none the caller makes a new one.
    int m_nPatients = 0;
    int m_nNewPatient = 0;
    int32_t m_nSelPatientID = 0;

    QTreeWidget* m_list;
    QCheckBox* m_newPatient;
    QPushButton* m_ok;
    QPushButton* m_cancel;

    // Whom the recording names, or that it names nobody.
    QLabel* m_recordPatient;

private:
    void UpdateOk();
    void FitColumns();
    QTreeWidgetItem* AddRow(const PatientData& p);
    QLabel* m_label;
};

// The birth date text of the choice list: year, then ".MM" for a month 1..12,
// then ".DD" for a day 1..31, each on its own; a blank for an implausible year.
QString ImportDateText(const ARBaseDate& date);
