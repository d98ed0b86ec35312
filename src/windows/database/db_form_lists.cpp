// The database window's stores, lists and patient and examination commands.

#include "accounts/login.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/db_errors.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/stores.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/error.h"
#include "viewer/compare_form.h"
#include "viewer/review_window.h"
#include "windows/database/db_form.h"
#include "windows/database/help_form.h"
#include "windows/database/list_text.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/store_folder.h"
#include "windows/database/store_list_form.h"
#include "windows/database/store_name_form.h"
#include "windows/database/store_tab_page.h"
#include "platform/ui_text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kIdRole = Qt::UserRole;

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
template <std::size_t N>
QString Q(const char16_t (&buf)[N])
{
    return Q(BufferText(buf));
}

int32_t RowId(const QTreeWidgetItem* item) { return item ? item->data(0, kIdRole).toInt() : 0; }

QTreeWidgetItem* AddRow(QTreeWidget* list, const QStringList& texts, int32_t id)
{
    auto* item = new QTreeWidgetItem(list, texts);
    item->setData(0, kIdRole, id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

// The current row is the one row that is both selected and ticked.
void MakeCurrentRow(QTreeWidget* list, QTreeWidgetItem* current)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        item->setCheckState(0, item == current ? Qt::Checked : Qt::Unchecked);
        item->setSelected(item == current);
    }
    if (current) {
        list->setCurrentItem(current);
        list->scrollToItem(current);
    }
}

fs::path ToPath(const QString& s) { return fs::path(s.toStdU16String()); }

} // namespace

// --- Stores ---------------------------------------------------------------

void DBForm::OpenStores()
{
    m_nCountStoreTab = 0;
    m_nCurrStoreId = 0;
    const int defStore = ReadUserSettings(kSetDefStoreId);
    m_stores = std::make_unique<CStoreSet>(ToPath(QDir(m_pStrMainAppPath).filePath(QStringLiteral("stores.lst"))));
    const int count = m_stores->OpenStores(defStore);
    m_pDBPathVector = m_stores->Table();
    if (!m_pDBPathVector[0].name.empty())
        m_storeTabs->setTabText(0, QStringLiteral("   %1   ").arg(Q(m_pDBPathVector[0].name)));

    // The main tab, then one tab per further store before the "..." tab.
    for (int i = 1; i < count; ++i)
        CreateStoreTab(i, Q(m_pDBPathVector[i].name), false);
    m_nCountStoreTab = count;
    m_pCurrPatientDB = &m_stores->PatientDB(0);
    m_pCurrExamDB = &m_stores->ExamDB(0);

    if (defStore >= 0 && defStore < m_nCountStoreTab) {
        m_nCurrStoreId = defStore;
        const std::u16string& path = m_pDBPathVector[defStore].path;
        if (defStore != 0 && !path.empty()) {
            // The start store is shown in the main tab.
            const fs::path folder = ToPath(Q(path));
            const bool opened = OpenStoreDatabases(*m_pCurrPatientDB, *m_pCurrExamDB, folder);
            // An existing store folder without files yet is an empty store,
            // not an unreachable one.
            std::error_code ec;
            if (!opened && (!fs::is_directory(folder, ec) || fs::exists(folder / "dbfile2.dat", ec)))
                m_nDBOpenError = 1;
        } else if (defStore == 0) {
            const fs::path folder = ToPath(StoreFolder(0));
            std::error_code ec;
            if (m_pDBPathVector[0].path != u"DataBase" && !fs::is_directory(folder, ec))
                m_nDBOpenError = 1;
            else if (fs::exists(folder / "dbfile2.dat", ec) && m_pCurrPatientDB->GetSize() == 0 &&
                     !m_pCurrPatientDB->OpenPatientFile(folder))
                m_nDBOpenError = 1;
        }
    } else {
        ShowError(NumberedError(ErrorModule::Window, 343233, true));
    }
    m_nCurrStoreId = 0;
}

QString DBForm::StoreFolder(int store) const
{
    const std::u16string& path = m_stores->Table()[std::size_t(store)].path;
    const QString p = Q(path);
    return QDir::isAbsolutePath(p) ? p : QDir(m_pStrMainAppPath).filePath(p);
}

StoreTabPage* DBForm::CurrentTab() const { return storeTab(m_nCurrStoreId); }

