#include "windows/database/language_form.h"

#include "core/globals.h"
#include "platform/settings.h"
#include "windows/database/ui_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

LanguageForm::LanguageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("LanguageForm");
    setWindowTitle(T(15));
    m_label = new QLabel(T(75), this);
    m_list = new QListWidget(this);
    m_list->setObjectName("languageList");
    // The language names stay in their own language whatever the interface says.
    const QString names[] = {QStringLiteral("English"), QStringLiteral("Polski    -   (Polish)"),
                             QStringLiteral("Français   -   (French)"), QStringLiteral("Italiano   -   (Italian)")};
    const int current = g_nLanguage.load();
    for (int i = 0; i < 4; ++i) {
        auto* item = new QListWidgetItem(names[i], m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(i == current ? Qt::Checked : Qt::Unchecked);
    }
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_cancel = new QPushButton(T(89), this);
    m_cancel->setObjectName("cancelButton");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_list, &QListWidget::itemClicked, this, &LanguageForm::OnItemSelected);
    connect(m_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item, QListWidgetItem*) { OnItemSelected(item); });
    connect(m_ok, &QPushButton::clicked, this, &LanguageForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void LanguageForm::keyPressEvent(QKeyEvent* event) { event->accept(); }

void LanguageForm::OnItemSelected(QListWidgetItem* item)
{
    if (!item)
        return;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(m_list->item(i) == item ? Qt::Checked : Qt::Unchecked);
}

void LanguageForm::OnOk()
{
    int language = g_nLanguage.load();
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (!selected.isEmpty())
        language = m_list->row(selected.first());
    g_nLanguage = language;
    SaveUserSettings(kSetLanguage, language);
    accept();
}
