#include "windows/database/db_form.h"

#include "accounts/installation_config.h"
#include "accounts/login.h"
#include "core/atomic_file.h"
#include "core/flag_wait.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/stores.h"
#include "interface/exam_files.h"
#include "platform/dialogs.h"
#include "platform/qt_translations.h"
#include "platform/settings.h"
#include "platform/socket_layer.h"
#include "viewer/review_window.h"
#include "viewer/sanvira_form.h"
#include "windows/database/about_form.h"
#include "windows/database/born_date_form.h"
#include "windows/database/com_settings_form.h"
#include "windows/database/exam_desc_form.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/help_form.h"
#include "windows/database/language_form.h"
#include "windows/database/login_settings.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/received_exam_list.h"
#include "windows/database/user_address_form.h"
#include "windows/database/user_login_form.h"
#include "windows/database/user_restrictions.h"
#include "windows/database/splash_form.h"
#include "windows/database/store_tab_page.h"
#include "platform/ui_text.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>

#include <chrono>
#include <functional>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <thread>

namespace {

// Caption of the tab that stands for adding a store.
const QString kAddStoreCaption = QStringLiteral("        ...       ");

QAction* AddItem(QMenu* menu, const char* name, bool enabled = false)
{
    QAction* a = menu->addAction(QString());
    a->setObjectName(name);
    a->setEnabled(enabled);
    return a;
}

} // namespace

void WaitMs(int milliseconds) { WaitPaintingMs(milliseconds); }

bool WaitUntil(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // Short slices, so that painting goes on while the flags are awaited.
        const auto slice = std::min<qint64>(10, std::max<qint64>(0, deadline.remainingTime()));
        if (WaitForSharedFlags(done, std::chrono::milliseconds(slice)))
            return true;
    }
}

