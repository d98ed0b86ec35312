// Page layout: on every page type, in every language and with long names, no
// two texts run into each other, no text lies on a trace or the calibration
// pulse, and every trace stays on its grid.

#include "print_fixture.h"

#include "core/globals.h"
#include "core/text.h"
#include "platform/dialogs.h"
#include "printing/page_layout_log.h"
#include "printing/print_manager.h"
#include "strings/string_table.h"
#include "support/temp_dir.h"

#include <QLineF>
#include <QPrintDialog>
#include <QPrinter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Low enough that a lead stays in its own row: what is checked is where the
// page puts things, not how tall a patient's QRS is.
int Small(int slot, int i) { return int(250 * std::sin(2 * M_PI * i / 500.0 * (1 + slot % 3))); }

// Texts of a line touch at their ink; a hair of slack keeps rounding out.
constexpr double kSlack = 0.3;

QRectF Inner(const QRectF& r) { return r.adjusted(kSlack, kSlack, -kSlack, -kSlack); }

bool SegmentHitsRect(QPointF a, QPointF b, const QRectF& r)
{
    // Liang-Barsky clipping of the segment against the rectangle.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

std::string Describe(const LaidOutText& t)
{
    std::ostringstream s;
    s << '"' << t.text.toStdString() << "\" at (" << t.box.x() << ", " << t.box.y() << ", " << t.box.width() << " x "
      << t.box.height() << ")";
    return s.str();
}

// Every fault of the log, one line each.
std::vector<std::string> LayoutFaults(const PageLayoutLog& log)
{
    std::vector<std::string> faults;
    const auto& texts = log.texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Names, lead labels and values are set smaller where needed, never cut.
        if (texts[i].text.contains(QChar(0x2026)))
            faults.push_back("page " + std::to_string(texts[i].page) + ": " + Describe(texts[i]) + " is cut");
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].page == texts[j].page && Inner(texts[i].box).intersects(Inner(texts[j].box)))
                faults.push_back("page " + std::to_string(texts[i].page) + ": " + Describe(texts[i]) + " runs into " +
                                 Describe(texts[j]));
        for (const auto& [page, frame] : log.frames) {
            if (page != texts[i].page)
                continue;
            const QRectF box = Inner(texts[i].box);
            const QPointF corners[5] = {frame.topLeft(), frame.topRight(), frame.bottomRight(), frame.bottomLeft(),
                                        frame.topLeft()};
            for (int k = 1; k < 5; ++k)
                if (SegmentHitsRect(corners[k - 1], corners[k], box)) {
                    faults.push_back("page " + std::to_string(page) + ": " + Describe(texts[i]) +
                                     " runs over the edge of its frame");
                    break;
                }
        }
        for (const LaidOutTrace& tr : log.traces) {
            if (tr.page != texts[i].page)
                continue;
            const QRectF box = Inner(texts[i].box);
            // A text right of a lead's start must keep out of its lane: the
            // trace's height and 2.5 mm above and below, where a taller wave
            // than this test's would run.
            const QRectF lane = tr.points.boundingRect().adjusted(0, -kPrintUnitsPerCm / 4, 0, kPrintUnitsPerCm / 4);
            if (!tr.calibration && box.left() >= lane.left() && box.intersects(lane)) {
                faults.push_back("page " + std::to_string(tr.page) + ": " + Describe(texts[i]) +
                                 " lies in the lane of a trace");
                continue;
            }
            for (qsizetype k = 1; k < tr.points.size(); ++k)
                if (SegmentHitsRect(tr.points[k - 1], tr.points[k], box)) {
                    std::ostringstream s;
                    s << "page " << texts[i].page << ": a trace from (" << tr.points.front().x() << ", "
                      << tr.points.front().y() << ") crosses " << Describe(texts[i]);
                    faults.push_back(s.str());
                    break;
                }
        }
    }
    for (const LaidOutTrace& tr : log.traces) {
        bool inside = false;
        for (const auto& [page, grid] : log.grids)
            if (page == tr.page) {
                const QRectF g = grid.adjusted(-kSlack, -kSlack, kSlack, kSlack);
                inside = inside || std::all_of(tr.points.begin(), tr.points.end(),
                                               [&](const QPointF& pt) { return g.contains(pt); });
            }
        if (!inside) {
            const QRectF b = tr.points.boundingRect();
            std::ostringstream s;
            s << "page " << tr.page << ": a trace over (" << b.left() << ".." << b.right() << ", " << b.top() << ".."
              << b.bottom() << ") leaves its grid";
            faults.push_back(s.str());
        }
    }
    return faults;
}

struct PageCase {
    const char* name;
    bool landscape;
    int leadNo, twoColumns, downII, anaWithSignal, report, signal;
};

const PageCase kPages[] = {
    {"landscape 12 leads", true, 12, 0, 0, 0, 0, 1},
    {"landscape two columns", true, 12, 1, 0, 0, 0, 1},
    {"landscape two columns with rhythm strip", true, 12, 1, 1, 0, 0, 1},
    {"landscape 6 leads", true, 6, 0, 0, 0, 0, 1},
    {"landscape 3 leads with analysis", true, 3, 0, 0, 1, 0, 1},
    {"portrait 12 leads", false, 12, 0, 0, 0, 0, 1},
    {"portrait 1 lead", false, 1, 0, 0, 0, 0, 1},
    {"analysis report", false, 12, 0, 0, 0, 1, 0},
};

class LongNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ex.AddAnalysis();
        CopyArrayToBuff(ex.patient.szFirstName, u"Maximilian-Bartholomäus");
        CopyArrayToBuff(ex.patient.szSurname, u"Brzęczyszczykiewicz-Wołodyjowska");
        CopyArrayToBuff(ex.patient.szSecondSurname, u"Szczebrzeszyńska-Grzegorzewska");
        CopyArrayToBuff(ex.patient.szPatientNumber, u"SBJ-2002-11-22-0099");
    }
    static void UseLanguage(int lang)
    {
        g_nLanguage = lang;
        SelectStringTable(lang);
    }
    void TearDown() override
    {
        UseLanguage(kLangEnglish);
    }

    PrintSignalParams Params(const PageCase& c) const
    {
        PrintSignalParams p = TestParams(c.landscape, c.leadNo);
        p.twoColumns = c.twoColumns;
        p.downIIchannel = c.downII;
        p.anaWithSignal = c.anaWithSignal;
        p.printReport = c.report;
        p.examLength = 10000;
        return p;
    }

    // Lays out every page type in each language through job(case, language,
    // folder, print manager) and reports what runs into what.
    template <typename Job>
    void ForEachPage(std::initializer_list<int> languages, Job job)
    {
        for (int lang : languages) {
            UseLanguage(lang);
            for (const PageCase& c : kPages) {
                TempDir dir;
                PageLayoutLog log;
                CPrintManager pm;
                pm.SetLayoutLog(&log);
                job(c, lang, dir, pm);
                ASSERT_FALSE(log.texts.empty()) << c.name;
                ASSERT_FALSE(log.traces.empty()) << c.name;
                for (const std::string& f : LayoutFaults(log))
                    ADD_FAILURE() << "language " << lang << ", " << c.name << ": " << f;
            }
        }
    }

    SyntheticExam ex{10, Small};
};

} // namespace

TEST_F(LongNames, PdfPagesOfEveryLanguageKeepTextsAndTracesApart)
{
    ForEachPage({kLangEnglish, kLangPolish, kLangFrench, kLangItalian},
                [&](const PageCase& c, int lang, const TempDir& dir, CPrintManager& pm) {
                    const PrintSignalParams p = Params(c);
                    ASSERT_EQ(pm.PrintToPdfFile(c.signal, &ex.record, &ex.exam, &p, (dir / "o.pdf").string(),
                                                nullptr, &ex.patient, ex.reader.get()),
                              1);
                    if (const char* keep = std::getenv("LUMBRIX_PRINT_KEEP"))
                        std::filesystem::copy_file(dir / "o.pdf",
                                                   std::filesystem::path(keep) /
                                                       (std::string(c.name) + " " + std::to_string(lang) + ".pdf"),
                                                   std::filesystem::copy_options::overwrite_existing);
                });
}

TEST_F(LongNames, PrintedPagesKeepTextsAndTracesApart)
{
    ForEachPage({kLangEnglish, kLangFrench}, [&](const PageCase& c, int, const TempDir& dir, CPrintManager& pm) {
        const DialogRunner old = SetDialogRunner([&](QDialog& d) {
            auto* pd = dynamic_cast<QPrintDialog*>(&d);
            if (!pd)
                return int(QDialog::Rejected);
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(QString::fromStdString((dir / "p.pdf").string()));
            return int(QDialog::Accepted);
        });
        const PrintSignalParams p = Params(c);
        pm.printChoosePrinterAndPrint(c.report ? 2 : 1, &ex.record, &p, nullptr, nullptr, &ex.exam, &ex.patient,
                                      ex.reader.get());
        SetDialogRunner(old);
    });
}

TEST_F(LongNames, FooterSaysFiltersAreOffInEachLanguage)
{
    ex.exam.nHighPassFilter = ex.exam.nLowPassFilter = ex.exam.nMainsFilter = 0;
    const char* expected[] = {"Filters: off", "Filtry: wyłączone", "Filtres: aucun", "Filtri: nessuno"};
    for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
        UseLanguage(lang);
        TempDir dir;
        CPrintManager pm;
        const PrintSignalParams p = Params(kPages[0]);
        ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "f.pdf").string(), nullptr, &ex.patient,
                                    ex.reader.get()),
                  1);
        const std::string text = PdfText(dir / "f.pdf");
        EXPECT_NE(text.find(expected[lang]), std::string::npos) << text;
        EXPECT_EQ(text.find("-/-/-"), std::string::npos);
    }
}

TEST_F(LongNames, UnusableLeadsAreMarkedClearOfTextsAndTraces)
{
    // Leads I and V1 flat, as a disconnected electrode leaves them.
    for (int slot : {0, 2})
        std::fill(ex.leads.pLeads[std::size_t(slot)]->pSamples,
                  ex.leads.pLeads[std::size_t(slot)]->pSamples + ex.leads.pLeads[std::size_t(slot)]->nLen, int16_t(0));
    ForEachPage({kLangEnglish, kLangPolish, kLangFrench, kLangItalian},
                [&](const PageCase& c, int lang, const TempDir& dir, CPrintManager& pm) {
                    pm.SetUnusableLeads({kSlotLeadCode[0], kSlotLeadCode[2]});
                    const PrintSignalParams p = Params(c);
                    ASSERT_EQ(pm.PrintToPdfFile(c.signal, &ex.record, &ex.exam, &p, (dir / "u.pdf").string(),
                                                nullptr, &ex.patient, ex.reader.get()),
                              1);
                    const std::string text = PdfText(dir / "u.pdf");
                    const std::string mark =
                        QString::fromStdU16String(std::u16string(Str(StringId::kNoUsableSignal))).toStdString();
                    int marks = 0;
                    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
                        ++marks;
                    // Once for each of the two leads on the signal pages; never on the report's beats.
                    EXPECT_EQ(marks, c.signal == 0 ? 0 : 2) << c.name << ", language " << lang << "\n" << text;
                });
}
