#include "windows/database/received_exam_list.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "device/download_loop.h"
#include "formats/auxlib.h"
#include "interface/exam_files.h"
#include "windows/database/get_exam_progress.h"
#include "platform/ui_text.h"
#include "viewer/list_fit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Names in the file are 8-bit in the code page it declares, else the interface language's.
QString FieldText(const ecg_scp_data& rec, const char* text) {
    return QString::fromStdU16String(ConvertToWChar(text, rec.TextLanguage(g_nLanguage.load()))).trimmed();
}

QString DateText(const ExamData& e) {
    return QString::asprintf("%d.%02d.%02d  %02d:%02d:%02d", e.examDate.year, e.examDate.month, e.examDate.day,
                             e.examTime.hour, e.examTime.minute, e.examTime.second);
}

}  // namespace

ReceivedExamList::ReceivedExamList(const QString& programFolder, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_folder(std::filesystem::path(programFolder.toStdU16String()) / "temp_data"),
      m_hooks(std::move(hooks)),
      m_progress(std::make_unique<CGetExamProgress>(m_folder)) {
    setObjectName("ReceivedExamList");
    resize(661, 453);
    auto* heading = new QLabel(this);
    heading->setObjectName("heading");
    m_listView = new QTreeWidget(this);
    m_listView->setObjectName("receivedList");
    m_listView->setRootIsDecorated(false);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setStyleSheet(GridLinesStyle(QStringLiteral("#d0d0d0")));
    m_listView->setColumnCount(6);
    const int widths[] = {40, 100, 90, 90, 50, 90};
    for (int c = 0; c < 6; ++c)
        m_listView->setColumnWidth(c, widths[c]);
    m_btnAdd = new QPushButton(this);
    m_btnAdd->setObjectName("btnAdd");
    m_btnRemove = new QPushButton(this);
    m_btnRemove->setObjectName("btnRemove");
    m_btnHelp = new QPushButton(this);
    m_btnClose = new QPushButton(this);
    m_btnClose->setObjectName("btnClose");
    m_btnAdd->setEnabled(false);
    m_btnRemove->setEnabled(false);
    auto* info = new QLabel(QStringLiteral("System information:"), this);
    m_textInfo = new QLineEdit(this);
    m_textInfo->setObjectName("textInfo");
    m_textInfo->setReadOnly(true);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_btnAdd, m_btnRemove, m_btnHelp})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    auto* box = new QVBoxLayout(this);
    box->addWidget(heading);
    box->addWidget(m_listView, 1);
    box->addLayout(buttons);
    box->addWidget(info);
    box->addWidget(m_textInfo);

    connect(m_btnAdd, &QPushButton::clicked, this, &ReceivedExamList::AddToStore);
    connect(m_btnRemove, &QPushButton::clicked, this, &ReceivedExamList::RemoveExam);
    connect(m_btnHelp, &QPushButton::clicked, this, &ReceivedExamList::ShowHelp);
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_listView, &QTreeWidget::itemClicked, this, &ReceivedExamList::OnRowSelected);
    connect(m_listView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item || !m_hooks.openInReview)
            return;
        OnRowSelected(item);
        hide();
        m_hooks.openInReview(FileOf(item->text(0).toInt()));
    });
    SetStrings();
    connect(&m_timer, &QTimer::timeout, this, &ReceivedExamList::OnTimer);
    m_timer.start(1000);
}

ReceivedExamList::~ReceivedExamList() = default;

void ReceivedExamList::StartRecThread() {
    RunReceiveLoop(m_folder, [this] { return m_progress->StartProgressTimer(); });
}

void ReceivedExamList::SetStrings() {
    setWindowTitle(T(StringId::kReceivedExaminationList));
    findChild<QLabel*>("heading")->setText(T(StringId::kReceivedExaminationList));
    m_listView->setHeaderLabels({QStringLiteral("Id"), T(StringId::kDateTime), T(StringId::kFirstName),
                                 T(StringId::kSurname), T(StringId::kState), T(StringId::kLength)});
    m_btnAdd->setText(T(StringId::kAddExaminationCurrentStore));
    m_btnRemove->setText(T(StringId::kRemoveExamination));
    m_btnHelp->setText(T(StringId::kHelp));
    m_btnClose->setText(T(StringId::kClose));
}

QString ReceivedExamList::FileOf(int id) const {
    return QString::fromStdU16String(EcgReceiver::ExamFile(m_folder, id).u16string());
}

