#include "viewer_fixture.h"

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "printing/page_layout_log.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/shared_data.h"
#include "support/settings_sandbox.h"
#include "viewer/diagnostic_form.h"
#include "viewer/filter_form.h"
#include "interface/exam_files.h"
#include "viewer/review_window.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include <fstream>

namespace {

class ReviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        QLocale::setDefault(QLocale::c());
        SaveUserSettings(kSetBackground, 0);
        // These tests read single pixels of the traces: drawn without smoothing.
        SaveSettingText(QStringLiteral("Settings"), QStringLiteral("smooth_traces"), QStringLiteral("0"));
    }
    // Opens a stored examination as the database window does.
    void Open(ReviewWindow& w, const ExamData& exam)
    {
        w.SetReviewMode(1);
        w.SetFormStrings();
        w.SetTopPanel(1);
        ASSERT_EQ(w.OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    }
    QImage Grab(ReviewWindow& w) { return w.grab().toImage(); }

    SettingsSandbox settings;
    TestStore store;
};

// The trace of the examination's lead at (x, y), within a pixel.
::testing::AssertionResult TraceAt(const QImage& img, int x, int y)
{
    if (HasPixelNear(img, x, y, 1, IsTracePixel))
        return ::testing::AssertionSuccess();
    auto rows = RowsIn(img, x, y - 60, y + 60, IsTracePixel);
    std::string found;
    for (int r : rows)
        found += std::to_string(r) + " ";
    return ::testing::AssertionFailure() << "no trace at x=" << x << " y=" << y << ", black rows near: " << found;
}

} // namespace