CPatientDataBase& DBForm::currentPatientDB() const { return *m_pCurrPatientDB; }
CExamDataBase& DBForm::currentExamDB() const { return *m_pCurrExamDB; }

StoreTabPage* DBForm::CreateStoreTab(int store, const QString& caption, bool select)
{
    auto* page = new StoreTabPage(store, m_storeTabs);
    const int at = m_storeTabs->indexOf(m_addStoreTab) >= 0 ? m_storeTabs->indexOf(m_addStoreTab) : m_storeTabs->count();
    m_storeTabs->insertTab(at, page, caption);
    ConnectTab(page);
    const UserRestrictions rules = CurrentUserRestrictions();
    page->m_btnEditPatient->setEnabled(rules.editPatient);
    page->m_btnDeletePatient->setEnabled(rules.deletePatient);
    if (select)
        m_storeTabs->setCurrentWidget(page);
    return page;
}

void DBForm::ConnectTab(StoreTabPage* tab)
{
    connect(tab->m_patListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, tab] { OnPatientSelected(tab); });
    connect(tab->m_patModel, &PatientListModel::rowTicked, this, [tab](int row) { tab->SetCurrentPatientRow(row); });
    connect(tab->m_examListView, &QTreeWidget::itemSelectionChanged, this, [this, tab] { OnExamSelected(tab); });
    connect(tab->m_examListView, &QTreeWidget::itemChanged, this,
            [this, tab](QTreeWidgetItem* item, int) { OnExamItemChanged(tab, item); });
    for (int i = 0; i < 4; ++i)
        connect(tab->m_findEdit[i], &QLineEdit::textChanged, this, [this, tab] { OnQuickFind(tab); });
    connect(tab->m_btnNewPatient, &QPushButton::clicked, this, &DBForm::NewPatient);
    connect(tab->m_btnEditPatient, &QPushButton::clicked, this, &DBForm::EditPatient);
    connect(tab->m_btnDeletePatient, &QPushButton::clicked, this, &DBForm::DeletePatient);
    connect(tab->m_btnRemoveExam, &QPushButton::clicked, this, &DBForm::RemoveExamination);
    connect(tab->m_btnCopy, &QPushButton::clicked, this, &DBForm::CopyExamination);
    connect(tab->m_findHelp, &QPushButton::clicked, this, [this] {
        // Built each time, so it follows the language of the moment.
        HelpForm form(g_nLanguage.load(), m_pStrMainAppPath, this);
        RunDialog(form);
    });
    connect(tab->m_btnReview, &QPushButton::clicked, this, &DBForm::ReviewExamination);
    connect(tab->m_btnCompare, &QPushButton::clicked, this, &DBForm::CompareExaminations);
    connect(tab->m_examListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // A double click opens the row under the mouse.
        if (!item || !m_pCurrExamDB->SetCurrent(RowId(item)) || !m_pCurrExamDB->GetCurrent(g_currExamData))
            return;
        g_nCurrExamID = RowId(item);
        ShowReviewWindow();
        m_form1->OpenExamFile(g_currExamData, 1, m_pPatientData.get(), m_pCurrPatientDB, m_pCurrExamDB);
    });
    connect(tab->m_btnReceived, &QPushButton::clicked, this, &DBForm::ShowReceivedExamList);
    tab->m_btnCopy->setEnabled(false);
    tab->m_btnRemoveExam->setEnabled(false);
}

void DBForm::OnTabChanged(int index)
{
    QWidget* page = m_storeTabs->widget(index);
    if (page == m_addStoreTab && page) {
        m_actDisconnectStore->setEnabled(false);
        m_actChangeStoreName->setEnabled(false);
        m_storeMenu->popup(QPoint(100, 200));
        return;
    }
    auto* tab = qobject_cast<StoreTabPage*>(page);
    if (!tab)
        return;
    m_nStoreExamId[std::size_t(m_nCurrStoreId)] = g_nCurrExamID;
    m_nCurrStoreId = tab->storeIndex();
    m_pCurrPatientDB = &m_stores->PatientDB(m_nCurrStoreId);
    m_pCurrExamDB = &m_stores->ExamDB(m_nCurrStoreId);
    const int row = tab->CurrentPatientRow();
    m_nCurrPatientID = row >= 0 ? tab->m_patModel->At(row).id : 0;
    g_nCurrExamID = m_nStoreExamId[std::size_t(m_nCurrStoreId)];
    m_actDisconnectStore->setEnabled(m_nCurrStoreId > 0);
    m_actChangeStoreName->setEnabled(true);
    UpdatePatientList();
}

