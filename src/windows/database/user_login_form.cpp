#include "windows/database/user_login_form.h"

#include "accounts/login.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "platform/ui_text.h"
#include "windows/database/splash_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void MakePasswordField(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

UserLoginForm::UserLoginForm(int language, const QString& programFolder, QWidget* parent) : QDialog(parent)
{
    setObjectName("UserLoginForm");
    setWindowTitle(QStringLiteral("Lumbrix II ") + QStringLiteral(" - Login"));
    m_picture = new QLabel(this);
    m_picture->setObjectName("picture");
    m_picture->setAlignment(Qt::AlignCenter);
    // The start's picture, the splash's.
    const QPixmap picture(ProgramFolderFile(SplashForm::PictureFile(language), programFolder));
    if (picture.isNull())
        m_picture->setText(QStringLiteral("Lumbrix II"));
    else
        m_picture->setPixmap(picture);

    m_login = new QLineEdit(QString::fromUtf16(kDefaultLogin.data(), qsizetype(kDefaultLogin.size())), this);
    m_login->setObjectName("login");
    m_password = new QLineEdit(this);
    m_password->setObjectName("password");
    MakePasswordField(m_password);
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_cancel->setObjectName("cancelButton");

    auto* form = new QFormLayout;
    form->addRow(T(StringId::kLogin), m_login);
    form->addRow(T(StringId::kPassword), m_password);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &UserLoginForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_password->clear();
        reject();
    });
}

void UserLoginForm::OnOk()
{
    const LoginDecision d = DecideLogin(m_login->text().toStdU16String(), m_password->text().toStdU16String());
    // The typed password is not kept once it has been checked.
    m_password->clear();
    if (d.invalidPassword)
        ShowMessage(T(StringId::kInvalidPassword).toStdU16String());
    m_strUserLogin = QString::fromStdU16String(d.login);
    accept();
}

int RunUserLogin(int language, const QString& programFolder, QWidget* parent)
{
    UserLoginForm form(language, programFolder, parent);
    const int result = RunDialog(form);
    if (result == QDialog::Accepted)
        g_nUserType = UserTypeForLogin(form.m_strUserLogin.toStdU16String());
    return result;
}
