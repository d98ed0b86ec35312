#pragma once
// "Received examination list": the examinations the recorder has sent in
// this run, from which the user adds them to the current store. Its timer
// takes each new file temp_data/lastecgexam<N>.scp once; the background
// download loop (StartRecThread) runs on the communication thread.

#include "core/records.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class CGetExamProgress;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

struct RecExamData {
    int nId = 0;     // the file number N
    int nState = 0;  // 1 the file was read, 0 not readable
    ExamData exam;
    QString firstName, lastName;
};

class ReceivedExamList : public QWidget {
    Q_OBJECT
public:
    // What the database window does for the list.
    struct Hooks {
        std::function<int(const QString& file)> addToStore;  // 1 when added
        std::function<void(const QString& file)> openInReview;
    };
    ReceivedExamList(const QString& programFolder, Hooks hooks, QWidget* parent = nullptr);
    ~ReceivedExamList() override;

    // The communication thread's body; returns once g_nAppExit is 1.
    void StartRecThread();

    void SetStrings();
    // Takes the files received since the last tick (the 1000 ms timer).
    void OnTimer();
    // Refills the rows from the entries.
    void UpdateExamList();
    void AddToStore();
    void RemoveExam();
    void ShowHelp();

    QString FileOf(int id) const;
    const std::vector<RecExamData>& entries() const { return m_entries; }
    CGetExamProgress& progress() const { return *m_progress; }

    QTreeWidget* m_listView = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLineEdit* m_textInfo = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnRowSelected(QTreeWidgetItem* item);
    void ShowTransferNotes();

    std::filesystem::path m_folder;
    Hooks m_hooks;
    std::unique_ptr<CGetExamProgress> m_progress;
    std::vector<RecExamData> m_entries;
    int m_nUpdateExamId = 1;
    int m_nCurrentId = 0;  // 0: no entry has been current yet
    int m_nSeenFailures = 0;
    int m_nSeenPortErrors = 0;
    QString m_note;
    QTimer m_timer;
};
