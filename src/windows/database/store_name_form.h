#pragma once
// Asks for a store's name. After "Ok" the name is in m_strStoreName.

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

class StoreNameForm : public QDialog {
    Q_OBJECT
public:
    // With no name the field starts as "Store" and the number.
    StoreNameForm(int number, const std::optional<QString>& name, QWidget* parent = nullptr);

    QString m_strStoreName;
    QLineEdit* m_name;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void OnOk();
};
