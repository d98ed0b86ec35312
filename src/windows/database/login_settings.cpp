#include "windows/database/login_settings.h"

#include "platform/dialogs.h"
#include "platform/settings.h"
#include "windows/database/change_passwd_form.h"
#include "platform/ui_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>

#include <algorithm>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

LoginSettings::LoginSettings(const std::filesystem::path& passFile, QWidget* parent)
    : QDialog(parent), m_passFile(passFile)
{
    setObjectName("LoginSettings");
    setWindowTitle(T(StringId::kUserAccounts));
    m_loginOn = new QCheckBox(T(StringId::kTurnLogin), this);
    m_loginOn->setObjectName("loginOn");
    // The stored value: a change made earlier in this run shows, although it
    // takes effect only at the next start.
    m_loginOn->setChecked(ReadUserSettings(kSetLogins) == 1);

    m_accounts = new QTreeWidget(this);
    m_accounts->setObjectName("accounts");
    m_accounts->setRootIsDecorated(false);
    m_accounts->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_accounts->setSelectionMode(QAbstractItemView::SingleSelection);
    m_accounts->setAllColumnsShowFocus(true);
    m_accounts->header()->setSectionsMovable(true);
    // Grid lines between the cells.
    m_accounts->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid); "
        "padding-right: 4px; }"));
    m_accounts->setHeaderLabels(
        {QStringLiteral("ID"), T(StringId::kLogin), QStringLiteral("Type"), T(StringId::kPassword)});
    const struct {
        const char* id;
        const char* login;
        const char* type;
    } accounts[] = {{"0", "Admin", "administrator"}, {"1", "A1", "restricted"}};
    for (const auto& a : accounts) {
        auto* item = new QTreeWidgetItem(m_accounts);
        item->setText(0, QString::fromLatin1(a.id));
        item->setText(1, QString::fromLatin1(a.login));
        item->setText(2, QString::fromLatin1(a.type));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    m_accounts->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_accounts->header()->setMinimumSectionSize(48);
    m_accounts->setColumnWidth(1, std::max(80, m_accounts->header()->sectionSizeHint(1))); // the caption fits
    m_accounts->setColumnWidth(2, 280);
    m_accounts->setColumnWidth(3, 280);

    m_changePasswd = new QPushButton(T(StringId::kChangePassword), this);
    m_changePasswd->setObjectName("changePasswd");
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_cancel->setObjectName("cancelButton");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_changePasswd);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_loginOn);
    layout->addWidget(m_accounts);
    layout->addLayout(buttons);
    resize(760, 260);

    connect(m_loginOn, &QCheckBox::toggled, this, &LoginSettings::UpdateControls);
    connect(m_accounts, &QTreeWidget::itemSelectionChanged, this, &LoginSettings::UpdateControls);
    connect(m_changePasswd, &QPushButton::clicked, this, &LoginSettings::OnChangePasswd);
    connect(m_ok, &QPushButton::clicked, this, &LoginSettings::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    UpdateControls();
}

void LoginSettings::UpdateControls()
{
    m_accounts->setEnabled(m_loginOn->isChecked());
    const QList<QTreeWidgetItem*> selected = m_accounts->selectedItems();
    m_changePasswd->setEnabled(m_accounts->isEnabled() && !selected.isEmpty() &&
                               selected.first()->text(0) == QStringLiteral("0"));
}

void LoginSettings::OnChangePasswd()
{
    ChangePasswdForm form(m_passFile, this);
    RunDialog(form);
}

void LoginSettings::OnOk()
{
    SaveUserSettings(kSetLogins, m_loginOn->isChecked() ? 1 : 0);
    accept();
}
