#pragma once
// Asks for a missing birth date before an analysis. After "Ok" the caller
// takes year(), month() and day(); -1 marks a part that was not given.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class BornDateForm : public QDialog {
    Q_OBJECT
public:
    BornDateForm(int year, int month, int day, QWidget* parent = nullptr);
    int year() const { return m_nYear; }
    int month() const { return m_nMonth; }
    int day() const { return m_nDay; }

    QLineEdit* m_day;
    QLineEdit* m_month;
    QLineEdit* m_year;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void OnOk();

    int m_nYear;
    int m_nMonth;
    int m_nDay;
};