TEST_F(ReviewWindowTest, KnownSamplesLandOnTheScaleInEveryLayout)
{
    // 1 mV from 1 s to 3 s on lead I and V1-V6.
    const ExamData exam = store.AddExam(10000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    ASSERT_EQ(w->m_nCurrXSize, 1200);
    const int H = w->m_nCurrYSize;

    struct Layout {
        int countIndex, group, leads;
        bool two;
        int rowOfI;   // row of lead I (-1: not shown)
        int rowOfV1;  // row of V1 (-1: not shown)
    };
    const Layout layouts[] = {
        {0, 0, 1, false, 0, -1},  // I
        {0, 6, 1, false, -1, 0},  // V1
        {1, 0, 3, false, 0, -1},  // I-II-III
        {1, 2, 3, false, -1, 0},  // V1-V2-V3
        {2, 0, 6, false, 0, -1},
        {2, 1, 6, false, -1, 0},
        {3, 0, 12, true, 0, 0},   // two columns: V1 on the first row of the right column
        {3, 1, 12, false, -1, 6}, // one column of twelve (1 mV on row 0 reaches under the toolbar)
    };
    for (const Layout& l : layouts) {
        w->SetLeadNumberData(l.countIndex);
        w->SetLeadNameData(l.group);
        ASSERT_EQ(w->LeadCount(), l.leads);
        EXPECT_EQ(w->m_dividingLine->isVisible(), l.two);
        const QImage img = Grab(*w);
        const int right = l.two ? w->m_nCurrXSize / 2 + 1 : 0;
        auto check = [&](int row, int left) {
            const int base = RendererBaseline(H, l.leads, l.two, row);
            const int before = TraceX(500, 0, 250, left);  // 0.5 s: at the baseline
            const int inside = TraceX(2000, 0, 250, left); // 2 s: 1 mV up = 40 px at 10 mm/mV
            const int after = TraceX(3500, 0, 250, left);
            EXPECT_TRUE(TraceAt(img, before, base)) << l.leads << " leads, group " << l.group;
            EXPECT_TRUE(TraceAt(img, inside, base - 40)) << l.leads << " leads, group " << l.group;
            EXPECT_FALSE(HasPixelNear(img, inside, base, 3, IsTracePixel));
            EXPECT_TRUE(TraceAt(img, after, base));
            // The rising edge is 1 s = 100 px = 2.5 cm right of the trace start.
            // (the connector of column 101 runs from x 130 to 131).
            EXPECT_TRUE(TraceAt(img, left + 130, base - 20) || TraceAt(img, left + 131, base - 20));
            EXPECT_FALSE(HasPixelNear(img, left + 128, base - 20, 2, IsTracePixel));
        };
        if (l.rowOfI >= 0)
            check(l.rowOfI, 0);
        if (l.rowOfV1 >= 0)
            check(l.rowOfV1, l.two ? right : 0);
    }
}

TEST_F(ReviewWindowTest, CalibrationMarkIsOneMillivoltAtEveryGain)
{
    const ExamData exam = store.AddExam(10000, {});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    const int H = w->m_nCurrYSize;
    for (int step = 0; step < 5; ++step) {
        const int gain = w->m_nCurrAmplitude;
        const int h = gain * 40 / 10;
        const int y0 = H / 2 + h / 2 + 40 - 12;
        const QImage img = Grab(*w);
        const std::vector<int> rows = RowsIn(img, 10, 0, H - 1, IsRedPixel);
        ASSERT_EQ(rows.size(), 1u) << gain;
        EXPECT_EQ(rows.front(), y0 - h) << gain;
        const std::vector<int> leg = RowsIn(img, 4, 0, H - 1, IsRedPixel);
        ASSERT_FALSE(leg.empty());
        EXPECT_EQ(leg.back() - leg.front(), h) << gain; // 10 mm/mV: 40 px = 1 cm
        w->NextAmplitude();
    }
    EXPECT_EQ(w->m_nCurrAmplitude, 10); // five steps come round
}

TEST_F(ReviewWindowTest, NavigationKeysAndLimits)
{
    // 30 s with a 1 mV marker pulse at 20 s.
    const ExamData exam = store.AddExam(30000, {{20000, 400, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    w->SetLeadNumberData(0); // one lead (I): one column
    const int L = w->ExamLength();
    const int S = w->m_nScreenLenMS;
    ASSERT_EQ(L, 30000);
    ASSERT_EQ(S, NavScreenLenMS(1220, 250, false));
    ASSERT_GT(L, S);

    struct Step {
        int key;
        int expected;
    };
    const Step steps[] = {
        {Qt::Key_Right, 1000},
        {Qt::Key_Right, 2000},
        {Qt::Key_Left, 1000},
        {Qt::Key_Left, 0},
        {Qt::Key_Left, 0},
        {Qt::Key_PageDown, NavNextPage(0, L, S)},
        {Qt::Key_PageDown, NavNextPage(NavNextPage(0, L, S), L, S)},
        {Qt::Key_PageUp, NavNextPage(0, L, S)},
        {Qt::Key_PageUp, 0},
    };
    for (const Step& s : steps) {
        QTest::keyClick(w.get(), Qt::Key(s.key));
        EXPECT_EQ(w->m_nCurrSigPos, s.expected) << "key " << s.key;
    }
    // The toolbar boxes hand the keys over as well.
    QTest::keyClick(w->comboTimeScale, Qt::Key_Right);
    EXPECT_EQ(w->m_nCurrSigPos, 1000);
    EXPECT_EQ(w->comboTimeScale->currentIndex(), kDefaultTimeScaleIndex);

    w->buttonEnd_Click();
    EXPECT_EQ(w->m_nCurrSigPos, L - S / 2);
    w->buttonNext_Click();
    EXPECT_EQ(w->m_nCurrSigPos, L - S / 2);
    w->buttonNextPage_Click();
    EXPECT_EQ(w->m_nCurrSigPos, L - S / 2);
    w->buttonBegin_Click();
    EXPECT_EQ(w->m_nCurrSigPos, 0);

    // The view really moves: the marker at 20 s is drawn where the scale says.
    w->m_nCurrSigPos = 0;
    for (int i = 0; i < 15; ++i)
        w->buttonNext_Click();
    ASSERT_EQ(w->m_nCurrSigPos, 15000);
    const QImage img = Grab(*w);
    const int base = RendererBaseline(w->m_nCurrYSize, 1, false, 0);
    EXPECT_TRUE(TraceAt(img, TraceX(20200, 15000, 250), base - 40));
    EXPECT_TRUE(TraceAt(img, TraceX(19000, 15000, 250), base));
}

TEST_F(ReviewWindowTest, ShortExaminationStaysAtTheStart)
{
    const ExamData exam = store.AddExam(4000, {});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    for (auto cmd : {&ReviewWindow::buttonEnd_Click, &ReviewWindow::buttonNext_Click, &ReviewWindow::buttonNextPage_Click}) {
        (w.get()->*cmd)();
        EXPECT_EQ(w->m_nCurrSigPos, 0);
    }
}

TEST_F(ReviewWindowTest, SpeedGainAndLeadGroupCommands)
{
    const ExamData exam = store.AddExam(20000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    w->SetLeadNumberData(0);
    const int base = RendererBaseline(w->m_nCurrYSize, 1, false, 0);

    // F9 cycle: 25 -> 50 mm/s doubles the pixels per second.
    w->NextTimeScale();
    EXPECT_EQ(w->m_nCurrSpeed, 500);
    QImage img = Grab(*w);
    EXPECT_TRUE(TraceAt(img, TraceX(2000, 0, 500), base - 40));
    EXPECT_TRUE(TraceAt(img, 30 + 200, base - 20) || TraceAt(img, 30 + 201, base - 20)); // edge at 1 s = 200 px
    EXPECT_TRUE(TraceAt(img, TraceX(3500, 0, 500), base));
    for (int i = 0; i < 5; ++i)
        w->NextTimeScale();
    EXPECT_EQ(w->m_nCurrSpeed, 250);

    // The amplitude box: 20 mm/mV doubles the height.
    w->comboAmplitude->setCurrentIndex(2);
    EXPECT_EQ(w->m_nCurrAmplitude, 20);
    img = Grab(*w);
    EXPECT_TRUE(TraceAt(img, TraceX(2000, 0, 250), base - 80));
    w->comboAmplitude->setCurrentIndex(1);

    // F7 / F8: lead counts 12 -> 1 -> 3 -> 6 -> 12, groups per count.
    w->SetLeadNumberData(3);
    const int expectedLeads[] = {1, 3, 6, 12};
    const int groups[] = {12, 4, 2, 2};
    for (int k = 0; k < 4; ++k) {
        w->NextLeadNumber();
        EXPECT_EQ(w->LeadCount(), expectedLeads[k]);
        EXPECT_EQ(w->m_nCurrSigGroup, 0);
        EXPECT_EQ(w->comboLeadNames->count(), groups[k]);
        for (int g = 1; g <= groups[k]; ++g) {
            w->NextLeadGroup();
            EXPECT_EQ(w->m_nCurrSigGroup, g % groups[k]);
        }
    }
    // One lead, group aVR: the lead group and the row names follow.
    w->SetLeadNumberData(0);
    w->comboLeadNames->setCurrentIndex(3);
    EXPECT_EQ(w->m_nCurrSigGroup, 3);
    ASSERT_NE(w->m_currSigGroup.pLeads[0], nullptr);
    EXPECT_EQ(w->m_currSigGroup.pLeads[0]->nLeadID, 62);
    EXPECT_EQ(w->m_LeadNameList[0], "aVR");
    // 12 leads: "2 columns" from the string table; switching to 3 leads hides the divider.
    w->SetLeadNumberData(3);
    EXPECT_EQ(w->comboLeadNames->itemText(0), "2 columns");
    EXPECT_TRUE(w->m_dividingLine->isVisible());
    EXPECT_EQ(w->m_nScreenLenMS, NavScreenLenMS(1220, 250, true));
    w->SetLeadNumberData(1);
    EXPECT_FALSE(w->m_dividingLine->isVisible());
}

TEST_F(ReviewWindowTest, CaliperDragShowsValuesAndRepaintsOnlyItsStrip)
{
    const ExamData exam = store.AddExam(10000, {});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    // (x 500 keeps clear of the column divider in the middle)
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(500, 400));
    QApplication::processEvents();
    QTest::mouseMove(w.get(), QPoint(500, 380));
    QTest::mouseMove(w.get(), QPoint(500, 360));
    EXPECT_EQ(w->m_bMouseDown, 1);
    // Only the union of the last five rectangles, widened by 60 px, is repainted.
    w->m_lastPaintRect = {};
    QApplication::processEvents();
    EXPECT_EQ(w->m_lastPaintRect, QRect(QPoint(440, 300), QPoint(560, 460)));
    const int k = w->m_nCurrRefreshPos;
    EXPECT_EQ(w->m_yRefresh1[std::size_t(k)], 360);
    EXPECT_EQ(w->m_yRefresh2[std::size_t(k)], 400);
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(500, 360));
    EXPECT_EQ(w->m_bMouseDown, 0);
    EXPECT_EQ(w->m_yEndPos, 360);
    EXPECT_EQ(ComputeArrow(w->m_xStartPos, w->m_yStartPos, w->m_xMouseMove, w->m_yMouseMove, w->m_nCurrAmplitude,
                           w->m_nCurrSpeed)
                  .text,
              "1.00 mV");
    // The measurement stays on screen: the red shaft spans the 40 px.
    QImage img = Grab(*w);
    const std::vector<int> shaft = RowsIn(img, 500, 340, 420, IsRedPixel);
    ASSERT_FALSE(shaft.empty());
    EXPECT_LE(shaft.front(), 361);
    EXPECT_GE(shaft.back(), 399);

    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(300, 500));
    QTest::mouseMove(w.get(), QPoint(400, 500));
    EXPECT_EQ(ComputeArrow(w->m_xStartPos, w->m_yStartPos, w->m_xMouseMove, w->m_yMouseMove, w->m_nCurrAmplitude,
                           w->m_nCurrSpeed)
                  .text,
              "1000.0 ms");
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(400, 500));
    img = Grab(*w);
    EXPECT_FALSE(RowsIn(img, 350, 495, 505, IsRedPixel).empty()); // the time shaft
    EXPECT_TRUE(RowsIn(img, 500, 340, 420, IsRedPixel).empty());  // the old measurement is gone
}

TEST_F(ReviewWindowTest, UnreadableFileReportsAndWindowKeepsWorking)
{
    const ExamData good = store.AddExam(10000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, good);
    w->SetLeadNumberData(1);
    ExamData broken = store.AddExam(10000, {});
    std::ofstream(SetDBFileName(broken.nPatientID, broken.nExamID, store.dir.path(), kFileScp), std::ios::binary)
        << "this is no ECG";
    RecordingSink sink;
    EXPECT_EQ(w->OpenExamFile(broken, 1, nullptr, &store.patients, &store.exams), 1); // the patient was found
    ASSERT_EQ(sink.texts(), std::vector<std::string>{"Unsupported file format"});
    EXPECT_EQ(sink.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(sink.messages[0].detail.empty()); // the reader's reason
    EXPECT_EQ(w->LeadCount(), 3);
    EXPECT_EQ(w->m_nCurrSigPos, 0);
    w->grab(); // paints without a signal
    ASSERT_EQ(w->OpenExamFile(good, 1, nullptr, &store.patients, &store.exams), 1);
    EXPECT_EQ(w->ExamLength(), 10000);
    EXPECT_EQ(w->windowTitle(), "Lumbrix II      Anna  Nowak ");

    // A patient removed meanwhile: the examination is still shown, the result says so.
    ExamData orphan = good;
    orphan.nPatientID = 999;
    EXPECT_EQ(w->OpenExamFile(orphan, 1, nullptr, &store.patients, &store.exams), 0);
}

TEST_F(ReviewWindowTest, MenusToolbarAndDisabledCommands)
{
    // Wide enough for every tool of either mode in one row.
    auto w = MakeReviewWindow(1920, 800);
    w->SetTopPanel(1);
    EXPECT_EQ(w->m_actExamFirst->text(), "Examination description");
    EXPECT_EQ(w->m_actExamFirst->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(w->m_actAnalysis->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(w->m_actLeads->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_EQ(w->m_actAmplitude->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_FALSE(w->m_actSendEmail->isVisible());
    EXPECT_FALSE(w->m_actCommSettings->isVisible());
    EXPECT_FALSE(w->m_actLanguage->isEnabled());
    // Printing, PDF, e-mail and the analysis are there.
    for (QAction* a : {w->m_actExamSecond, w->m_actPdf, w->m_actAnalysis, w->m_actAnaInterp, w->m_actPrintConf1,
                       w->m_actPrintConf2, w->m_actPrintSignal, w->m_actPrintReport})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QToolButton* b : {w->buttonPrint1, w->buttonPrint2, w->buttonPDF, w->buttonStart})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w->m_actExamThird->isEnabled());
    EXPECT_TRUE(w->buttonEmail->isEnabled());
    // Hooks bring the patient and description commands.
    EXPECT_FALSE(w->m_actPatient->isEnabled());
    w->SetHooks({[](PatientData&, int) { return false; }, [](ExamDescription&) { return false; }, [] {}, {}, {}});
    EXPECT_TRUE(w->m_actPatient->isEnabled());
    EXPECT_TRUE(w->buttonDesc->isEnabled());
    EXPECT_TRUE(w->m_actInformation->isEnabled());
    // Review mode shows navigation and hides the recording box; the toolbar tooltips.
    EXPECT_TRUE(w->buttonNextPage->isVisible());
    EXPECT_FALSE(w->comboRecordType->isVisible());
    EXPECT_EQ(w->buttonNextPage->toolTip(), "Next page");
    EXPECT_EQ(w->buttonPrint1->toolTip(), "Printing for doctor");
    EXPECT_EQ(w->m_nButtonStart, 1);
    EXPECT_FALSE(w->buttonNext->icon().isNull());
    // Online mode: navigation hidden, record type shown.
    w->SetReviewMode(0);
    w->SetFormStrings();
    w->SetTopPanel(0);
    EXPECT_FALSE(w->buttonNextPage->isVisible());
    EXPECT_TRUE(w->comboRecordType->isVisible());
    EXPECT_EQ(w->m_actExamFirst->text(), "Auto");
    EXPECT_EQ(w->m_nButtonStart, 2);
}

TEST_F(ReviewWindowTest, BackgroundThemesAreStoredAndPainted)
{
    auto w = MakeReviewWindow(800, 600);
    const QRgb yellowPaper = w->grab().toImage().pixel(2, 300);
    w->SetBackgroundTheme(1);
    EXPECT_EQ(ReadUserSettings(kSetBackground), 1);
    const QRgb bluePaper = w->grab().toImage().pixel(2, 300);
    EXPECT_GT(qBlue(bluePaper), qRed(bluePaper));
    EXPECT_GT(qRed(yellowPaper), qBlue(yellowPaper));
    w->SetBackgroundTheme(2);
    EXPECT_EQ(ReadUserSettings(kSetBackground), 2);
    // An unknown value keeps the current image.
    SaveUserSettings(kSetBackground, 7);
    w->SetUserBackground();
    EXPECT_EQ(w->m_nBackground, 2);
}

TEST_F(ReviewWindowTest, ClosingHidesAndShowsTheDatabaseWindow)
{
    const ExamData exam = store.AddExam(10000, {});
    QWidget parent;
    auto w = MakeReviewWindow();
    w->SetParentForm(&parent);
    Open(*w, exam);
    QSignalSpy spy(w.get(), &ReviewWindow::parentShown);
    w->close(); // the close box: never destroyed, only hidden
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(parent.isVisible());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(w->m_pCurrExamData.nSamples, 0);
    EXPECT_EQ(w->ReviewMode(), 0); // online mode after closing

    // The database button does the same.
    w->show();
    Open(*w, exam);
    w->buttonDataBase_Click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(spy.count(), 2);

    // A running recording with the link streaming keeps the window.
    w->show();
    w->SetReviewMode(0);
    g_nSaveEcg = 1;
    g_nGetExamState = 10;
    w->close();
    EXPECT_TRUE(w->isVisible());
    g_nSaveEcg = 0;
    g_nGetExamState = 0;
}

TEST_F(ReviewWindowTest, SaveExaminationWritesAReadableRecord)
{
    const ExamData exam = store.AddExam(10000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    const std::filesystem::path target = store.dir / "copy";
    DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (fd == nullptr)
            return int(QDialog::Rejected);
        fd->selectFile(QString::fromStdString(target.string()));
        return int(QDialog::Accepted);
    });
    w->saveExamination_Click();
    ExamData plain = w->m_pCurrExamData; // the record as read, with its signal description
    EXPECT_EQ(w->ExportScpFile(0, &plain, &store.patient), 1);
    SetDialogRunner(old);
    // ".scp" appended to a name without a dot; the signal reads back sample for sample.
    const std::filesystem::path written = store.dir / "copy.scp";
    ASSERT_TRUE(std::filesystem::exists(written));
    sig_lead_group group;
    group.CreateLeads(12, 10000);
    CEcgScpData reader(&group);
    ExamData back;
    ecg_scp_data rec;
    ASSERT_EQ(reader.ReadScpFile(written, &back, &rec), 1) << reader.LastRead().error;
    EXPECT_EQ(back.nSamples, 5000);
    EXPECT_EQ(group.pLeads[0]->pSamples[1000], 400);
    EXPECT_EQ(group.pLeads[0]->pSamples[400], 0);

    // Without an examination: the message, nothing written.
    w->ClearExaminationData();
    RecordingSink sink;
    w->saveExamination_Click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Open the examination file or read it from ecg unit."});
}

TEST_F(ReviewWindowTest, PublicRecordOnTheScaleInEveryLayout)
{
    REQUIRE_SHARED_DATA(data);
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->SetEcgData(data / "ecgtoolkit/Example.scp", 1, nullptr, 1, nullptr, -1), 1);
    EXPECT_EQ(w->ExamLength(), 10000);
    const int H = w->m_nCurrYSize;
    // 25 mm/s at 500 Hz: 5 samples per pixel column; 10 mm/mV at 2500 nV: 10 counts per pixel.
    const double countsPerPx = 1e7 / 40.0 / w->m_pCurrExamData.nAmplitudeUnit / 10.0;
    ASSERT_DOUBLE_EQ(countsPerPx, 10.0);

    struct Layout {
        int countIndex, group, leads;
        bool two;
        int slot;  // the shown lead checked: its index in the group
        int row, column;
    };
    const Layout layouts[] = {
        {0, 0, 1, false, 0, 0, 0},   // I
        {1, 0, 3, false, 1, 1, 0},   // II of I-II-III
        {2, 1, 6, false, 2, 2, 0},   // V3 of V1-V6
        {3, 0, 12, true, 1, 1, 0},   // II, left column
        {3, 0, 12, true, 9, 3, 1},   // V4, right column
        {3, 1, 12, false, 8, 8, 0},  // V3 of one column
    };
    for (const Layout& l : layouts) {
        w->SetLeadNumberData(l.countIndex);
        w->SetLeadNameData(l.group);
        const QImage img = Grab(*w);
        const sig_single_lead* lead = w->m_currSigGroup.pLeads[std::size_t(l.slot)];
        ASSERT_NE(lead, nullptr);
        const int base = RendererBaseline(H, l.leads, l.two, l.row);
        const int left = l.column == 1 ? w->m_nCurrXSize / 2 + 1 : 0;
        const int columns = l.two ? 500 : 1000;
        int checked = 0;
        // Every column's min-max segment covers the values of its 5 samples.
        for (int c = 2; c <= columns; c += 23) {
            int mn = 1 << 20, mx = -(1 << 20);
            for (int i = (c - 1) * 5; i < c * 5; ++i) {
                mn = std::min<int>(mn, lead->pSamples[i]);
                mx = std::max<int>(mx, lead->pSamples[i]);
            }
            const int yTop = int(base - mx / countsPerPx);
            const int yBot = int(base - mn / countsPerPx);
            if (yTop < 66)
                continue; // under the toolbar
            // (a value inside the previous column's range is drawn by that column)
            const int x = left + 30 + c;
            EXPECT_TRUE(HasPixelNear(img, x, yTop, 1, IsTracePixel) || HasPixelNear(img, x - 1, yTop, 1, IsTracePixel))
                << l.leads << " leads, group " << l.group << ", column " << c;
            EXPECT_TRUE(HasPixelNear(img, x, yBot, 1, IsTracePixel) || HasPixelNear(img, x - 1, yBot, 1, IsTracePixel))
                << l.leads << " leads, group " << l.group << ", column " << c;
            ++checked;
        }
        EXPECT_GT(checked, l.two ? 15 : 35);
    }
}

// Pictures of the window for the notes: runs only when LUMBRIX_VIEWER_SHOTS
// names a folder.
TEST_F(ReviewWindowTest, Screenshots)
{
    const char* out = std::getenv("LUMBRIX_VIEWER_SHOTS");
    if (out == nullptr)
        GTEST_SKIP() << "LUMBRIX_VIEWER_SHOTS not set";
    REQUIRE_SHARED_DATA(data);
    const std::filesystem::path folder(out);
    const ExamData a = store.AddExam(10000, {}, 9);
    const ExamData b = store.AddExam(10000, {}, 11);
    std::filesystem::copy_file(data / "ecgtoolkit/Example.scp",
                               SetDBFileName(a.nPatientID, a.nExamID, store.dir.path(), kFileScp),
                               std::filesystem::copy_options::overwrite_existing);
    auto w = MakeReviewWindow(1600, 900);
    Open(*w, a);
    w->grab().save(QString::fromStdString((folder / "review_12_two_columns.png").string()));
    w->SetLeadNameData(1);
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(w.get(), QPoint(400, 260));
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(400, 260));
    w->grab().save(QString::fromStdString((folder / "review_12_one_column.png").string()));
    ASSERT_EQ(w->CompareExamFiles(a, b, &store.patients, &store.exams), 1);
    w->SetLeadNumberData(1);
    w->grab().save(QString::fromStdString((folder / "review_comparison.png").string()));
}

TEST_F(ReviewWindowTest, PacemakerSpikesAreMarkedOnTheirTime)
{
    const ExamData exam = store.AddExam(10000, {});
    auto w = MakeReviewWindow();
    Open(*w, exam);
    w->SetLeadNumberData(0);
    spikeMeasurement spike;
    spike.nTime = 2000;
    w->Exam().Record().globalMeas.spikeList = {spike};
    w->Exam().Record().globalMeas.nSpikes = 1;
    const QImage img = w->grab().toImage();
    const int base = w->m_pYSigBase[0];
    // 25 mm/s: 2 s = 5 cm = 200 px after the trace start at 30; 50 px high.
    auto crimson = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 50 && qBlue(c) > 40 && qBlue(c) < 90; };
    const std::vector<int> rows = RowsIn(img, 230, base - 60, base + 5, crimson);
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.front(), base - 50, 1);
    EXPECT_NEAR(rows.back(), base, 1);
    EXPECT_TRUE(RowsIn(img, 240, base - 60, base + 5, crimson).empty());
}