DBForm::DBForm(const DBFormOptions& options, QWidget* parent) : QMainWindow(parent)
{
    setObjectName("DBForm");
    // 1. Controls: one tab per store plus the tab that adds a store.
    m_storeTabs = new QTabWidget(this);
    m_storeTabs->setObjectName("storeTabs");
    m_mainTab = new StoreTabPage(0, m_storeTabs);
    m_storeTabs->addTab(m_mainTab, QString());
    ConnectTab(m_mainTab);
    m_addStoreTab = new QWidget(m_storeTabs);
    m_addStoreTab->setObjectName("addStoreTab");
    m_storeTabs->addTab(m_addStoreTab, kAddStoreCaption);
    setCentralWidget(m_storeTabs);
    BuildMenus();
    // Without a window manager (a kiosk X session) maximising does nothing, so
    // the window also takes the whole screen itself.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);

    // 2. Scratch patient.
    m_pPatientData = std::make_unique<PatientData>();
    m_rewriteExamFiles = [](const PatientData& patient, CExamDataBase& exams, const QString& folder) {
        return RewritePatientExamFiles(patient, exams, folder.toStdU16String(), g_nLanguage.load());
    };

    // 3. Everything relative is found beside the program file.
    m_pStrMainAppPath = options.programFolder.isEmpty() ? ProgramFolder() : QDir(options.programFolder).absolutePath();
    QDir::setCurrent(m_pStrMainAppPath);

    // 4-7. Language, the administrator password and the login setting.
    g_nLanguage = ReadUserSettings(kSetLanguage);
    LoadAdminPasswd(m_pStrMainAppPath.toStdString());
    g_nLogins = ReadUserSettings(kSetLogins);
    m_nDBOpenError = 0;

    // 8-9. Hospital-interface items, then every caption.
    m_actSanvira = AddItem(m_menuSettings, "actSanvira");
    m_actHalden = AddItem(m_menuSettings, "actHalden");
    SetFormStrings();

    // 10. Program folder and the default folder of the main store.
    m_strDefaultMainStore = QDir(m_pStrMainAppPath).filePath(QStringLiteral("DataBase"));
    std::error_code mainStoreError;
    CreateDataFolder(m_strDefaultMainStore.toStdString(), mainStoreError);

    // 12. Hospital-system interface: its mode, and its window when it is on.
    SanviraForm::m_nExitOn = 0;
    m_nHospitalMode = ReadUserSettings(kSetHospitalMode);
    if (m_nHospitalMode != kHospitalSanvira && m_nHospitalMode != kHospitalHalden)
        m_nHospitalMode = kHospitalOff;
    SanviraForm::m_nInterfaceOn = m_nHospitalMode;
    if (m_nHospitalMode != kHospitalOff) {
        m_sanviraForm = std::make_unique<SanviraForm>(m_pStrMainAppPath, m_nHospitalMode, this);
        m_sanviraForm->ReadSanviraSettings();
    }
    m_actSanvira->setEnabled(m_nHospitalMode != kHospitalHalden);
    m_actHalden->setEnabled(m_nHospitalMode != kHospitalSanvira);
    connect(m_actSanvira, &QAction::triggered, this, [this] { ShowSanviraForm(kHospitalSanvira); });
    connect(m_actHalden, &QAction::triggered, this, [this] { ShowSanviraForm(kHospitalHalden); });

    // 13. Splash.
    m_splashForm = std::make_unique<SplashForm>(g_nLanguage.load(), m_pStrMainAppPath);
    m_splashForm->show();

    // 15-21. Store table, the databases of every store and the start store.
    BuildStoreContextMenu();
    OpenStores();
    connect(m_storeTabs, &QTabWidget::currentChanged, this, &DBForm::OnTabChanged);

    // 22. The review window: made once, hidden, shown and hidden again.
    m_form1 = std::make_unique<ReviewWindow>();
    m_form1->SetProgramFolder(m_pStrMainAppPath);
    m_form1->SetParentForm(this);
    m_form1->SetSanviraForm(m_sanviraForm.get());
    ReviewWindowHooks hooks;
    hooks.patientData = [this](PatientData& patient, int view) {
        PatientDataForm form(view, m_form1.get());
        form.SetTextFields(&patient);
        if (view != PatientDataForm::kViewCompact)
            form.EnableFields();
        return RunDialog(form) == QDialog::Accepted;
    };
    hooks.description = [this](ExamDescription& description) {
        ExamDescForm form(
            description, [this](const ExamDescription& d) { m_form1->PrintExamDescription(d); }, m_form1.get());
        return RunDialog(form) == QDialog::Accepted;
    };
    hooks.birthDate = [this](ARBaseDate& date) {
        BornDateForm form(date.year, date.month, date.day, m_form1.get());
        if (RunDialog(form) != QDialog::Accepted)
            return false;
        // The window gives -1 for a part left empty.
        date.year = form.year();
        date.month = int8_t(std::max(0, form.month()));
        date.day = int8_t(std::max(0, form.day()));
        return true;
    };
    hooks.information = [this] {
        AboutForm form(m_form1.get());
        RunDialog(form);
    };
    m_form1->SetHooks(std::move(hooks));
    connect(m_form1.get(), &ReviewWindow::parentShown, this, [this](bool updatePatients) {
        if (updatePatients)
            UpdatePatientList();
        else
            UpdateExamList();
    });

    // 23. Lists and folders.
    m_nCurrPatientID = 0;
    g_nCurrExamID = 0;
    QDir(m_pStrMainAppPath).mkpath(QStringLiteral("temp_ana"));

    // Commands whose windows are not part of this build yet stay visible but
    // disabled, so the window already shows its full shape.
    UpdatePatientList();

    // 24. The communication settings, the received-examination list with its
    // download loop, and the communication thread that runs the loop.
    m_comSettingsForm = std::make_unique<ComSettingsForm>(this);
    ReceivedExamList::Hooks received;
    received.addToStore = [this](const QString& file) { return AddExamToDataBase(1, file); };
    received.openInReview = [this](const QString& file) { OpenReceivedExam(file); };
    m_receivedList = std::make_unique<ReceivedExamList>(m_pStrMainAppPath, std::move(received));
    m_receivedExamLoop = [list = m_receivedList.get()] { list->StartRecThread(); };
    m_actReceived->setEnabled(true);
    m_actCommSettings->setEnabled(true);
    connect(m_actReceived, &QAction::triggered, this, [this] {
        if (m_nCurrPatientID == 0)
            ShowMessage(T(StringId::kChoosePatient).toStdU16String());
        else
            ShowReceivedExamList();
    });
    connect(m_actCommSettings, &QAction::triggered, this, &DBForm::ShowCommunicationSettings);
    StartCommunicationThread();
}

void DBForm::ShowReceivedExamList()
{
    m_receivedList->OnTimer();
    m_receivedList->show();
    m_receivedList->raise();
}

