#include "windows/database/change_passwd_form.h"

#include "accounts/login.h"
#include "accounts/passwd_file.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "strings/error.h"
#include "platform/ui_text.h"
#include "windows/database/user_login_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

ChangePasswdForm::ChangePasswdForm(const std::filesystem::path& passFile, QWidget* parent)
    : QDialog(parent), m_passFile(passFile)
{
    setObjectName("ChangePasswdForm");
    setWindowTitle(T(StringId::kChangePassword));
    const auto field = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        MakePasswordField(e);
        return e;
    };
    m_oldPasswd = field("oldPasswd");
    m_newPasswd = field("newPasswd");
    m_repeatPasswd = field("repeatPasswd");
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_cancel->setObjectName("cancelButton");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Old password:"), m_oldPasswd);
    form->addRow(QStringLiteral("New password:"), m_newPasswd);
    form->addRow(QStringLiteral("Repeat new password:"), m_repeatPasswd);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &ChangePasswdForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        ClearFields();
        reject();
    });
}

void ChangePasswdForm::ClearFields()
{
    m_oldPasswd->clear();
    m_newPasswd->clear();
    m_repeatPasswd->clear();
}

void ChangePasswdForm::OnOk()
{
    const QString newPasswd = m_newPasswd->text();
    if (std::size_t(newPasswd.size()) < kPasswdMinLen) {
        ShowMessage(T(StringId::kPasswordTooShort).toStdU16String());
        return;
    }
    if (std::size_t(newPasswd.size()) > kPasswdMaxLen) {
        ShowMessage(T(StringId::kPasswordTooLong).toStdU16String());
        return;
    }
    if (!CheckAdminPasswd(m_oldPasswd->text().toStdU16String())) {
        ShowMessage(T(StringId::kOldPasswordInvalid).toStdU16String());
        return;
    }
    if (m_repeatPasswd->text() != newPasswd) {
        ShowMessage(T(StringId::kRepeatSamePassword).toStdU16String());
        return;
    }
    const std::string bytes = PasswordBytes(newPasswd.toStdU16String());
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    std::memcpy(g_szAdminPasswd, bytes.data(), std::min(bytes.size(), std::size_t(kAdminPasswdSize - 1)));
    // The new password holds until the program ends either way; the user is
    // told when it will not survive a restart.
    const bool saved = SavePasswdFile(m_passFile) == 1;
    ClearFields();
    if (saved) {
        ShowMessage("OK");
    } else {
        TraceLine("The pass file could not be written");
        ShowError(MakeError(ErrorModule::Window, 0, StringId::kPasswordNotSaved, m_passFile.string()));
    }
    accept();
}