TEST_F(ReviewWindowTest, LongRecordingIsReadThroughItsWindow)
{
    // A 10 s recording kept only as a long-recording file (no kind-1 signal).
    const ExamData exam = store.AddExam(10000, {{1000, 100, 1.0}});
    const auto scp = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp);
    sig_lead_group group;
    group.CreateLeads(12, 10000);
    CEcgScpData reader(&group);
    ExamData read;
    ecg_scp_data rec;
    ASSERT_EQ(reader.ReadScpFile(scp, &read, &rec), 1);
    EcgHesFile hes;
    hes.szAnaInputFile = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileLongRecording);
    ASSERT_EQ(hes.ConvertScpFileToHes(&group, &store.patient, &read, 0, &rec), 1);
    std::filesystem::rename(scp, SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp2));

    auto w = MakeReviewWindow();
    RecordingSink sink;
    Open(*w, exam);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(w->m_pCurrExamData.nLongExam, 1);
    EXPECT_EQ(w->ExamLength(), 10000);
    w->SetLeadNumberData(0);
    const QImage img = w->grab().toImage();
    const int base = RendererBaseline(w->m_nCurrYSize, 1, false, 0);
    // The pulse (through the display filters) is where the scale puts it in
    // time, and nowhere before. Its height is the long-recording reader's
    // business (the amplitude unit it reports), so only its timing is checked.
    EXPECT_FALSE(RowsIn(img, TraceX(1050, 0, 250), base - 200, base - 30, IsTracePixel).empty());
    EXPECT_TRUE(RowsIn(img, TraceX(800, 0, 250), base - 200, base - 15, IsTracePixel).empty());
    EXPECT_TRUE(RowsIn(img, TraceX(1300, 0, 250), base - 200, base - 15, IsTracePixel).empty());
}