void DBForm::SetCurrentStoreDB(int store)
{
    if (store < 1 || store >= m_nCountStoreTab || store >= kStoreCount)
        store = 0;
    m_storeTabs->setCurrentWidget(storeTab(store));
    OnTabChanged(m_storeTabs->currentIndex());
}

void DBForm::RefreshStoreTabs()
{
    m_pDBPathVector = m_stores->Table();
    for (int i = 1; i < m_nCountStoreTab; ++i)
        if (StoreTabPage* page = storeTab(i))
            m_storeTabs->setTabText(m_storeTabs->indexOf(page), Q(m_pDBPathVector[std::size_t(i)].name));
}

void DBForm::AddNewStoreFolder(bool existing)
{
    StoreTable table = m_stores->Table();
    if (!New_Store_Folder(existing, table, m_nCountStoreTab, this))
        return;
    const int store = m_stores->AddStore(table[std::size_t(m_nCountStoreTab)].path, table[std::size_t(m_nCountStoreTab)].name);
    if (store < 0)
        return;
    m_nCountStoreTab = m_stores->GetStoreCount();
    m_pDBPathVector = m_stores->Table();
    CreateStoreTab(store, Q(m_pDBPathVector[std::size_t(store)].name), true);
}

void DBForm::RemoveStore()
{
    const int store = m_nCurrStoreId;
    if (store < 1 || store >= m_nCountStoreTab) {
        ShowDBError(DBError::StoreNotRemovable);
        return;
    }
    if (!m_stores->RemoveStore(store))
        return;
    // Later tabs move down one store number together with their databases.
    StoreTabPage* page = storeTab(store);
    m_storeTabs->blockSignals(true);
    m_storeTabs->removeTab(m_storeTabs->indexOf(page));
    page->deleteLater();
    for (int i = 1; i < m_storeTabs->count(); ++i)
        if (auto* later = qobject_cast<StoreTabPage*>(m_storeTabs->widget(i)))
            later->SetStoreIndex(i);
    for (int i = store; i + 1 < kStoreCount; ++i)
        m_nStoreExamId[std::size_t(i)] = m_nStoreExamId[std::size_t(i + 1)];
    m_nStoreExamId[kStoreCount - 1] = 0;
    m_nCountStoreTab = m_stores->GetStoreCount();
    if (m_nCountStoreTab < 0) {
        ShowDBError(DBError::StoreCountNegative);
        m_nCountStoreTab = 0;
    }
    m_storeTabs->blockSignals(false);
    m_nCurrStoreId = 0;
    RefreshStoreTabs();
    SetCurrentStoreDB(0);
}

void DBForm::ChangeStoreName()
{
    const int store = m_nCurrStoreId;
    if (store < 1 || store >= m_nCountStoreTab)
        return;
    StoreNameForm form(store + 1, Q(m_stores->Table()[std::size_t(store)].name), this);
    if (RunDialog(form) == QDialog::Accepted)
        m_stores->ChangeStoreName(store, form.m_strStoreName.toStdU16String());
    else
        m_stores->ChangeStoreName(store, m_stores->Table()[std::size_t(store)].name);
    RefreshStoreTabs();
}

void DBForm::ShowStoreList()
{
    StoreListForm form(m_stores->Table(), m_nCurrStoreId, false, this);
    if (RunDialog(form) != QDialog::Accepted)
        return;
    const int before = m_stores->GetStoreCount();
    m_stores->ApplyStoreList(form.m_pDBPathVector);
    const int after = m_stores->GetStoreCount();
    // Tabs follow the table: new stores get a tab, disconnected ones lose it.
    m_storeTabs->blockSignals(true);
    for (int i = after; i < before; ++i)
        if (StoreTabPage* page = storeTab(after)) {
            m_storeTabs->removeTab(m_storeTabs->indexOf(page));
            page->deleteLater();
        }
    m_storeTabs->blockSignals(false);
    m_nCountStoreTab = std::min(before, after);
    for (int i = m_nCountStoreTab; i < after; ++i)
        CreateStoreTab(i, Q(m_stores->Table()[std::size_t(i)].name), false);
    m_nCountStoreTab = after;
    RefreshStoreTabs();
    SetCurrentStoreDB(m_stores->GetCurrentStore());
}

