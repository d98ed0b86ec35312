#pragma once
// The user accounts window: login at start on or off, the two fixed
// accounts, and the way to the change password window. "Ok" stores the
// setting "logins"; it takes effect at the next start.

#include <QDialog>

#include <filesystem>

class QCheckBox;
class QPushButton;
class QTreeWidget;

class LoginSettings : public QDialog {
    Q_OBJECT
public:
    explicit LoginSettings(const std::filesystem::path& passFile = "passwd.dat", QWidget* parent = nullptr);

    QCheckBox* m_loginOn;
    QTreeWidget* m_accounts;
    QPushButton* m_changePasswd;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void UpdateControls();
    void OnChangePasswd();
    void OnOk();

    std::filesystem::path m_passFile;
};
