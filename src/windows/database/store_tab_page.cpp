#include "windows/database/store_tab_page.h"

#include "platform/settings.h"
#include "windows/database/patient_list_model.h"
#include "platform/ui_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* MakeList(QWidget* parent, const char* name, bool movableColumns)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    list->header()->setSectionsMovable(movableColumns);
    list->header()->setStretchLastSection(false);
    return list;
}

QLineEdit* ReadOnlyField(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

QPushButton* Button(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

const QString kSettings = QStringLiteral("Settings");

// Stored widths: one number per column, comma-separated.
bool ApplyWidths(QTreeView* view, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (text.isEmpty() || parts.size() != view->header()->count())
        return false;
    QList<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int w = part.toInt(&ok);
        if (!ok || w < 8 || w > 4000)
            return false;
        widths << w;
    }
    for (int i = 0; i < widths.size(); ++i)
        view->setColumnWidth(i, widths[i]);
    return true;
}

QString WidthsText(const QHeaderView* header)
{
    QStringList parts;
    for (int i = 0; i < header->count(); ++i)
        parts << QString::number(header->sectionSize(i));
    return parts.join(QLatin1Char(','));
}

} // namespace

StoreTabPage::StoreTabPage(int storeIndex, QWidget* parent) : QWidget(parent), m_storeIndex(storeIndex)
{
    setObjectName(QStringLiteral("storeTab%1").arg(storeIndex));

    m_patListLabel = new QLabel(this);
    m_patListView = new QTreeView(this);
    m_patListView->setObjectName("patListView");
    m_patListView->setRootIsDecorated(false);
    m_patListView->setAllColumnsShowFocus(true);
    m_patListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_patListView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_patListView->setUniformRowHeights(true);
    m_patListView->header()->setSectionsMovable(true);
    m_patListView->header()->setStretchLastSection(false);
    m_patModel = new PatientListModel(this);
    m_patListView->setModel(m_patModel);
    const int patWidths[] = {68, 100, 140, 80};
    for (int i = 0; i < 4; ++i)
        m_patListView->setColumnWidth(i, patWidths[i]);

    m_examListLabel = new QLabel(this);
    m_examListView = MakeList(this, "examListView", false);
    m_examListView->setColumnCount(4);
    const int examWidths[] = {40, 120, 50, 90};
    for (int i = 0; i < 4; ++i)
        m_examListView->setColumnWidth(i, examWidths[i]);
    RememberColumns(m_patListView, QStringLiteral("patient_columns"), m_patColumnsByUser);
    RememberColumns(m_examListView, QStringLiteral("exam_columns"), m_examColumnsByUser);

    // Patient details, display only.
    m_detailsGroup = new QGroupBox(this);
    auto* details = new QGridLayout(m_detailsGroup);
    for (int i = 0; i < 4; ++i) {
        m_detailLabels[i] = new QLabel(m_detailsGroup);
        m_detailEdits[i] = ReadOnlyField(m_detailsGroup);
        details->addWidget(m_detailLabels[i], i, 0);
        details->addWidget(m_detailEdits[i], i, 1);
    }
    m_addressGroup = new QGroupBox(m_detailsGroup);
    auto* address = new QGridLayout(m_addressGroup);
    for (int i = 0; i < 3; ++i) {
        m_addressLabels[i] = new QLabel(m_addressGroup);
        m_addressEdits[i] = ReadOnlyField(m_addressGroup);
        address->addWidget(m_addressLabels[i], i, 0);
        address->addWidget(m_addressEdits[i], i, 1);
    }
    details->addWidget(m_addressGroup, 4, 0, 1, 2);
    m_heightLabel = new QLabel(m_detailsGroup);
    m_heightEdit = ReadOnlyField(m_detailsGroup);
    m_weightLabel = new QLabel(m_detailsGroup);
    m_weightEdit = ReadOnlyField(m_detailsGroup);
    details->addWidget(m_heightLabel, 5, 0);
    details->addWidget(m_heightEdit, 5, 1);
    details->addWidget(m_weightLabel, 6, 0);
    details->addWidget(m_weightEdit, 6, 1);
    m_sexLabel = new QLabel(m_detailsGroup);
    m_male = new QRadioButton(m_detailsGroup);
    m_female = new QRadioButton(m_detailsGroup);
    m_male->setEnabled(false);
    m_female->setEnabled(false);
    auto* sex = new QHBoxLayout;
    sex->addWidget(m_male);
    sex->addWidget(m_female);
    details->addWidget(m_sexLabel, 7, 0);
    details->addLayout(sex, 7, 1);

    // Quick find: only the surname is searched at start.
    m_quickFind = new QGroupBox(this);
    m_quickFind->setObjectName("quickFind");
    auto* find = new QGridLayout(m_quickFind);
    for (int i = 0; i < 4; ++i) {
        m_findCheck[i] = new QCheckBox(m_quickFind);
        m_findCheck[i]->setObjectName(QStringLiteral("findCheck%1").arg(i));
        m_findEdit[i] = new QLineEdit(m_quickFind);
        m_findEdit[i]->setObjectName(QStringLiteral("findEdit%1").arg(i));
        find->addWidget(m_findCheck[i], i, 0);
        find->addWidget(m_findEdit[i], i, 1);
        const bool on = i == kFindSurname;
        m_findCheck[i]->setChecked(on);
        m_findEdit[i]->setEnabled(on);
        connect(m_findCheck[i], &QCheckBox::toggled, this, [this, i](bool checked) { OnFindChecked(i, checked); });
    }
    m_findEdit[kFindBornDate]->setMaxLength(10);
    m_findHelp = Button(m_quickFind, "findHelp");
    m_findHelp->setText(QStringLiteral("?"));
    find->addWidget(m_findHelp, 4, 1, Qt::AlignRight);

    m_btnNewPatient = Button(this, "btnNewPatient");
    m_btnEditPatient = Button(this, "btnEditPatient");
    m_btnDeletePatient = Button(this, "btnDeletePatient");
    m_btnRemoveExam = Button(this, "btnRemoveExam");
    m_btnCopy = Button(this, "btnCopy");
    m_btnCompare = Button(this, "btnCompare");
    m_btnReceived = Button(this, "btnReceived");
    m_btnReview = Button(this, "btnReview");

    auto* patientButtons = new QHBoxLayout;
    for (QPushButton* b : {m_btnNewPatient, m_btnEditPatient, m_btnDeletePatient})
        patientButtons->addWidget(b);
    patientButtons->addStretch();
    auto* examButtons = new QHBoxLayout;
    for (QPushButton* b : {m_btnRemoveExam, m_btnCopy, m_btnCompare, m_btnReceived, m_btnReview})
        examButtons->addWidget(b);
    examButtons->addStretch();

    auto* lists = new QVBoxLayout;
    lists->addWidget(m_patListLabel);
    lists->addWidget(m_patListView, 3);
    lists->addLayout(patientButtons);
    lists->addWidget(m_examListLabel);
    lists->addWidget(m_examListView, 2);
    lists->addLayout(examButtons);

    auto* side = new QVBoxLayout;
    side->addWidget(m_detailsGroup);
    side->addWidget(m_quickFind);
    side->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(lists, 3);
    layout->addLayout(side, 1);

    SetFormStrings();
}