// --- Lists ----------------------------------------------------------------

void DBForm::UpdatePatientList()
{
    StoreTabPage* tab = CurrentTab();
    if (!tab || !m_pCurrPatientDB)
        return;
    m_bFilling = true;
    const CPatientDataBase& db = *m_pCurrPatientDB;
    std::vector<PatientListModel::Row> rows(std::size_t(db.GetSize()));
    int current = -1;
    for (int i = 0; i < db.GetSize(); ++i) {
        const PatientData& p = db.At(std::size_t(i));
        PatientListModel::Row& row = rows[std::size_t(i)];
        row.id = p.nPatientID;
        row.text = {Q(p.szPatientNumber), Q(p.szFirstName), Q(p.szSurname), PatientListDateText(p.bornDate)};
        for (std::size_t k = 0; k < 3; ++k)
            row.lower[k] = row.text[k].toLower();
        row.lower[3] = row.text[3]; // digits and dots only
        if (current < 0 && p.nPatientID == m_nCurrPatientID)
            current = i;
    }
    if (current < 0 && !rows.empty() && m_nCurrPatientID <= 0)
        current = 0;
    m_nCurrPatientID = current >= 0 ? rows[std::size_t(current)].id : 0;
    tab->m_patModel->SetRows(std::move(rows));
    tab->FitPatientColumns();
    tab->SetCurrentPatientRow(current);
    m_bFilling = false;
    if (current >= 0)
        ShowPatientDetails(tab);
    else
        ClearPatientDetails(tab);
    UpdateExamList();
}

void DBForm::UpdateExamList()
{
    StoreTabPage* tab = CurrentTab();
    if (!tab || !m_pCurrExamDB)
        return;
    tab->m_btnReview->setEnabled(false);
    m_bFilling = true;
    tab->m_examListView->clear();
    QTreeWidgetItem* current = nullptr;
    CExamDataBase& db = *m_pCurrExamDB;
    int number = 0;
    if (m_nCurrPatientID > 0) {
        for (int i = 0; i < db.GetSize(); ++i) {
            const ExamData& e = db.At(std::size_t(i));
            if (e.nPatientID != m_nCurrPatientID)
                continue;
            QTreeWidgetItem* row = AddRow(tab->m_examListView,
                                          {QString::number(++number), ExamDateTimeText(e), QStringLiteral("ok"),
                                           e.nExamLength < 0 ? QStringLiteral(" ") : Q(CreateTimeLenStr(e.nExamLength))},
                                          e.nExamID);
            if (!current && (g_nCurrExamID == 0 || e.nExamID == g_nCurrExamID))
                current = row;
        }
    }
    const int rows = tab->m_examListView->topLevelItemCount();
    if (!current && rows > 0)
        current = tab->m_examListView->topLevelItem(g_nCurrExamID == 0 ? 0 : rows - 1);
    g_nCurrExamID = RowId(current);
    MakeCurrentRow(tab->m_examListView, current);
    tab->FitExamColumns();
    m_bFilling = false;
    EnableExamCommands(tab, current != nullptr && m_pCurrExamDB->SetCurrent(g_nCurrExamID));
    if (current)
        m_pCurrExamDB->GetCurrent(g_currExamData);
}

void DBForm::EnableExamCommands(StoreTabPage* tab, bool on)
{
    tab->m_btnCopy->setEnabled(on);
    tab->m_btnRemoveExam->setEnabled(on && CurrentUserRestrictions().removeExam);
    tab->m_btnReview->setEnabled(on);
}