void DBForm::ShowCommunicationWindow()
{
    if (m_nCurrPatientID <= 0) {
        ShowMessage(T(StringId::kChoosePatient).toStdU16String());
        return;
    }
    m_form1->SetReviewMode(0);
    m_form1->SetFormStrings();
    QDir::setCurrent(m_pStrMainAppPath);
    m_form1->SetTopPanel(1);
    // Also the full screen where no window manager maximises.
    if (QScreen* screen = this->screen())
        m_form1->setGeometry(screen->availableGeometry());
    m_form1->showMaximized();
    hide();
    m_form1->activateWindow();
    m_form1->StartCommunication(m_nCurrPatientID, 1, m_pCurrPatientDB, m_pCurrExamDB);
}

void DBForm::ShowCommunicationSettings()
{
    ComSettingsForm::FindRightComPort();
    m_comSettingsForm->RefreshComTable();
    m_comSettingsForm->SetStrings();
    RunDialog(*m_comSettingsForm);
}

void DBForm::OpenReceivedExam(const QString& file)
{
    m_form1->SetReviewMode(1);
    m_form1->ClearExaminationData();
    if (m_form1->SetEcgData(std::filesystem::path(file.toStdU16String()), 1, nullptr, 1, nullptr, -1) != 1)
        return;
    m_pPatientData->nPatientID = -1;
    ShowReviewWindow();
}

DBForm::~DBForm()
{
    SetSharedFlag(g_nAppExit, 1);
    StopCommunicationThread();
    m_receivedList.reset();  // waits for a running download thread
    m_form1.reset();
}

StoreTabPage* DBForm::storeTab(int index) const
{
    return index == 0 ? m_mainTab : qobject_cast<StoreTabPage*>(m_storeTabs->widget(index));
}

void DBForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    m_menuExam = bar->addMenu(QString());
    m_actReceived = AddItem(m_menuExam, "actReceived");
    m_actReview = AddItem(m_menuExam, "actReview", true);
    connect(m_actReview, &QAction::triggered, this, &DBForm::ReviewExamination);
    m_actOpen = AddItem(m_menuExam, "actOpen", true);
    connect(m_actOpen, &QAction::triggered, this, &DBForm::OpenLooseFile);
    m_menuImport = m_menuExam->addMenu(QString());
    m_actImportScp = AddItem(m_menuImport, "actImportScp", true);
    connect(m_actImportScp, &QAction::triggered, this, [this] { ScpHesFileImport(1); });
    m_actImportHes = AddItem(m_menuImport, "actImportHes", true);
    connect(m_actImportHes, &QAction::triggered, this, [this] { ScpHesFileImport(0); });
    m_menuExport = m_menuExam->addMenu(QString());
    m_actExportScp = AddItem(m_menuExport, "actExportScp", true);
    connect(m_actExportScp, &QAction::triggered, this, [this] { ExportScpExam(1); });
    m_actExportScpNoAna = AddItem(m_menuExport, "actExportScpNoAna", true);
    connect(m_actExportScpNoAna, &QAction::triggered, this, [this] { ExportScpExam(0); });
    m_actEnd = AddItem(m_menuExam, "actEnd", true);
    connect(m_actEnd, &QAction::triggered, this, &QWidget::close);

    m_menuData = bar->addMenu(QString());
    m_actNewPatient = AddItem(m_menuData, "actNewPatient", true);
    connect(m_actNewPatient, &QAction::triggered, this, &DBForm::NewPatient);
    m_actPatientData = AddItem(m_menuData, "actPatientData", true);
    connect(m_actPatientData, &QAction::triggered, this, &DBForm::EditPatient);
    m_actDeletePatient = AddItem(m_menuData, "actDeletePatient", true);
    connect(m_actDeletePatient, &QAction::triggered, this, &DBForm::DeletePatient);
    m_actAnalysis = AddItem(m_menuData, "actAnalysis", true);
    connect(m_actAnalysis, &QAction::triggered, this, [this] {
        if (ReviewExamination())
            m_form1->AnalysisAndInterpretation();
    });
    m_actUserData = AddItem(m_menuData, "actUserData", true);
    connect(m_actUserData, &QAction::triggered, this, [this] {
        UserAddressForm form(this);
        RunDialog(form);
    });

    // Last in its menu, so the rows above keep their places.
    m_actShowComm = AddItem(m_menuData, "actShowComm", true);
    connect(m_actShowComm, &QAction::triggered, this, &DBForm::ShowCommunicationWindow);

    m_menuPrinting = bar->addMenu(QString());
    m_actPrintConfig1 = AddItem(m_menuPrinting, "actPrintConfig1", true);
    m_actPrintConfig2 = AddItem(m_menuPrinting, "actPrintConfig2", true);
    connect(m_actPrintConfig1, &QAction::triggered, this, [this] { m_form1->ShowPrintConfiguration(1); });
    connect(m_actPrintConfig2, &QAction::triggered, this, [this] { m_form1->ShowPrintConfiguration(2); });

    m_menuSettings = bar->addMenu(QString());
    m_actLanguage = AddItem(m_menuSettings, "actLanguage", true);
    connect(m_actLanguage, &QAction::triggered, this, &DBForm::OnLanguage);
    m_menuView = m_menuSettings->addMenu(QString());
    m_backgroundGroup = new QActionGroup(this);
    m_actYellow = AddItem(m_menuView, "actYellow", true);
    m_actBlue = AddItem(m_menuView, "actBlue", true);
    m_actPink = AddItem(m_menuView, "actPink", true);
    const int background = ReadUserSettings(kSetBackground);
    int index = 0;
    for (QAction* a : {m_actYellow, m_actBlue, m_actPink}) {
        a->setCheckable(true);
        a->setChecked(index == background);
        m_backgroundGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, index] { OnBackground(index); });
        ++index;
    }
    m_actStoreList = AddItem(m_menuSettings, "actStoreList", true);
    connect(m_actStoreList, &QAction::triggered, this, &DBForm::ShowStoreList);
    m_actCommSettings = AddItem(m_menuSettings, "actCommSettings");
    m_actUserAccounts = AddItem(m_menuSettings, "actUserAccounts", true);
    connect(m_actUserAccounts, &QAction::triggered, this, [this] {
        LoginSettings form(QDir(m_pStrMainAppPath).filePath(QStringLiteral("passwd.dat")).toStdString(), this);
        RunDialog(form);
    });

    m_menuHelp = bar->addMenu(QString());
    m_actInformation = AddItem(m_menuHelp, "actInformation", true);
    connect(m_actInformation, &QAction::triggered, this, [this] {
        AboutForm form(this);
        RunDialog(form);
    });
}