TEST_F(ReviewWindowTest, LooseFileThroughTheOpenDialog)
{
    const std::filesystem::path loose = store.dir / "loose.scp";
    ASSERT_TRUE(WriteTestScp(loose, 12000, {{1000, 2000, 1.0}}, &store.patient));
    const std::filesystem::path junk = store.dir / "junk.scp";
    std::ofstream(junk, std::ios::binary) << "SCPECG? no";
    std::filesystem::path choice = loose;
    QStringList filters;
    DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (fd == nullptr)
            return int(QDialog::Rejected);
        filters = fd->nameFilters();
        fd->selectFile(QString::fromStdString(choice.string()));
        return int(QDialog::Accepted);
    });
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    EXPECT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 1);
    EXPECT_EQ(filters, (QStringList{"scp files (*.scp)", "WFDB record (*.hea)", "All files (*.*)"}));
    EXPECT_EQ(w->m_pCurrPatientData.nPatientID, -1);
    EXPECT_EQ(w->ExamLength(), 12000);
    EXPECT_EQ(w->windowTitle(), "Lumbrix II    Anna  Nowak ");

    // A file that cannot be read is refused and the window stays as it was:
    // the same examination, its title and its signal.
    choice = junk;
    RecordingSink sink;
    EXPECT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 0);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Unsupported file format"});
    EXPECT_EQ(w->ExamLength(), 12000);
    EXPECT_GT(w->m_pCurrExamData.nSamples, 0);
    EXPECT_EQ(w->windowTitle(), "Lumbrix II    Anna  Nowak ");
    SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 0);
    SetDialogRunner(old);
}

