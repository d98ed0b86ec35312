#pragma once
// Changes the administrator password and writes the pass file.

#include <QDialog>

#include <filesystem>

class QLineEdit;
class QPushButton;

class ChangePasswdForm : public QDialog {
    Q_OBJECT
public:
    // passFile: the pass file to write; a relative name is taken in the
    // working directory (the program folder).
    explicit ChangePasswdForm(const std::filesystem::path& passFile = "passwd.dat", QWidget* parent = nullptr);

    QLineEdit* m_oldPasswd;
    QLineEdit* m_newPasswd;
    QLineEdit* m_repeatPasswd;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void OnOk();
    void ClearFields();

    std::filesystem::path m_passFile;
};