void DBForm::BuildStoreContextMenu()
{
    m_storeMenu = new QMenu(this);
    m_storeMenu->setObjectName("storeMenu");
    m_actAddNewStore = AddItem(m_storeMenu, "actAddNewStore", true);
    m_actAddExistingStore = AddItem(m_storeMenu, "actAddExistingStore", true);
    m_actDisconnectStore = AddItem(m_storeMenu, "actDisconnectStore", false);
    m_actChangeStoreName = AddItem(m_storeMenu, "actChangeStoreName", false);
    connect(m_actAddNewStore, &QAction::triggered, this, [this] { AddNewStoreFolder(false); });
    connect(m_actAddExistingStore, &QAction::triggered, this, [this] { AddNewStoreFolder(true); });
    connect(m_actDisconnectStore, &QAction::triggered, this, &DBForm::RemoveStore);
    connect(m_actChangeStoreName, &QAction::triggered, this, &DBForm::ChangeStoreName);
    // Every store tab offers the store commands on a right click.
    m_storeTabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_storeTabs->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_storeMenu->popup(m_storeTabs->tabBar()->mapToGlobal(at)); });
    m_actAddNewStore->setText(T(StringId::kAddNewStore));
    m_actAddExistingStore->setText(T(StringId::kAddExistingStore));
    m_actDisconnectStore->setText(T(StringId::kDisconnectCurrentStore));
    m_actChangeStoreName->setText(T(StringId::kChangeStoreName));
}

