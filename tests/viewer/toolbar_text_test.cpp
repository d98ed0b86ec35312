// The review window's toolbar in each interface language: scale texts with
// the language's decimal separator, no entry wider than its box, every tool
// reachable in a 1024-pixel window and one row as built in a wide one.

#include "viewer_fixture.h"

#include "core/globals.h"
#include "strings/string_table.h"
#include "support/settings_sandbox.h"
#include "viewer/review_window.h"
#include "viewer/tool_strip_overflow.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The strip's tools in the order the window builds them.
std::vector<QWidget*> Tools(ReviewWindow& w)
{
    return {w.m_labelChannels, w.comboLeadsNumber, w.comboLeadNames, w.m_labelTimeScale, w.comboTimeScale,
            w.m_labelAmplitude, w.comboAmplitude, w.buttonFilters, w.buttonPatient, w.buttonDesc, w.buttonPrint1,
            w.buttonPrint2, w.buttonEmail, w.buttonPDF, w.m_labelRecordType, w.comboRecordType, w.buttonStart,
            w.buttonPrev, w.buttonNext, w.buttonNextPage, w.buttonBegin, w.buttonEnd, w.labelHR, w.buttonDataBase};
}

// Review (1) or online (0) mode in the interface language, laid out.
void ShowMode(ReviewWindow& w, int review, int lang)
{
    g_nLanguage = lang;
    SelectStringTable(lang);
    w.SetReviewMode(review);
    w.SetFormStrings();
    w.SetTopPanel(1);
    if (review == 0) {
        // As once the recorder streams.
        w.labelHR->setText(QStringLiteral("HR: 120"));
        w.labelHR->show();
    }
    QApplication::processEvents();
}

// The width a row of room enough gives the tool.
int HintWidth(const QWidget* tool)
{
    return tool->sizeHint().expandedTo(tool->minimumSize()).boundedTo(tool->maximumSize()).width();
}

QRect InWindow(const QWidget* tool, const QWidget& window) { return {tool->mapTo(&window, QPoint(0, 0)), tool->size()}; }

std::string Name(const QWidget* tool, int review, int lang)
{
    return (tool->objectName().isEmpty() ? std::string(tool->metaObject()->className()) : tool->objectName().toStdString()) +
           (review ? " in review" : " online") + ", language " + std::to_string(lang);
}

} // namespace

TEST(ReviewToolbar, ScaleTextsAndLayoutNamesFitInEveryLanguage)
{
    SettingsSandbox settings;
    auto w = MakeReviewWindow(1366, 768);
    const char* first[] = {"2.5 mm/s", "2,5 mm/s", "2,5 mm/s", "2,5 mm/s"};
    for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
        g_nLanguage = lang;
        SelectStringTable(lang);
        w->SetFormStrings();
        EXPECT_EQ(w->comboTimeScale->itemText(0), first[lang]);
        for (QComboBox* c : {w->comboLeadNames, w->comboTimeScale, w->comboAmplitude, w->comboLeadsNumber,
                             w->comboRecordType}) {
            QStyleOptionComboBox option;
            option.initFrom(c);
            const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i)
                EXPECT_LE(c->fontMetrics().horizontalAdvance(c->itemText(i)), field.width())
                    << "language " << lang << ": \"" << c->itemText(i).toStdString() << "\" is cut";
        }
    }
    g_nLanguage = kLangEnglish;
    SelectStringTable(kLangEnglish);
}


