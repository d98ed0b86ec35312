#pragma once
// The database window: the program's main window. It lives as long as the
// program and owns what lives that long (store table, store tabs, splash,
// communication thread).

#include "core/records.h"
#include "formats/auxlib.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class ReviewWindow;
class CExamDataBase;
class CPatientDataBase;
class CStoreSet;
class ExamFile;
class ComSettingsForm;
class QAction;
class QActionGroup;
class QTreeWidgetItem;
class QMenu;
class QTabWidget;
class QThread;
class ReceivedExamList;
class SanviraForm;
class SplashForm;
class StoreTabPage;

struct DBFormOptions {
    // The program folder; empty means the folder of the executable.
    QString programFolder;
};

class DBForm : public QMainWindow {
    Q_OBJECT
public:
    explicit DBForm(const DBFormOptions& options = {}, QWidget* parent = nullptr);
    ~DBForm() override;

    // Chooses the string table of g_nLanguage and captions the whole window.
    void SetFormStrings();
    // The steps after the window has closed: release the socket layer and wait
    // for the device link to fall idle within fixed bounds.
    void DBForm_FormClosed();

    // The background loop of the received-examination list, run by the
    // communication thread until g_nAppExit is 1. Empty until the device link
    // exists; then the thread only waits out its start delay.
    using ReceivedExamLoop = std::function<void()>;
    static void CommunicationThread(const ReceivedExamLoop& loop);

    QString programFolder() const { return m_pStrMainAppPath; }
    QString mainStoreFolder() const { return m_strDefaultMainStore; }
    const StoreTable& storeTable() const { return m_pDBPathVector; }
    int currentStore() const { return m_nCurrStoreId; }
    int storeTabCount() const { return m_nCountStoreTab; }
    SplashForm* splash() const { return m_splashForm.get(); }
    StoreTabPage* storeTab(int index) const;
    QTabWidget* tabs() const { return m_storeTabs; }
    QThread* communicationThread() const { return m_communicationThread; }
    CStoreSet& stores() const { return *m_stores; }
    int32_t currentPatientId() const { return m_nCurrPatientID; }
    // The databases of the store whose tab is shown.
    CPatientDataBase& currentPatientDB() const;
    CExamDataBase& currentExamDB() const;

    // Refill the lists of the current store (also used by other windows).
    void UpdatePatientList();
    void UpdateExamList();
    // Makes a store current by number and selects its tab.
    void SetCurrentStoreDB(int store);

    // Commands of the buttons and menus, callable from tests.
    void NewPatient();
    void EditPatient();
    void DeletePatient();
    void RemoveExamination();
    void CopyExamination();
    void AddNewStoreFolder(bool existing);
    void RemoveStore();
    void ChangeStoreName();
    void ShowStoreList();

    // The hospital system's patient from "Patient.xml": found or added in the
    // current store, made current and handed to the interface; on a refused
    // file the interface is off for this run.
    void ImportXmlPatient();
    // The configuration window of a flavour (1 Sanvira, 2 Halden).
    void ShowSanviraForm(int nInterfaceType);
    SanviraForm* sanviraForm() const { return m_sanviraForm.get(); }

    // Hands the screen to the review window.
    void ShowReviewWindow();
    // "Examination Review": the current examination in the review window;
    // false when there was none to show.
    bool ReviewExamination();
    // "Open": a loose examination file in the review window.
    void OpenLooseFile();
    // "Examination comparison": two examinations of the patient overlaid.
    void CompareExaminations();
    ReviewWindow* reviewWindow() const { return m_form1.get(); }

    // "Received examination list": refreshes the window and shows it.
    void ShowReceivedExamList();
    // "Communication settings": the port dialog.
    void ShowCommunicationSettings();
    // "Show communication window": the review window in online mode for the current patient.
    void ShowCommunicationWindow();
    // A received examination file in the review window, outside any store.
    void OpenReceivedExam(const QString& file);
    ReceivedExamList* receivedExamList() const { return m_receivedList.get(); }
    ComSettingsForm* comSettingsForm() const { return m_comSettingsForm.get(); }

    // Import of an examination file (1 SCP-ECG, 0 HES) through a file dialog.
    int ScpHesFileImport(int nScp);
    // Registers an examination file under a chosen or new patient of the
    // current store; 1 when imported.
    int AddExamToDataBase(int nScpFormat, const QString& strFileName);
    // Export of the current examination with (1) or without (0) its analysis.
    int ExportScpExam(int nAna);