void DBForm::SetFormStrings()
{
    SelectStringTable(g_nLanguage.load());
    SelectQtTranslations(g_nLanguage.load());
    setWindowTitle(QStringLiteral("Lumbrix II "));
    if (m_pDBPathVector[0].name.empty())
        m_storeTabs->setTabText(0, T(StringId::kMainStore));

    m_menuExam->setTitle(T(StringId::kExamination));
    m_actReceived->setText(T(StringId::kReceivedExaminationList));
    m_actReview->setText(T(StringId::kExaminationReview));
    m_actShowComm->setText(T(StringId::kShowCommunicationWindow));
    m_actOpen->setText(T(StringId::kOpen));
    m_menuImport->setTitle(T(StringId::kImport));
    m_actImportScp->setText(QStringLiteral("SCP format"));
    m_actImportHes->setText(QStringLiteral("HES format"));
    m_menuExport->setTitle(QStringLiteral("Export"));
    m_actExportScp->setText(QStringLiteral("SCP format"));
    m_actExportScpNoAna->setText(T(StringId::kScpWithoutAnalysis));
    m_actEnd->setText(T(StringId::kEnd));

    m_menuData->setTitle(T(StringId::kData));
    m_actNewPatient->setText(T(StringId::kNewPatient));
    m_actPatientData->setText(T(StringId::kPatientData));
    m_actDeletePatient->setText(T(StringId::kDeletePatient));
    m_actAnalysis->setText(T(StringId::kAnalysisInterpretation));
    m_actUserData->setText(T(StringId::kUserData));

    m_menuPrinting->setTitle(T(StringId::kPrinting));
    m_actPrintConfig1->setText(T(StringId::kMainPrintingConfiguration));
    m_actPrintConfig2->setText(T(StringId::kSecondPrintingConfiguration));

    m_menuSettings->setTitle(T(StringId::kSettings));
    m_actLanguage->setText(T(StringId::kLanguage));
    m_menuView->setTitle(T(StringId::kView));
    m_actYellow->setText(T(StringId::kYellow));
    m_actBlue->setText(T(StringId::kBlue));
    m_actPink->setText(T(StringId::kPink));
    m_actStoreList->setText(T(StringId::kStoreList));
    m_actCommSettings->setText(T(StringId::kCommunicationSettings));
    m_actUserAccounts->setText(T(StringId::kUserAccounts));
    if (m_actSanvira)
        m_actSanvira->setText(T(StringId::kSanviraInterfaceConfiguration));
    if (m_actHalden)
        m_actHalden->setText(T(StringId::kHaldenInterfaceConfiguration));

    m_menuHelp->setTitle(T(StringId::kHelp));
    m_actInformation->setText(T(StringId::kInformation));

    if (m_storeMenu) {
        m_actAddNewStore->setText(T(StringId::kAddNewStore));
        m_actAddExistingStore->setText(T(StringId::kAddExistingStore));
        m_actDisconnectStore->setText(T(StringId::kDisconnectCurrentStore));
        m_actChangeStoreName->setText(T(StringId::kChangeStoreName));
    }
    for (int i = 0; i < m_storeTabs->count(); ++i)
        if (auto* page = qobject_cast<StoreTabPage*>(m_storeTabs->widget(i)))
            page->SetFormStrings();
}

void DBForm::OnLanguage()
{
    const int before = g_nLanguage.load();
    LanguageForm form(this);
    RunDialog(form);
    if (g_nLanguage.load() != before)
        SetFormStrings();
}

void DBForm::OnBackground(int background) { SaveUserSettings(kSetBackground, background); }

void DBForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Back from another window (the review window above all): the
    // examination list may have changed.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_bShown && m_stores)
        UpdateExamList();
}

void DBForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_bShown) {
        m_bShown = true;
        DBForm_Shown();
    }
}

void DBForm::DBForm_Shown()
{
    if (m_nDBOpenError) {
        ShowMessage(T(StringId::kStoreUnreachable).toStdU16String());
        for (int i = 0; i < m_nCountStoreTab; ++i)
            if (StoreTabPage* page = storeTab(i)) {
                page->m_btnNewPatient->setEnabled(false);
                page->m_btnEditPatient->setEnabled(false);
                page->m_btnReceived->setEnabled(false);
            }
        m_actNewPatient->setEnabled(false);
        m_actPatientData->setEnabled(false);
        m_actReceived->setEnabled(false);
        return;
    }
    // The splash stands in front of the window unless a login is asked for.
    if (g_nLogins.load() == 0) {
        const QRect frame = geometry();
        m_splashForm->move(frame.x() + frame.width() / 2 - m_splashForm->width() / 2,
                           frame.y() + frame.height() / 2 - m_splashForm->height() / 2);
        m_splashForm->show();
        m_splashForm->raise();
    } else {
        m_splashForm->hide();
    }
    if (m_nHospitalMode != kHospitalOff)
        ImportXmlPatient();
    WaitMs(100);
    DelOldPdfFiles(QDir(m_pStrMainAppPath).filePath(QStringLiteral("temp_ana")).toStdString());
    if (StoreTabPage* tab = CurrentTab())
        TraceLine("DBForm shown: " + std::to_string(tab->m_patModel->Count()) + " patients, " +
                  std::to_string(tab->m_examListView->topLevelItemCount()) + " examinations listed");

    // Login, then the rules of an ordinary user for the whole run.
    if (g_nLogins.load() == 1) {
        RunUserLogin(g_nLanguage.load(), m_pStrMainAppPath, this);
        const UserRestrictions rules = CurrentUserRestrictions();
        for (int i = 0; i < m_nCountStoreTab; ++i)
            if (StoreTabPage* page = storeTab(i))
                ApplyUserRestrictions(rules, *page);
        ApplyUserRestrictions(rules, m_actPrintConfig1, m_menuSettings, m_storeTabs, m_addStoreTab);
        if (m_storeTabs->indexOf(m_addStoreTab) < 0) {
            m_addStoreTab->deleteLater();
            m_addStoreTab = nullptr;
        }
    }
}