TEST_F(ReviewWindowTest, WfdbRecordOpensThroughTheOpenDialog)
{
    REQUIRE_SHARED_DATA(data);
    const std::filesystem::path hea = data / "ludb" / "data" / "1.hea";
    DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (fd == nullptr)
            return int(QDialog::Rejected);
        fd->selectFile(QString::fromStdString(hea.string()));
        return int(QDialog::Accepted);
    });
    RecordingSink sink;
    auto w = MakeReviewWindow();
    EXPECT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 1);
    SetDialogRunner(old);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
    EXPECT_EQ(w->ExamLength(), 10000); // 5000 samples at 500 Hz
    EXPECT_EQ(w->m_pCurrExamData.nSampleInterval, 2000);
    EXPECT_EQ(w->m_pCurrExamData.nSamples, 5000);
}

TEST_F(ReviewWindowTest, PatientAndDescriptionCommandsGoThroughTheirWindows)
{
    const ExamData exam = store.AddExam(10000, {});
    auto w = MakeReviewWindow();
    int views[2] = {-1, -1};
    w->SetHooks({[&](PatientData& p, int view) {
                     views[0] = view;
                     CopyArrayToBuff(p.szCity, u"Gdańsk");
                     return true;
                 },
                 [&](ExamDescription& d) {
                     views[1] = 1;
                     CopyArrayToBuff(d.szDescription, u"sinus rhythm, checked");
                     return true;
                 },
                 {},
                 {},
                 {}});
    Open(*w, exam);
    w->buttonPatient_Click();
    EXPECT_EQ(views[0], 2); // edit view for a stored patient
    PatientData stored;
    ASSERT_TRUE(store.patients.SetCurrent(store.patient.nPatientID));
    ASSERT_TRUE(store.patients.GetCurrent(stored));
    EXPECT_EQ(std::u16string(BufferText(stored.szCity)), u"Gdańsk");
    EXPECT_EQ(w->m_bUpdatePatientList, 1);

    w->buttonDesc_Click();
    EXPECT_EQ(views[1], 1);
    ExamDescription back;
    ASSERT_TRUE(store.exams.OpenExamDesc(
        back, SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileDescription)));
    EXPECT_EQ(std::u16string(BufferText(back.szDescription)), u"sinus rhythm, checked");

    // The database window is told to refresh its patient list.
    QSignalSpy spy(w.get(), &ReviewWindow::parentShown);
    w->buttonDataBase_Click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.front().front().toBool());
}

