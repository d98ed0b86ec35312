#include "windows/database/store_name_form.h"

#include "core/records.h"
#include "platform/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StoreNameForm::StoreNameForm(int number, const std::optional<QString>& name, QWidget* parent) : QDialog(parent)
{
    setObjectName("StoreNameForm");
    setWindowTitle(QStringLiteral("Lumbrix II "));
    auto* label = new QLabel(T(StringId::kSetStoreName), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName("storeName");
    m_name->setMaxLength(kStoreTextMax);
    m_name->setText(name ? *name : T(StringId::kStore) + QLatin1Char(' ') + QString::number(number));
    m_strStoreName = m_name->text();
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
    layout->addWidget(label);
    layout->addWidget(m_name);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &StoreNameForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void StoreNameForm::OnOk()
{
    m_strStoreName = m_name->text();
    accept();
}