void DBForm::closeEvent(QCloseEvent* event)
{
    if (m_bClosing) {
        // A second close request while the first is still waiting.
        event->ignore();
        return;
    }
    m_bClosing = true;
    const bool close = DBForm_FormClosing();
    m_bClosing = false;
    if (close)
        event->accept();
    else
        event->ignore();
}

bool DBForm::DBForm_FormClosing()
{
    if (g_nAppExit.load() != 1 && !AskYesNo(T(StringId::kExitQuestion).toStdU16String()))
        return false;
    g_nShowOnline = 0;
    SetSharedFlag(g_nAppExit, 1);
    m_nReminders = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A transfer in progress gets the time it always had to notice the close
    // (800 ms and ten times 500 ms); the wait ends as soon as it has stopped.
    const auto idle = [] { return g_nCOMBusy.load() != 1; };
    if (!idle())
        TraceLine("Closing...");
    if (!WaitUntil(idle, 800 + 10 * 500) && !WaitUntil(idle, 1000)) {
        while (g_nCOMBusy.load() == 1 && m_nReminders < 5) {
            TraceLine("Closing...(showForm)");
            QApplication::restoreOverrideCursor();
            ShowMessage(T(StringId::kDisconnectUsbCable).toStdU16String());
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++m_nReminders;
        }
    }
    QApplication::restoreOverrideCursor();
    return true;
}

void DBForm::DBForm_FormClosed()
{
    SetSharedFlag(g_nAppExit, 1);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = StopSocketLayer();
    TraceLine(rc == 0 ? std::string("WSACleanup() pretty fine!")
                      : "WSACleanup() failed with error code " + std::to_string(rc));
    // The last transfer gets up to 12.5 s (500 ms, eleven seconds, one more)
    // to end; nothing running means no wait at all.
    const auto idle = [] { return g_nCOMBusy.load() != 1; };
    if (!idle())
        TraceLine("Closed::Beep");
    WaitUntil(idle, 500 + 11 * 1000 + 1000);
    StopCommunicationThread();
    QApplication::restoreOverrideCursor();
}

void DBForm::CommunicationThread(const ReceivedExamLoop& loop)
{
    // The recorder link starts a second after the window, unless the program
    // is closing by then (the close wakes this wait at once).
    const bool closing = WaitForSharedFlags([] { return g_nAppExit.load() == 1; }, std::chrono::milliseconds(1000));
    if (!closing && loop)
        loop();
}

void DBForm::StartCommunicationThread()
{
    ReceivedExamLoop loop = m_receivedExamLoop;
    m_communicationThread = QThread::create([loop] { CommunicationThread(loop); });
    m_communicationThread->setObjectName("CommunicationThread");
    m_communicationThread->start(QThread::HighPriority);
}

void DBForm::StopCommunicationThread()
{
    if (!m_communicationThread)
        return;
    // Every loop of the thread watches g_nAppExit, so this join is short.
    if (!m_communicationThread->wait(QDeadlineTimer(10000))) {
        // Deleting a running thread would end the process on the spot; it is
        // left to end with the process instead.
        TraceLine("CommunicationThread did not end in time");
        m_communicationThread = nullptr;
        return;
    }
    delete m_communicationThread;
    m_communicationThread = nullptr;
}
