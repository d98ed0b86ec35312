#include "viewer/compare_form.h"

#include "core/text.h"
#include "database/exam_db.h"
#include "formats/auxlib.h"
#include "platform/ui_text.h"
#include "strings/string_table.h"
#include "viewer/list_fit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Text(StringId id) { return UiText(id); }

constexpr int kIdRole = Qt::UserRole + 1;

} // namespace

CompareForm::CompareForm(CExamDataBase* examBase, int32_t patientId, int32_t currentExamId, QWidget* parent)
    : QDialog(parent), m_pExamBase(examBase), m_nPatientID(patientId), m_nCurrExamID(currentExamId)
{
    setWindowTitle(Text(StringId::kExaminationComparison));
    m_labelInfo = new QLabel(Text(StringId::kSelectTwoExaminationsComparison), this);
    m_labelFirst = new QLabel(this);
    m_labelSecond = new QLabel(this);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels(
        {QStringLiteral("Id"), Text(StringId::kDateTime), Text(StringId::kState), Text(StringId::kLength)});
    m_list->setColumnWidth(0, 40);
    m_list->setColumnWidth(1, 120);
    m_list->setColumnWidth(2, 50);
    m_list->setColumnWidth(3, 90);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAlternatingRowColors(false);
    m_list->setStyleSheet(GridLinesStyle(QStringLiteral("#d9d9d9")));
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_cancel = new QPushButton(Text(StringId::kCancel), this);
    m_ok->setDefault(true);
    m_ok->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_labelInfo);
    layout->addWidget(m_labelFirst);
    layout->addWidget(m_labelSecond);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(360, 320);

    m_bFilling = true;
    UpdateExamList(m_list, m_currentRow, m_pExamBase, m_nPatientID, m_nCurrExamID);
    m_bFilling = false;
    WidenColumnsToContents(m_list);
    CountChecked();

    connect(m_list, &QTreeWidget::itemChanged, this, &CompareForm::OnItemChanged);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CompareForm::OnRowSelected);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int32_t CompareForm::RowExamId(const QTreeWidgetItem* row) { return row ? row->data(0, kIdRole).toInt() : 0; }

void CompareForm::UpdateExamList(QTreeWidget* list, QTreeWidgetItem*& currentRow, CExamDataBase* examBase,
                                 int32_t patientId, int32_t& currentExamId)
{
    list->clear();
    currentRow = nullptr;
    if (examBase == nullptr) {
        currentExamId = 0;
        return;
    }
    int rowNo = 0;
    QTreeWidgetItem* last = nullptr;
    // Read in file order without moving the cursor the database window relies on.
    for (int i = 0; i < examBase->GetSize(); ++i) {
        const ExamData& exam = examBase->At(std::size_t(i));
        if (exam.nPatientID != patientId)
            continue;
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::number(++rowNo));
        row->setText(1, QString::asprintf("%04d.%02d.%02d  %02d:%02d:%02d", int(exam.examDate.year),
                                          int(exam.examDate.month), int(exam.examDate.day), int(exam.examTime.hour),
                                          int(exam.examTime.minute), int(exam.examTime.second)));
        row->setText(2, QStringLiteral("ok"));
        row->setText(3, exam.nExamLength < 0 ? QStringLiteral(" ")
                                             : QString::fromStdU16String(CreateTimeLenStr(exam.nExamLength)));
        row->setData(0, kIdRole, exam.nExamID);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        if (currentRow == nullptr && (exam.nExamID == currentExamId || currentExamId == 0)) {
            currentRow = row;
            currentExamId = exam.nExamID;
        }
        last = row;
    }
    if (last == nullptr) {
        currentExamId = 0;
        return;
    }
    if (currentRow == nullptr) {
        currentRow = last;
        currentExamId = RowExamId(last);
    }
    currentRow->setCheckState(0, Qt::Checked);
    currentRow->setSelected(true);
    list->setCurrentItem(currentRow);
    list->scrollToItem(currentRow);
}

void CompareForm::CountChecked()
{
    m_nCountChecked = 0;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked)
            continue;
        ++m_nCountChecked;
        if (RowExamId(row) != m_nCurrExamID)
            m_nSecondExamID = RowExamId(row);
    }
    m_ok->setEnabled(m_nCountChecked == 2);
    ShowPair();
}

// The two examinations the comparison will lay over each other, by date.
void CompareForm::ShowPair()
{
    const auto describe = [this](int32_t id) {
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (const QTreeWidgetItem* row = m_list->topLevelItem(i); RowExamId(row) == id && id != 0)
                return row->text(1);
        return QString();
    };
    m_labelFirst->setText(Text(StringId::kFirstExamination) + QStringLiteral("  ") + describe(m_nCurrExamID));
    const bool second = m_nCountChecked == 2 && m_nSecondExamID != m_nCurrExamID;
    m_labelSecond->setText(Text(StringId::kSecondExamination) + QStringLiteral("  ") +
                           (second ? describe(m_nSecondExamID) : QString()));
}

void CompareForm::OnItemChanged(QTreeWidgetItem*, int column)
{
    if (m_bFilling || column != 0)
        return;
    CountChecked();
}

void CompareForm::OnRowSelected()
{
    if (m_bFilling)
        return;
    QTreeWidgetItem* row = m_list->currentItem();
    if (row == nullptr || !row->isSelected())
        return;
    m_bFilling = true;
    if (m_currentRow != nullptr && m_currentRow != row) {
        m_currentRow->setSelected(false);
        m_currentRow->setCheckState(0, Qt::Unchecked);
    }
    m_currentRow = row;
    m_nCurrExamID = RowExamId(row);
    row->setCheckState(0, Qt::Checked);
    m_bFilling = false;
    CountChecked();
}