void ReceivedExamList::OnTimer() {
    const int next = g_nCurrRecExamId.load();
    bool first = true;
    for (int id = m_nUpdateExamId; id < next; ++id) {
        RecExamData entry;
        entry.nId = id;
        ExamFile file;
        entry.nState = file.ReadScp(EcgReceiver::ExamFile(m_folder, id), entry.exam) == 1 ? 1 : 0;
        if (entry.nState == 1) {
            const ecg_scp_data& rec = file.Record();
            entry.firstName = FieldText(rec, rec.szFirstName);
            entry.lastName = FieldText(rec, rec.szLastName);
        }
        m_entries.push_back(entry);
        if (first)
            m_nCurrentId = id;
        first = false;
        show();
        raise();
        TraceLine("newExamId = " + std::to_string(id));
    }
    const bool arrived = next > m_nUpdateExamId;
    m_nUpdateExamId = std::max(m_nUpdateExamId, next);
    ShowTransferNotes();
    // Rows are rebuilt only when an examination arrived: a rebuild selects
    // the first row again, which would undo the row the user has just chosen.
    if (!arrived)
        return;
    UpdateExamList();
    // A new examination: Enter or Space adds it at once.
    m_btnAdd->setFocus();
}

void ReceivedExamList::ShowTransferNotes() {
    // A failed transfer or a port that cannot be opened stays noted until the
    // next examination arrives.
    if (m_progress->failedTransfers() != m_nSeenFailures) {
        // The user has just sent from the recorder: the failure is shown.
        m_nSeenFailures = m_progress->failedTransfers();
        m_note = T(StringId::kLastTransferRecorderFailed);
        show();
        raise();
    }
    if (m_progress->portErrors() != m_nSeenPortErrors) {
        m_nSeenPortErrors = m_progress->portErrors();
        m_note = T(StringId::kOpenComErrorDeviceConnected) + QStringLiteral(" (") + m_progress->lastPortError() +
                 QStringLiteral(")");
        m_note.replace('\n', ' ');
    }
    if (g_nGetExamState.load() >= kExamStateDone)
        m_note.clear();
    m_textInfo->setText(m_note.isEmpty() ? QStringLiteral(" ") : m_note);
}

void ReceivedExamList::UpdateExamList() {
    m_listView->clear();
    QTreeWidgetItem* current = nullptr;
    for (const RecExamData& e : m_entries) {
        auto* item = new QTreeWidgetItem(m_listView);
        item->setText(0, QString::number(e.nId));
        item->setText(1, e.nState == 1 ? DateText(e.exam) : QString());
        item->setText(2, e.firstName);
        item->setText(3, e.lastName);
        item->setText(4, e.nState == 1 ? QStringLiteral("ok") : QStringLiteral("error"));
        item->setText(5, e.nState == 1 ? QString::number(e.exam.nExamLength / 1000) : QString());
        item->setData(0, Qt::UserRole, e.nId);
        item->setCheckState(0, Qt::Unchecked);
        if (!current)
            current = item;
    }
    WidenColumnsToContents(m_listView);
    if (current) {
        m_btnAdd->setEnabled(true);
        m_btnRemove->setEnabled(true);
        OnRowSelected(current);
    }
}

void ReceivedExamList::OnRowSelected(QTreeWidgetItem* item) {
    if (!item)
        return;
    for (int i = 0; i < m_listView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_listView->topLevelItem(i);
        row->setCheckState(0, row == item ? Qt::Checked : Qt::Unchecked);
        row->setSelected(row == item);
    }
    m_listView->setCurrentItem(item);
    m_listView->scrollToItem(item);
    m_nCurrentId = item->data(0, Qt::UserRole).toInt();
}

void ReceivedExamList::AddToStore() {
    if (m_nCurrentId == 0)
        return;
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const RecExamData& e) { return e.nId == m_nCurrentId; });
    if (at == m_entries.end()) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return;
    }
    hide();
    const int id = at->nId;
    if (m_hooks.addToStore && m_hooks.addToStore(FileOf(id)) == 1)
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const RecExamData& e) { return e.nId == id; }),
                        m_entries.end());
    UpdateExamList();
}

void ReceivedExamList::RemoveExam() {
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const RecExamData& e) { return e.nId == m_nCurrentId; });
    if (m_nCurrentId == 0 || at == m_entries.end())
        return;
    if (AskYesNoDefaultNo(T(StringId::kRemoveExaminationQuestion).toStdU16String()))
        m_entries.erase(at);
    UpdateExamList();
}

void ReceivedExamList::ShowHelp() {
    ShowMessage((T(StringId::kSendExaminationComputer) + "\n" + T(StringId::kTroubleMakeSure) + "\n\n" +
                 T(StringId::kTroubleRestartUnit) + "\n" + T(StringId::kAlwaysUseSameUsb))
                    .toStdU16String());
}

void ReceivedExamList::closeEvent(QCloseEvent* event) {
    if (g_nAppExit.load() == 1) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}
