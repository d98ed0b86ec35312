#include "windows/database/store_list_form.h"

#include "platform/dialogs.h"
#include "windows/database/store_folder.h"
#include "windows/database/store_name_form.h"
#include "platform/ui_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

StoreListForm::StoreListForm(const StoreTable& table, int currentStore, bool copyMode, QWidget* parent)
    : QDialog(parent), m_pDBPathVector(table), m_nSourceStore(currentStore), m_bCopyMode(copyMode)
{
    setObjectName("StoreListForm");
    setWindowTitle(T(StringId::kStoreList));
    m_label = new QLabel(copyMode ? T(StringId::kChooseDestinationStore) : T(StringId::kStoreList), this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("storeList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({QStringLiteral("ID"), T(StringId::kName), T(StringId::kPath), T(StringId::kDefault)});
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(2, 340);
    m_list->setColumnWidth(3, 80);

    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_btnAddNew = button("addNewStore", T(StringId::kAddNewStore));
    m_btnAddExisting = button("addExistingStore", T(StringId::kAddExistingStore));
    m_btnDisconnect = button("disconnectStore", T(StringId::kDisconnectCurrentStore));
    m_btnChangeName = button("changeStoreName", T(StringId::kChangeStoreName));
    m_ok = button("okButton", QStringLiteral("Ok"));
    m_ok->setDefault(true);
    m_cancel = button("cancelButton", T(StringId::kCancel));

    auto* storeButtons = new QVBoxLayout;
    for (QPushButton* b : {m_btnAddNew, m_btnAddExisting, m_btnDisconnect, m_btnChangeName})
        storeButtons->addWidget(b);
    storeButtons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(storeButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(middle);
    layout->addLayout(buttons);
    resize(720, 360);

    if (m_bCopyMode)
        for (QPushButton* b : {m_btnAddNew, m_btnAddExisting, m_btnDisconnect, m_btnChangeName})
            b->hide();

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &StoreListForm::OnSelection);
    connect(m_btnAddNew, &QPushButton::clicked, this, [this] { OnAddStore(false); });
    connect(m_btnAddExisting, &QPushButton::clicked, this, [this] { OnAddStore(true); });
    connect(m_btnDisconnect, &QPushButton::clicked, this, &StoreListForm::OnDisconnect);
    connect(m_btnChangeName, &QPushButton::clicked, this, &StoreListForm::OnChangeName);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    FillList();
}

void StoreListForm::FillList()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    m_nRows = 0;
    for (int i = 0; i < kStoreCount; ++i) {
        const StoreDescription& d = m_pDBPathVector[i];
        if (d.path.size() <= 1)
            continue;
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::number(i + 1));
        item->setText(1, QString::fromStdU16String(d.name));
        item->setText(2, QString::fromStdU16String(d.path));
        item->setText(3, d.nDefault == 1 ? QStringLiteral("*") : QStringLiteral(" "));
        item->setData(0, Qt::UserRole, i);
        // The source of a copy is shown but cannot be chosen as its destination.
        if (m_bCopyMode && i == m_nSourceStore)
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        ++m_nRows;
    }
    m_nCurrStoreId = -1;
    UpdateButtons();
}

void StoreListForm::OnSelection()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    m_nCurrStoreId = selected.isEmpty() ? -1 : selected.first()->data(0, Qt::UserRole).toInt();
    UpdateButtons();
}

void StoreListForm::UpdateButtons()
{
    const bool chosen = m_nCurrStoreId >= 0;
    if (m_bCopyMode) {
        m_ok->setEnabled(chosen && m_nCurrStoreId != m_nSourceStore);
        return;
    }
    m_ok->setEnabled(m_nRows > 0);
    m_btnAddNew->setEnabled(chosen);
    m_btnAddExisting->setEnabled(chosen);
    // The main store always stays: it cannot be disconnected.
    m_btnDisconnect->setEnabled(chosen && m_nCurrStoreId > 0);
    m_btnChangeName->setEnabled(chosen);
}

void StoreListForm::OnAddStore(bool existing)
{
    if (New_Store_Folder(existing, m_pDBPathVector, m_nRows, this))
        FillList();
}

void StoreListForm::OnDisconnect()
{
    const int slot = m_nCurrStoreId;
    if (slot <= 0 || slot >= kStoreCount)
        return;
    // Later stores move down one slot; numbers and the default mark belong to
    // the slot, as the "def_store_id" setting does.
    for (int i = slot; i + 1 < kStoreCount; ++i) {
        m_pDBPathVector[i].path = m_pDBPathVector[i + 1].path;
        m_pDBPathVector[i].name = m_pDBPathVector[i + 1].name;
        m_pDBPathVector[i].nReserved = m_pDBPathVector[i + 1].nReserved;
    }
    StoreDescription& last = m_pDBPathVector[kStoreCount - 1];
    last.path.clear();
    last.name.clear();
    last.nReserved = 0;
    FillList();
}

void StoreListForm::OnChangeName()
{
    const int slot = m_nCurrStoreId;
    if (slot < 0 || slot >= kStoreCount)
        return;
    StoreNameForm form(slot + 1, QString::fromStdU16String(m_pDBPathVector[slot].name), this);
    if (RunDialog(form) == QDialog::Accepted)
        m_pDBPathVector[slot].name = form.m_strStoreName.left(kStoreTextMax).toStdU16String();
    FillList();
}