void DBForm::OnPatientSelected(StoreTabPage* tab)
{
    if (m_bFilling || tab != CurrentTab())
        return;
    const QModelIndexList selected = tab->m_patListView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    EnableExamCommands(tab, false);
    const int row = selected.first().row();
    const PatientListModel::Row& r = tab->m_patModel->At(row);
    if (r.id != m_nCurrPatientID)
        g_nCurrExamID = 0;
    m_nCurrPatientID = r.id;
    tab->m_patModel->SetCheckedRow(row);
    tab->m_detailEdits[0]->setText(r.text[0]);
    tab->m_detailEdits[1]->setText(r.text[1]);
    tab->m_detailEdits[2]->setText(r.text[2]);
    TraceLine("DBForm::m_patListView_SelectedIndexChanged   m_nCurrPatientID = " + std::to_string(r.id));
    if (!m_pCurrPatientDB->SetCurrent(r.id))
        ShowError(MakeError(ErrorModule::Window, 234, StringId::kDataBaseErrorNumber, "234"));
    else
        ShowPatientDetails(tab);
    UpdateExamList();
}

void DBForm::ShowPatientDetails(StoreTabPage* tab)
{
    PatientData& p = *m_pPatientData;
    if (!m_pCurrPatientDB->SetCurrent(m_nCurrPatientID) || !m_pCurrPatientDB->GetCurrent(p))
        return;
    tab->m_detailEdits[0]->setText(Q(p.szPatientNumber));
    tab->m_detailEdits[1]->setText(Q(p.szFirstName));
    tab->m_detailEdits[2]->setText(Q(p.szSurname));
    tab->m_detailEdits[3]->setText(PatientDetailDateText(p.bornDate));
    const auto number = [](int v) { return v > 0 && v < 1000 ? QString::number(v) : QString(); };
    tab->m_heightEdit->setText(number(p.nHeight));
    tab->m_weightEdit->setText(number(p.nWeight));
    tab->m_male->setChecked(p.nSex == 1);
    tab->m_female->setChecked(p.nSex == 2);
    if (p.nSex != 1 && p.nSex != 2) {
        tab->m_male->setAutoExclusive(false);
        tab->m_female->setAutoExclusive(false);
        tab->m_male->setChecked(false);
        tab->m_female->setChecked(false);
        tab->m_male->setAutoExclusive(true);
        tab->m_female->setAutoExclusive(true);
    }
    tab->m_addressEdits[0]->setText(tab->storeIndex() == 0 ? Q(p.szStreet)
                                                           : Q(p.szStreet) + ' ' + Q(p.szHouseNumber));
    tab->m_addressEdits[1]->setText(Q(p.szPostalCode));
    tab->m_addressEdits[2]->setText(Q(p.szCity));
}

void DBForm::ClearPatientDetails(StoreTabPage* tab)
{
    for (QLineEdit* e : tab->m_detailEdits)
        e->clear();
    for (QLineEdit* e : tab->m_addressEdits)
        e->clear();
    tab->m_heightEdit->clear();
    tab->m_weightEdit->clear();
}

void DBForm::OnExamSelected(StoreTabPage* tab)
{
    if (m_bFilling || tab != CurrentTab())
        return;
    const QList<QTreeWidgetItem*> selected = tab->m_examListView->selectedItems();
    QTreeWidgetItem* row = selected.isEmpty() ? nullptr : selected.first();
    g_nCurrExamID = RowId(row);
    m_nStoreExamId[std::size_t(m_nCurrStoreId)] = g_nCurrExamID;
    m_bFilling = true;
    if (row)
        MakeCurrentRow(tab->m_examListView, row);
    m_bFilling = false;
    if (!row || m_pCurrExamDB->GetSize() == 0) {
        EnableExamCommands(tab, false);
        return;
    }
    if (!m_pCurrExamDB->SetCurrent(g_nCurrExamID)) {
        ShowError(MakeError(ErrorModule::Window, 636, StringId::kDataBaseErrorNumber, "636"));
        return;
    }
    EnableExamCommands(tab, true);
    m_pCurrExamDB->GetCurrent(g_currExamData);
}

void DBForm::OnExamItemChanged(StoreTabPage* tab, QTreeWidgetItem* item)
{
    if (m_bFilling || !item)
        return;
    if (item->checkState(0) == Qt::Checked) {
        m_bFilling = true;
        MakeCurrentRow(tab->m_examListView, item);
        m_bFilling = false;
        OnExamSelected(tab);
    } else if (item->isSelected()) {
        item->setSelected(false);
    }
}