    // Rewrites the signal files of a patient's examinations after a change
    // of name or birth date; installed by the code that reads and writes
    // examination files. Gives the number of files rewritten.
    using ExamFileRewriter = std::function<int(const PatientData& patient, CExamDataBase& exams,
                                               const QString& storeFolder)>;
    void SetExamFileRewriter(ExamFileRewriter rewriter) { m_rewriteExamFiles = std::move(rewriter); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildStoreContextMenu();
    void DBForm_Shown();
    bool DBForm_FormClosing();
    void OpenStores();
    void OnLanguage();
    void OnBackground(int background);
    void StartCommunicationThread();
    void StopCommunicationThread();

    // Store tabs and lists.
    StoreTabPage* CurrentTab() const;
    StoreTabPage* CreateStoreTab(int store, const QString& caption, bool select);
    void ConnectTab(StoreTabPage* tab);
    void OnTabChanged(int index);
    void OnPatientSelected(StoreTabPage* tab);
    void OnExamSelected(StoreTabPage* tab);
    void OnExamItemChanged(StoreTabPage* tab, QTreeWidgetItem* item);
    void OnQuickFind(StoreTabPage* tab);
    void ShowPatientDetails(StoreTabPage* tab);
    void ClearPatientDetails(StoreTabPage* tab);
    void EnableExamCommands(StoreTabPage* tab, bool on);
    void RefreshStoreTabs();
    QString StoreFolder(int store) const;

    // Import steps (db_form_import_choice.cpp). Whether an examination that
    // is in the store already is to be added again; the patient it goes to
    // (0: a new one made from `imported`, which the user may have filled in);
    // the hospital's patient when it belongs to the current store, else 0.
    bool ConfirmImportOfCopy(const ExamData& exam, const ExamFile& file, const QString& source, bool isScp);
    bool ChooseImportPatient(PatientData& imported, int32_t& chosen);
    int32_t HospitalPatientInStore() const;

    QString m_pStrMainAppPath;
    QString m_strDefaultMainStore;
    StoreTable m_pDBPathVector;
    int m_nCountStoreTab = 0;
    int m_nCurrStoreId = 0;
    int32_t m_nCurrPatientID = 0;
    int m_nDBOpenError = 0;
    int m_nHospitalMode = 0;
    int m_nReminders = 0;
    bool m_bShown = false;
    bool m_bClosing = false;
    std::unique_ptr<PatientData> m_pPatientData;
    std::unique_ptr<CStoreSet> m_stores;
    std::unique_ptr<ReviewWindow> m_form1;
    std::unique_ptr<SanviraForm> m_sanviraForm;
    CPatientDataBase* m_pCurrPatientDB = nullptr;
    CExamDataBase* m_pCurrExamDB = nullptr;
    std::array<int32_t, kStoreCount> m_nStoreExamId{};
    bool m_bFilling = false;
    ExamFileRewriter m_rewriteExamFiles;
    std::unique_ptr<SplashForm> m_splashForm;
    ReceivedExamLoop m_receivedExamLoop;
    std::unique_ptr<ComSettingsForm> m_comSettingsForm;
    std::unique_ptr<ReceivedExamList> m_receivedList;
    QThread* m_communicationThread = nullptr;

    QTabWidget* m_storeTabs = nullptr;
    StoreTabPage* m_mainTab = nullptr;
    QWidget* m_addStoreTab = nullptr;
    QMenu* m_storeMenu = nullptr;

    // Menus and their items, named after their captions.
    QMenu* m_menuExam = nullptr;
    QMenu* m_menuImport = nullptr;
    QMenu* m_menuExport = nullptr;
    QMenu* m_menuData = nullptr;
    QMenu* m_menuPrinting = nullptr;
    QMenu* m_menuSettings = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuHelp = nullptr;
    QAction* m_actReceived = nullptr;
    QAction* m_actReview = nullptr;
    QAction* m_actShowComm = nullptr;
    QAction* m_actOpen = nullptr;
    QAction* m_actImportScp = nullptr;
    QAction* m_actImportHes = nullptr;
    QAction* m_actExportScp = nullptr;
    QAction* m_actExportScpNoAna = nullptr;
    QAction* m_actEnd = nullptr;
    QAction* m_actNewPatient = nullptr;
    QAction* m_actPatientData = nullptr;
    QAction* m_actDeletePatient = nullptr;
    QAction* m_actAnalysis = nullptr;
    QAction* m_actUserData = nullptr;
    QAction* m_actPrintConfig1 = nullptr;
    QAction* m_actPrintConfig2 = nullptr;
    QAction* m_actLanguage = nullptr;
    QAction* m_actYellow = nullptr;
    QAction* m_actBlue = nullptr;
    QAction* m_actPink = nullptr;
    QAction* m_actStoreList = nullptr;
    QAction* m_actCommSettings = nullptr;
    QAction* m_actUserAccounts = nullptr;
    QAction* m_actSanvira = nullptr;
    QAction* m_actHalden = nullptr;
    QAction* m_actInformation = nullptr;
    QAction* m_actAddNewStore = nullptr;
    QAction* m_actAddExistingStore = nullptr;
    QAction* m_actDisconnectStore = nullptr;
    QAction* m_actChangeStoreName = nullptr;
    QActionGroup* m_backgroundGroup = nullptr;
};

// Waits on the user-interface thread while painting and timers go on; user
// input waits until afterwards.
void WaitMs(int milliseconds);
// The same until done() holds (at most `milliseconds`); ends as soon as a
// shared flag it watches changes. True when done() held.
bool WaitUntil(const std::function<bool()>& done, int milliseconds);
