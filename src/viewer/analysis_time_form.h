#pragma once
// Asks where the 10-second stretch of an analysis starts: at the review
// position or at the beginning of the examination.

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

class AnalysisTime : public QDialog {
    Q_OBJECT
public:
    explicit AnalysisTime(QWidget* parent = nullptr);

    // 1 = the current review position, 0 = the beginning; valid after "Ok".
    int m_nAnaTimePos = 1;

    QRadioButton* m_radioCurrent = nullptr;
    QRadioButton* m_radioBegin = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QPushButton* m_buttonCancel = nullptr;
};