TEST_F(ReviewWindowTest, FiltersButtonShowsRecordedSettingsAndF5TogglesOnline)
{
    ExamData exam = store.AddExam(10000, {});
    exam.nHighPassFilter = 5;
    exam.nLowPassFilter = 25;
    exam.nMainsFilter = 60;
    // The settings recorded in the file's patient section are what review shows.
    ASSERT_TRUE(WriteTestScp(SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp), 10000, {},
                             &store.patient, &exam));
    auto w = MakeReviewWindow();
    FilterForm shared;
    w->SetFilterForm(&shared);
    Open(*w, exam);
    w->buttonFilters_Click();
    EXPECT_TRUE(shared.IsShown());
    EXPECT_EQ(shared.m_comboIsoline->currentText(), "0,05 Hz");
    EXPECT_EQ(shared.m_comboLowPass->currentText(), "25 Hz");
    EXPECT_TRUE(shared.m_check60->isChecked());
    EXPECT_FALSE(shared.m_comboIsoline->isEnabled());
    w->buttonFilters_Click();
    EXPECT_FALSE(shared.IsShown());
    // F5 in review is the analysis entry's key and leaves the filters alone
    // (the analysis's work files go to the store folder here, without tables).
    w->diagnosticForm()->SetProgramFolder(QString::fromStdString(store.dir.path().string()));
    {
        RecordingSink sink;
        QTest::keyClick(w.get(), Qt::Key_F5);
        EXPECT_FALSE(sink.messages.empty()); // the analysis ran and reported
    }
    EXPECT_FALSE(shared.IsShown());
    // Online: F5 shows and hides the window with the current settings.
    w->CloseExamination(false);
    ASSERT_EQ(w->ReviewMode(), 0);
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_TRUE(shared.IsShown());
    EXPECT_TRUE(shared.m_comboIsoline->isEnabled());
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_FALSE(shared.IsShown());
}