void StoreTabPage::OnFindChecked(int field, bool checked)
{
    m_findEdit[field]->setEnabled(checked);
    if (!checked)
        m_findEdit[field]->clear();
}

void StoreTabPage::SetFormStrings()
{
    m_patListLabel->setText(T(StringId::kPatientList));
    m_examListLabel->setText(T(StringId::kExaminationList));
    m_patModel->SetHeaders(
        {T(StringId::kNumber), T(StringId::kFirstName), T(StringId::kSurname), T(StringId::kDateOfBirth)});
    m_examListView->setHeaderLabels(
        {QStringLiteral("Id"), T(StringId::kDateTime), T(StringId::kState), T(StringId::kLength)});

    m_detailsGroup->setTitle(T(StringId::kPatientData));
    const StringId detailIds[] = {StringId::kNumber, StringId::kFirstName, StringId::kSurname, StringId::kDateOfBirth};
    for (int i = 0; i < 4; ++i)
        m_detailLabels[i]->setText(T(detailIds[i]));
    m_addressGroup->setTitle(T(StringId::kAddress));
    const StringId addressIds[] = {StringId::kStreet, StringId::kPostalCode, StringId::kCity};
    for (int i = 0; i < 3; ++i)
        m_addressLabels[i]->setText(T(addressIds[i]));
    m_heightLabel->setText(T(StringId::kHeight));
    m_weightLabel->setText(T(StringId::kWeight));
    m_sexLabel->setText(T(StringId::kSex));
    m_male->setText(T(StringId::kMale));
    m_female->setText(T(StringId::kFemale));

    m_quickFind->setTitle(T(StringId::kQuickFind));
    const StringId findIds[] = {StringId::kNumber, StringId::kFirstName, StringId::kSurname, StringId::kDateOfBirth};
    for (int i = 0; i < 4; ++i)
        m_findCheck[i]->setText(T(findIds[i]));

    m_btnNewPatient->setText(T(StringId::kNewPatient));
    m_btnEditPatient->setText(T(StringId::kEditPatient));
    m_btnDeletePatient->setText(T(StringId::kDeletePatient));
    m_btnRemoveExam->setText(T(StringId::kRemoveExamination));
    m_btnCopy->setText(T(StringId::kCopy));
    m_btnCompare->setText(T(StringId::kExaminationComparison));
    m_btnReceived->setText(T(StringId::kReceivedExaminationList));
    m_btnReview->setText(T(StringId::kExaminationReview));
    FitPatientColumns();
    FitExamColumns();
}

void StoreTabPage::RememberColumns(QTreeView* view, const QString& key, bool& byUser)
{
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    byUser = ApplyWidths(view, ReadSettingText(kSettings, key));
    connect(view->header(), &QHeaderView::sectionResized, this, [this, view, key, &byUser](int, int, int) {
        if (m_fittingColumns)
            return;
        byUser = true;
        SaveSettingText(kSettings, key, WidthsText(view->header()));
    });
}

void StoreTabPage::FitColumns(QTreeView* view, bool byUser)
{
    if (byUser)
        return;
    m_fittingColumns = true;
    for (int i = 0; i < view->header()->count(); ++i)
        view->resizeColumnToContents(i);
    m_fittingColumns = false;
}

void StoreTabPage::FitPatientColumns() { FitColumns(m_patListView, m_patColumnsByUser); }
void StoreTabPage::FitExamColumns() { FitColumns(m_examListView, m_examColumnsByUser); }

int StoreTabPage::CurrentPatientRow() const { return m_patModel->CheckedRow(); }

void StoreTabPage::SetCurrentPatientRow(int row)
{
    m_patModel->SetCheckedRow(row);
    if (row < 0) {
        m_patListView->clearSelection();
        return;
    }
    const QModelIndex index = m_patModel->index(row, 0);
    m_patListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    m_patListView->scrollTo(index);
}
