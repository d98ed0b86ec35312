#pragma once
// The patient data window in one of three views: compact (shown only), new
// patient and edit patient. It works on the caller's PatientData record and
// writes into it only when "Ok" closes views 1 and 2.

#include <QDialog>

struct PatientData;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class PatientDataForm : public QDialog {
    Q_OBJECT
public:
    enum View : int { kViewCompact = 0, kViewNew = 1, kViewEdit = 2 };

    explicit PatientDataForm(int view, QWidget* parent = nullptr);
    int view() const { return m_nView; }

    // Remembers the record (it must outlive the window's use) and sets the
    // captions; outside view 1 the fields show the record.
    void SetTextFields(PatientData* record);
    // Makes the fields editable; in view 1 "Ok" starts disabled.
    void EnableFields();

    QLineEdit* m_number;
    QLineEdit* m_surname;
    QLineEdit* m_firstName;
    QLineEdit* m_secondSurname;
    QRadioButton* m_male;
    QRadioButton* m_female;
    QLineEdit* m_day;
    QLineEdit* m_month;
    QLineEdit* m_year;
    QLineEdit* m_height;
    QLineEdit* m_weight;
    QGroupBox* m_addressGroup;
    QLineEdit* m_street;
    QLineEdit* m_houseNumber;
    QLineEdit* m_postalCode;
    QLineEdit* m_city;
    QLineEdit* m_country;
    QLineEdit* m_insurance;
    QLineEdit* m_phone;
    QPlainTextEdit* m_info;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void SetCaptions();
    void SetSex(int sex);
    void UpdateOk();
    void LimitInfo();
    void OnOk();
    // The string id of the first impossible value in the fields, 0 when none.
    int FieldProblem() const;
    void StoreFields();

    int m_nView;
    PatientData* m_pPatientData = nullptr;

    QLabel* m_numberLabel;
    QLabel* m_surnameLabel;
    QLabel* m_firstNameLabel;
    QLabel* m_secondSurnameLabel;
    QLabel* m_sexLabel;
    QLabel* m_bornLabel;
    QLabel* m_dayLabel;
    QLabel* m_monthLabel;
    QLabel* m_yearLabel;
    QLabel* m_heightLabel;
    QLabel* m_weightLabel;
    QLabel* m_streetLabel;
    QLabel* m_houseNumberLabel;
    QLabel* m_postalCodeLabel;
    QLabel* m_cityLabel;
    QLabel* m_countryLabel;
    QLabel* m_insuranceLabel;
    QLabel* m_phoneLabel;
    QLabel* m_infoLabel;
    QWidget* m_extra;  // country, insurance, phone and the additional information
};

// Text of a field cut to a record field of cap-1 characters, never splitting
// a surrogate pair.
QString CutToField(const QString& text, int maxChars);
