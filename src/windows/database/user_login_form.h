#pragma once
// The login window of the start. After it closes, m_strUserLogin holds the
// login that counts: "Admin" only for the administrator with the right
// password, "A2" for every other attempt.

#include <QDialog>
#include <QPixmap>

class QLabel;
class QLineEdit;
class QPushButton;

class UserLoginForm : public QDialog {
    Q_OBJECT
public:
    // The picture is read from programFolder, ProgramFolder() when empty.
    explicit UserLoginForm(int language, const QString& programFolder = QString(), QWidget* parent = nullptr);

    QString m_strUserLogin;
    QLabel* m_picture;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void OnOk();
};

// Line edits for passwords show "*" for every character.
void MakePasswordField(QLineEdit* edit);

// The login step of the first showing: runs the login window (through
// RunDialog) and sets g_nUserType. OK: 1 when the login counts as "Admin"
// ignoring case, else 0; Cancel leaves the user type as it was. Gives the
// dialog's result.
int RunUserLogin(int language, const QString& programFolder = QString(), QWidget* parent = nullptr);