TEST(ReviewToolbar, EveryToolIsOnTheStripOrBehindItsExtensionAt1024Pixels)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    // What each mode shows where there is room for everything.
    auto wide = MakeReviewWindow(1920, 1080);
    auto narrow = MakeReviewWindow(1024, 768);
    const ToolStripOverflow& overflow = *narrow->m_toolOverflow;
    QToolButton* extension = overflow.ExtensionButton();
    for (int review : {1, 0}) {
        for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
            ShowMode(*wide, review, lang);
            ShowMode(*narrow, review, lang);
            const std::vector<QWidget*> shown = Tools(*wide);
            const std::vector<QWidget*> tools = Tools(*narrow);
            std::vector<QWidget*> behind;
            int right = -1;
            for (std::size_t i = 0; i < tools.size(); ++i) {
                if (!shown[i]->isVisible())
                    continue;
                if (overflow.InPanel(tools[i])) {
                    behind.push_back(tools[i]);
                    continue;
                }
                // A label in front of boxes may give up its room to them: they
                // then show it as their tip.
                const QRect r = InWindow(tools[i], *narrow);
                if (auto* caption = qobject_cast<QLabel*>(tools[i]); caption != nullptr && r.width() == 0) {
                    ASSERT_TRUE(qobject_cast<QComboBox*>(tools[i + 1]) != nullptr) << Name(tools[i], review, lang);
                    EXPECT_EQ(tools[i + 1]->toolTip(), caption->text()) << Name(tools[i], review, lang);
                    continue;
                }
                // On the strip: whole, inside the window, after the tool before it.
                EXPECT_TRUE(tools[i]->isVisible()) << Name(tools[i], review, lang);
                EXPECT_TRUE(narrow->rect().contains(r)) << Name(tools[i], review, lang) << " at " << r.x() << "+" << r.width();
                EXPECT_GT(r.left(), right) << Name(tools[i], review, lang) << " overlaps the tool before it";
                EXPECT_EQ(r.width(), HintWidth(tools[i]))
                    << Name(tools[i], review, lang) << " is squeezed";
                right = r.right();
            }
            // The way back to the database, the mode's main command (analysis
            // or recording) and the live heart rate stay on the strip.
            std::vector<QWidget*> kept = {narrow->buttonDataBase, narrow->buttonStart};
            if (review == 0)
                kept.push_back(narrow->labelHR);
            for (QWidget* tool : kept)
                EXPECT_TRUE(tool->isVisible() && !overflow.InPanel(tool)) << Name(tool, review, lang);
            // Review mode has more tools than 1024 pixels hold even so.
            EXPECT_EQ(behind.empty(), review == 0) << "review " << review << ", language " << lang;
            ASSERT_EQ(extension->isVisible(), !behind.empty());
            if (behind.empty())
                continue;
            EXPECT_TRUE(narrow->rect().contains(InWindow(extension, *narrow)));

            // The extension opens the rest under the strip, each tool whole and usable.
            QTest::mouseClick(extension, Qt::LeftButton);
            QApplication::processEvents();
            ASSERT_TRUE(overflow.Panel()->isVisible());
            EXPECT_GE(overflow.Panel()->y(), narrow->m_toolStrip->geometry().bottom());
            for (QWidget* tool : behind) {
                EXPECT_TRUE(tool->isVisible()) << Name(tool, review, lang);
                EXPECT_TRUE(narrow->rect().contains(InWindow(tool, *narrow))) << Name(tool, review, lang);
            }
            QTest::mouseClick(extension, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_FALSE(overflow.Panel()->isVisible());
        }
    }

    // A wider window takes the tools back and closes the panel.
    ShowMode(*narrow, 1, kLangEnglish);
    QTest::mouseClick(extension, Qt::LeftButton);
    narrow->resize(1920, 1080);
    QApplication::processEvents();
    EXPECT_FALSE(extension->isVisible());
    EXPECT_FALSE(overflow.Panel()->isVisible());
    for (QWidget* tool : Tools(*narrow))
        EXPECT_FALSE(overflow.InPanel(tool)) << Name(tool, 1, kLangEnglish);
    g_nLanguage = kLangEnglish;
    SelectStringTable(kLangEnglish);
}

TEST(ReviewToolbar, ANavigationButtonBehindTheExtensionMovesTheView)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    const ExamData exam = store.AddExam(30000, {});
    auto w = MakeReviewWindow(1024, 768);
    ShowMode(*w, 1, kLangEnglish);
    ASSERT_EQ(w->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    QApplication::processEvents();
    ASSERT_TRUE(w->m_toolOverflow->InPanel(w->buttonEnd));
    QTest::mouseClick(w->m_toolOverflow->ExtensionButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(w->m_nCurrSigPos, 0);
    QTest::mouseClick(w->buttonEnd, Qt::LeftButton);
    EXPECT_EQ(w->m_nCurrSigPos, w->ExamLength() - w->m_nScreenLenMS / 2);
}

TEST(ReviewToolbar, AWideWindowKeepsOneRowAsBuilt)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    auto w = MakeReviewWindow(1920, 1080);
    const QMargins margins = w->m_toolStrip->layout()->contentsMargins();
    const int spacing = w->m_toolStrip->layout()->spacing();
    for (int review : {1, 0}) {
        for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
            ShowMode(*w, review, lang);
            EXPECT_FALSE(w->m_toolOverflow->ExtensionButton()->isVisible());
            // Side by side from the left margin at their own widths; the
            // database button alone at the right edge.
            int x = margins.left();
            for (QWidget* tool : Tools(*w)) {
                if (!tool->isVisible())
                    continue;
                ASSERT_EQ(tool->parentWidget(), w->m_toolStrip) << Name(tool, review, lang);
                const QRect r = tool->geometry();
                EXPECT_EQ(r.width(), HintWidth(tool)) << Name(tool, review, lang);
                if (tool == w->buttonDataBase)
                    EXPECT_EQ(r.right(), w->m_toolStrip->width() - margins.right() - 1);
                else
                    EXPECT_EQ(r.left(), x) << Name(tool, review, lang);
                x = r.right() + 1 + spacing;
            }
        }
    }
    g_nLanguage = kLangEnglish;
    SelectStringTable(kLangEnglish);
}
