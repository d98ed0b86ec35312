#include "windows/database/user_address_form.h"

#include "core/records.h"
#include "platform/settings.h"
#include "platform/ui_text.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The settings store reads back at most this many characters per value, so
// the fields take no more: what is typed is what the reports print.
constexpr int kAddressMax = 49;
} // namespace

UserAddressForm::UserAddressForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("UserAddressForm");
    setWindowTitle(T(StringId::kUserAddress));
    auto* group = new QGroupBox(T(StringId::kUserData), this);
    auto* form = new QFormLayout(group);
    const auto field = [&](const char* name, int captionId) {
        auto* e = new QLineEdit(group);
        e->setObjectName(name);
        e->setMaxLength(kAddressMax);
        form->addRow(T(captionId), e);
        return e;
    };
    m_name = field("name", 155);
    m_street = field("street", 102);
    m_postalCode = field("postalCode", 104);
    m_city = field("city", 105);

    UserAddressData address;
    ReadRegUserData(address);
    m_name->setText(QString::fromStdU16String(address.name));
    m_street->setText(QString::fromStdU16String(address.street));
    m_postalCode->setText(QString::fromStdU16String(address.postalCode));
    m_city->setText(QString::fromStdU16String(address.city));

    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_cancel->setObjectName("cancelButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &UserAddressForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void UserAddressForm::OnOk()
{
    UserAddressData address;
    address.name = m_name->text().toStdU16String();
    address.street = m_street->text().toStdU16String();
    address.postalCode = m_postalCode->text().toStdU16String();
    address.city = m_city->text().toStdU16String();
    SaveRegUserData(address);
    accept();
}
