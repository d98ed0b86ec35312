#pragma once
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QTreeWidget;
class PatientListModel;

// The full layout of one store's tab: patient and examination lists, the
// patient's details, quick find and the command buttons.
class StoreTabPage : public QWidget {
    Q_OBJECT
public:
    explicit StoreTabPage(int storeIndex, QWidget* parent = nullptr);
    void SetFormStrings();
    int storeIndex() const { return m_storeIndex; }
    // A disconnected store before this one moves it down a number.
    void SetStoreIndex(int storeIndex) { m_storeIndex = storeIndex; }

    enum QuickFindField { kFindNumber = 0, kFindFirstName = 1, kFindSurname = 2, kFindBornDate = 3 };

    QTreeView* m_patListView;
    PatientListModel* m_patModel;
    // The patient list by row: the row that is selected and ticked, or -1.
    int CurrentPatientRow() const;
    void SetCurrentPatientRow(int row);
    QTreeWidget* m_examListView;
    QLabel* m_patListLabel;
    QLabel* m_examListLabel;

    QGroupBox* m_detailsGroup;
    QLabel* m_detailLabels[4];   // number, first name, surname, born date
    QLineEdit* m_detailEdits[4];
    QGroupBox* m_addressGroup;
    QLabel* m_addressLabels[3];  // street, postal code, city
    QLineEdit* m_addressEdits[3];
    QLabel* m_heightLabel;
    QLineEdit* m_heightEdit;
    QLabel* m_weightLabel;
    QLineEdit* m_weightEdit;
    QLabel* m_sexLabel;
    QRadioButton* m_male;
    QRadioButton* m_female;

    QGroupBox* m_quickFind;
    QCheckBox* m_findCheck[4];
    QLineEdit* m_findEdit[4];
    QPushButton* m_findHelp;

    QPushButton* m_btnNewPatient;
    QPushButton* m_btnEditPatient;
    QPushButton* m_btnDeletePatient;
    QPushButton* m_btnRemoveExam;
    QPushButton* m_btnCopy;
    QPushButton* m_btnCompare;
    QPushButton* m_btnReceived;
    QPushButton* m_btnReview;

    // The lists' columns fit their contents (headers included) after each
    // fill until the user sizes one; the user's widths are kept and
    // remembered for the next start.
    void FitPatientColumns();
    void FitExamColumns();

private:
    void OnFindChecked(int field, bool checked);
    void RememberColumns(QTreeView* view, const QString& key, bool& byUser);
    void FitColumns(QTreeView* view, bool byUser);
    int m_storeIndex;
    bool m_patColumnsByUser = false;
    bool m_examColumnsByUser = false;
    bool m_fittingColumns = false;
};
