#pragma once
// The dialog that picks two examinations of one patient for the comparison
// in the review window.

#include <QDialog>

#include <cstdint>

class CExamDataBase;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CompareForm : public QDialog {
    Q_OBJECT
public:
    CompareForm(CExamDataBase* examBase, int32_t patientId, int32_t currentExamId, QWidget* parent = nullptr);

    // Fills the list with the patient's examinations (the row's data is the
    // examination identifier); the current one is selected and ticked.
    static void UpdateExamList(QTreeWidget* list, QTreeWidgetItem*& currentRow, CExamDataBase* examBase,
                               int32_t patientId, int32_t& currentExamId);

    CExamDataBase* m_pExamBase;
    int32_t m_nPatientID;
    int32_t m_nCurrExamID;
    int32_t m_nSecondExamID = 0;
    int m_nCountChecked = 0;
    QTreeWidgetItem* m_currentRow = nullptr;

    QLabel* m_labelInfo;
    QLabel* m_labelFirst;
    QLabel* m_labelSecond;
    QTreeWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;

    // The examination identifier of a row.
    static int32_t RowExamId(const QTreeWidgetItem* row);

private:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnRowSelected();
    void CountChecked();
    void ShowPair();
    bool m_bFilling = false;
};