// A caliper belongs to the picture it was drawn on: a new examination, lead
// layout or scale clears it.
TEST_F(ReviewWindowTest, CaliperIsClearedWhenTheExaminationLayoutOrScaleChanges)
{
    const ExamData exam = store.AddExam(10000, {});
    const ExamData other = store.AddExam(10000, {}, 11);
    auto w = MakeReviewWindow();
    Open(*w, exam);
    const auto drawCaliper = [&] {
        QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(500, 400));
        QTest::mouseMove(w.get(), QPoint(500, 360));
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(500, 360));
        return !RowsIn(Grab(*w), 500, 340, 420, IsRedPixel).empty();
    };
    const auto caliperShown = [&] { return !RowsIn(Grab(*w), 500, 340, 420, IsRedPixel).empty(); };
    const std::function<void()> changes[] = {
        [&] { ASSERT_EQ(w->OpenExamFile(other, 1, nullptr, &store.patients, &store.exams), 1); },
        [&] { w->SetLeadNumberData(1); },
        [&] { w->comboTimeScale->setCurrentIndex((w->comboTimeScale->currentIndex() + 1) % w->comboTimeScale->count()); },
        [&] { w->comboAmplitude->setCurrentIndex((w->comboAmplitude->currentIndex() + 1) % w->comboAmplitude->count()); },
        [&] { w->CompareExamFiles(exam, other, &store.patients, &store.exams); },
    };
    int k = 0;
    for (const auto& change : changes) {
        ASSERT_TRUE(drawCaliper()) << k;
        change();
        EXPECT_FALSE(caliperShown()) << "change " << k;
        ++k;
    }
}

