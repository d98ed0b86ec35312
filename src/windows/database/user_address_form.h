#pragma once
// The name and address of the practice printed on the reports, kept in the
// settings subkey "Hospital".

#include <QDialog>

class QLineEdit;
class QPushButton;

class UserAddressForm : public QDialog {
    Q_OBJECT
public:
    explicit UserAddressForm(QWidget* parent = nullptr);

    QLineEdit* m_name;
    QLineEdit* m_street;
    QLineEdit* m_postalCode;
    QLineEdit* m_city;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void OnOk();
};