void DBForm::OnQuickFind(StoreTabPage* tab)
{
    std::array<QString, 4> fields;
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
        fields[i] = tab->m_findEdit[i]->text().toLower();
        any = any || !fields[i].isEmpty();
    }
    if (!any)
        return;
    const PatientListModel& model = *tab->m_patModel;
    int best = -1, bestScore = 0;
    for (int i = 0; i < model.Count(); ++i) {
        const int score = QuickFindScoreLower(fields, model.At(i).lower);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best >= 0)
        tab->SetCurrentPatientRow(best);
}

// --- Patient and examination commands --------------------------------------

void DBForm::NewPatient()
{
    PatientData record;
    PatientDataForm form(PatientDataForm::kViewNew, this);
    form.SetTextFields(&record);
    form.EnableFields();
    if (RunDialog(form) != QDialog::Accepted)
        return;
    if (!m_pCurrPatientDB->AddPatient(record))
        return;
    m_nCurrPatientID = record.nPatientID;
    g_nCurrExamID = 0;
    UpdatePatientList();
}

void DBForm::EditPatient()
{
    if (m_nCurrPatientID <= 0) {
        ShowMessage(T(StringId::kChoosePatient).toStdU16String());
        return;
    }
    PatientData record;
    if (!m_pCurrPatientDB->SetCurrent(m_nCurrPatientID) || !m_pCurrPatientDB->GetCurrent(record)) {
        ShowMessage(T(StringId::kChoosePatient).toStdU16String());
        return;
    }
    const std::u16string first(BufferText(record.szFirstName)), last(BufferText(record.szSurname));
    const ARBaseDate born = record.bornDate;
    PatientDataForm form(PatientDataForm::kViewEdit, this);
    form.SetTextFields(&record);
    form.EnableFields();
    if (RunDialog(form) != QDialog::Accepted)
        return;
    if (!m_pCurrPatientDB->UpdatePatientData(record))
        return;
    const bool identityChanged = first != BufferText(record.szFirstName) || last != BufferText(record.szSurname) ||
                                 !(born == record.bornDate);
    if (identityChanged && m_rewriteExamFiles) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_rewriteExamFiles(record, *m_pCurrExamDB, StoreFolder(m_nCurrStoreId));
        QApplication::restoreOverrideCursor();
    }
    UpdatePatientList();
}

void DBForm::DeletePatient()
{
    if (m_nCurrPatientID <= 0) {
        ShowMessage(T(StringId::kChoosePatient).toStdU16String());
        return;
    }
    PatientData record;
    if (!m_pCurrPatientDB->SetCurrent(m_nCurrPatientID) || !m_pCurrPatientDB->GetCurrent(record))
        return;
    // The question names the patient, so the user sees whom the list had selected.
    std::u16string who(BufferText(record.szSurname));
    who += u' ';
    who += BufferText(record.szFirstName);
    if (record.szPatientNumber[0] != 0)
        who += u" (" + std::u16string(BufferText(record.szPatientNumber)) + u")";
    if (!AskYesNoDefaultNo(T(StringId::kRemovePatientQuestion).toStdU16String() + u"\n\n" + who))
        return;
    int exams = 0;
    for (int i = 0; i < m_pCurrExamDB->GetSize(); ++i)
        exams += m_pCurrExamDB->At(std::size_t(i)).nPatientID == m_nCurrPatientID ? 1 : 0;
    if (exams > 0 && !AskYesNoDefaultNo(T(StringId::kDeleteAllPatientExaminations).toStdU16String()))
        return;
    m_pCurrExamDB->DelAllExams(m_nCurrPatientID);
    int32_t neighbour = -1;
    m_pCurrPatientDB->DelPatient(record, neighbour);
    m_nCurrPatientID = neighbour > 0 ? neighbour : -1;
    g_nCurrExamID = 0;
    UpdatePatientList();
    if (m_nCurrPatientID > 0 && m_pCurrPatientDB->SetCurrent(m_nCurrPatientID))
        m_pCurrPatientDB->GetCurrent(*m_pPatientData);
}

void DBForm::RemoveExamination()
{
    if (g_nCurrExamID <= 0) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return;
    }
    if (!AskYesNoDefaultNo(T(StringId::kRemoveExaminationQuestion).toStdU16String()))
        return;
    ExamData exam;
    if (!m_pCurrExamDB->SetCurrent(g_nCurrExamID) || !m_pCurrExamDB->GetCurrent(exam)) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return;
    }
    int32_t next = 0;
    m_pCurrExamDB->RemoveExam(exam, next);
    // The patient's first remaining examination becomes current.
    g_nCurrExamID = 0;
    g_currExamData = ExamData{};
    UpdateExamList();
}