// A runner that answers the file dialog with this file.
static DialogRunner OpenDialogChoosing(const std::filesystem::path& file)
{
    return [file](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        if (fd == nullptr)
            return int(QDialog::Rejected);
        fd->selectFile(QString::fromStdString(file.string()));
        return int(QDialog::Accepted);
    };
}

// A file without an amplitude scale is refused with its reason, and the
// examination on screen stays.
TEST_F(ReviewWindowTest, FileWithoutAmplitudeScaleIsRefused)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData good = store.AddExam(10000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    Open(*w, good);
    DialogRunner old = SetDialogRunner(OpenDialogChoosing(data / "swifteen-scp-writer" / "test.scp"));
    RecordingSink sink;
    EXPECT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 0);
    SetDialogRunner(old);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Amplitude unknown: the file gives no amplitude scale."});
    EXPECT_EQ(w->ExamLength(), 10000);
    EXPECT_EQ(w->m_pCurrExamData.nExamID, good.nExamID);
}

// The Contec recording's chest leads are all zero: their labels say so.
TEST_F(ReviewWindowTest, LeadsWithoutSignalAreMarkedOnScreen)
{
    REQUIRE_SHARED_DATA(data);
    DialogRunner old = SetDialogRunner(OpenDialogChoosing(data / "ecg-contec" / "0000050.ECG.scp"));
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->OpenExamFileDlg(&store.patients, &store.exams), 1);
    SetDialogRunner(old);
    w->SetLeadNumberData(3); // 12 leads
    ASSERT_EQ(w->LeadCount(), 12);
    std::string unusable;
    for (int i = 0; i < 12; ++i)
        if (const sig_single_lead* lead = w->m_currSigGroup.pLeads[std::size_t(i)]; lead && w->LeadUnusable(lead))
            unusable += std::string(" ") + lead->szName;
    EXPECT_EQ(unusable, " V1 V2 V3 V4 V5 V6");
    // The printed page marks the same leads.
    const PageLayoutLog log = PrintShownSignalPage(*w, store.dir / "c.pdf");
    EXPECT_EQ(std::count_if(log.texts.begin(), log.texts.end(),
                            [](const LaidOutText& t) { return t.text == QStringLiteral("no usable signal"); }),
              6);
    if (const char* shots = std::getenv("LUMBRIX_VIEWER_SHOTS"))
        Grab(*w).save(QString::fromStdString((std::filesystem::path(shots) / "review_contec.png").string()));
    // An examination with signal in every lead has none.
    const ExamData good = store.AddExam(10000, {{1000, 2000, 1.0}});
    Open(*w, good);
    for (int i = 0; i < w->LeadCount(); ++i) {
        const sig_single_lead* lead = w->m_currSigGroup.pLeads[std::size_t(i)];
        if (lead != nullptr && std::string(lead->szName) == "I") {
            EXPECT_FALSE(w->LeadUnusable(lead));
        }
    }
}
