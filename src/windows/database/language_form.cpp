#include "windows/database/language_form.h"

#include "core/globals.h"
#include "platform/settings.h"
#include "platform/ui_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

LanguageForm::LanguageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("LanguageForm");
    setWindowTitle(T(StringId::kLanguage));
    m_label = new QLabel(T(StringId::kChooseLanguage), this);
    m_list = new QListWidget(this);
    m_list->setObjectName("languageList");
    // The language names stay in their own language whatever the interface says.
    const QString names[] = {QStringLiteral("English"), QStringLiteral("Polski    -   (Polish)"),
                             QStringLiteral("Français   -   (French)"), QStringLiteral("Italiano   -   (Italian)")};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QListWidgetItem(names[i], m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    ShowLanguage(g_nLanguage.load());
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_cancel = new QPushButton(T(StringId::kCancel), this);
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
    // A click on a check box ticks without moving the highlight: the tick is
    // the choice, and the highlight follows it.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked)
            OnItemSelected(item);
        else if (CheckedRow() < 0)
            OnItemSelected(item); // one language stays ticked
    });
    connect(m_ok, &QPushButton::clicked, this, &LanguageForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void LanguageForm::keyPressEvent(QKeyEvent* event) { event->accept(); }

void LanguageForm::showEvent(QShowEvent* event)
{
    ShowLanguage(g_nLanguage.load());
    QDialog::showEvent(event);
}

void LanguageForm::ShowLanguage(int language)
{
    if (language < 0 || language >= m_list->count())
        language = 0;
    OnItemSelected(m_list->item(language));
}

int LanguageForm::CheckedRow() const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            return i;
    return -1;
}

void LanguageForm::OnItemSelected(QListWidgetItem* item)
{
    if (!item)
        return;
    const QSignalBlocker block(m_list);
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(m_list->item(i) == item ? Qt::Checked : Qt::Unchecked);
    m_list->setCurrentItem(item);
    item->setSelected(true);
}

void LanguageForm::OnOk()
{
    const int checked = CheckedRow();
    const int language = checked >= 0 ? checked : g_nLanguage.load();
    g_nLanguage = language;
    SaveUserSettings(kSetLanguage, language);
    accept();
}