void DBForm::CopyExamination()
{
    if (g_nCurrExamID <= 0) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return;
    }
    StoreListForm form(m_stores->Table(), m_nCurrStoreId, true, this);
    if (RunDialog(form) != QDialog::Accepted || form.m_nCurrStoreId < 0 || form.m_nCurrStoreId == m_nCurrStoreId)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExamData exam;
    PatientData patient;
    const bool loaded = m_pCurrExamDB->SetCurrent(g_nCurrExamID) && m_pCurrExamDB->GetCurrent(exam) &&
                        m_pCurrPatientDB->SetCurrent(m_nCurrPatientID) && m_pCurrPatientDB->GetCurrent(patient);
    if (!loaded || patient.nPatientID != exam.nPatientID) {
        ShowError(NumberedError(ErrorModule::Window, 48710));
        QApplication::restoreOverrideCursor();
        return;
    }
    const int source = m_nCurrStoreId;
    const int destination = form.m_nCurrStoreId;
    const int32_t sourceExam = exam.nExamID, sourcePatient = exam.nPatientID;
    CPatientDataBase& destPatients = m_stores->PatientDB(destination);
    CExamDataBase& destExams = m_stores->ExamDB(destination);
    const int32_t destPatient = destPatients.CopyPatient(patient);
    if (destPatient > 0) {
        exam.nPatientID = destPatient;
        // The files go in with the record; a failed copy adds nothing (the
        // database layer says why).
        const fs::path from = ToPath(StoreFolder(source));
        std::vector<CExamDataBase::FileSource> files;
        for (int kind : {kFileScp, kFileDescription, kFileLongRecording}) {
            const fs::path src = SetDBFileName(sourcePatient, sourceExam, from, kind);
            std::error_code ec;
            if (!src.empty() && fs::exists(src, ec))
                files.push_back({kind, src});
        }
        destExams.AddExamWithFiles(exam, files);
    }
    QApplication::restoreOverrideCursor();
}

// --- Review window ----------------------------------------------------------

void DBForm::ShowReviewWindow()
{
    m_form1->SetReviewMode(1);
    m_form1->SetFormStrings();
    QDir::setCurrent(m_pStrMainAppPath);
    m_form1->SetTopPanel(1);
    m_form1->showMaximized();
    hide();
    m_form1->activateWindow();
    m_form1->setFocus();
}

bool DBForm::ReviewExamination()
{
    if (g_nCurrExamID <= 0) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return false;
    }
    if (!m_pCurrExamDB->SetCurrent(g_nCurrExamID) || !m_pCurrExamDB->GetCurrent(g_currExamData)) {
        ShowError(MakeError(ErrorModule::Window, 783, StringId::kChooseExamination));
        return false;
    }
    ShowReviewWindow();
    m_form1->OpenExamFile(g_currExamData, 1, m_pPatientData.get(), m_pCurrPatientDB, m_pCurrExamDB);
    return true;
}

void DBForm::OpenLooseFile()
{
    m_form1->SetReviewMode(1);
    if (m_form1->OpenExamFileDlg(m_pCurrPatientDB, m_pCurrExamDB)) {
        m_pPatientData->nPatientID = -1;
        ShowReviewWindow();
    }
}

void DBForm::CompareExaminations()
{
    CompareForm form(m_pCurrExamDB, m_nCurrPatientID, g_nCurrExamID, this);
    if (RunDialog(form) != QDialog::Accepted)
        return;
    g_nCurrExamID = form.m_nCurrExamID;
    if (!m_pCurrExamDB->SetCurrent(form.m_nSecondExamID) || !m_pCurrExamDB->GetCurrent(g_secondExamData)) {
        ShowError(MakeError(ErrorModule::Window, 7873, StringId::kExamListError));
        return;
    }
    if (!m_pCurrExamDB->SetCurrent(g_nCurrExamID) || !m_pCurrExamDB->GetCurrent(g_currExamData))
        return;
    ShowReviewWindow();
    m_form1->CompareExamFiles(g_currExamData, g_secondExamData, m_pCurrPatientDB, m_pCurrExamDB);
}
