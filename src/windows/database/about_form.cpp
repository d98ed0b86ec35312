#include "windows/database/about_form.h"

#include "core/version.h"
#include "platform/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutForm::AboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle(T(StringId::kInformation));
    m_label = new QLabel(QStringLiteral("Lumbrix II ") + QStringLiteral("ver:") + QStringLiteral(LUMBRIX_VERSION), this);
    m_label->setObjectName("versionLabel");
    m_label->setAlignment(Qt::AlignCenter);
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(buttons);
    // Closing with "Ok" hides the window; the caller may show it again.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(320, 140);
}
