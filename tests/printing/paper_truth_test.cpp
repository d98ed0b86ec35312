// Paper truth: a printed ECG is read with a ruler. Pages are rendered back
// with pdftoppm (no anti-aliasing, so colours are exact) and measured.

#include "print_fixture.h"

#include "platform/dialogs.h"
#include "printing/print_manager.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <QPrintDialog>
#include <QPrinter>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kDpi = 600;
constexpr double kPxPerMm = kDpi / 25.4;
constexpr double kU = kPrintUnitsPerCm;

enum class Target { PdfLandscape, PdfPortrait, PrinterLandscape, PrinterPortrait };

bool IsPrinter(Target t) { return t == Target::PrinterLandscape || t == Target::PrinterPortrait; }
bool IsLandscape(Target t) { return t == Target::PdfLandscape || t == Target::PrinterLandscape; }
const char* Name(Target t)
{
    switch (t) {
    case Target::PdfLandscape: return "pdf landscape";
    case Target::PdfPortrait: return "pdf portrait";
    case Target::PrinterLandscape: return "printer landscape";
    default: return "printer portrait";
    }
}

// Millimetres of one layout unit on the target.
double MmPerUnit(Target) { return 10.0 / kU; }

// Grid origin of a signal page, in layout units.
QPointF GridOrigin(Target t)
{
    const bool land = IsLandscape(t);
    const double left = IsPrinter(t) ? (land ? 52 : 45) : 40;
    return {left, land ? 75.0 : 100.0};
}

// Writes one signal page of the exam to `out` through the chosen target.
void WritePage(Target t, SyntheticExam& ex, PrintSignalParams params, const std::filesystem::path& out)
{
    params.landscape = IsLandscape(t) ? 1 : 0;
    CPrintManager pm;
    if (!IsPrinter(t)) {
        ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &params, out.string(), nullptr, &ex.patient,
                                    ex.reader.get()),
                  1);
        return;
    }
    const DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* pd = dynamic_cast<QPrintDialog*>(&d);
        if (pd == nullptr)
            return int(QDialog::Rejected);
        pd->printer()->setOutputFormat(QPrinter::PdfFormat);
        pd->printer()->setOutputFileName(QString::fromStdString(out.string()));
        return int(QDialog::Accepted);
    });
    pm.printChoosePrinterAndPrint(1, &ex.record, &params, nullptr, nullptr, &ex.exam, &ex.patient, ex.reader.get());
    SetDialogRunner(old);
}

bool Near(QRgb p, QColor c, int tol = 10)
{
    return std::abs(qRed(p) - c.red()) <= tol && std::abs(qGreen(p) - c.green()) <= tol &&
           std::abs(qBlue(p) - c.blue()) <= tol;
}

int Px(double mm) { return int(std::lround(mm * kPxPerMm)); }

// A rendered part of a page; coordinates stay those of the whole page.
struct Page {
    QImage img;
    int ox = 0, oy = 0;
    bool ok() const { return !img.isNull(); }
    bool Has(int x, int y) const { return x >= ox && y >= oy && x < ox + img.width() && y < oy + img.height(); }
    QRgb At(int x, int y) const { return img.pixel(x - ox, y - oy); }
};

Page Render(const std::filesystem::path& pdf, const QRectF& mm)
{
    const QRect crop(Px(mm.x()), Px(mm.y()), Px(mm.width()), Px(mm.height()));
    return {RenderPdfPage(pdf, 1, kDpi, crop), crop.x(), crop.y()};
}

// Centres (page px) of the runs of matching pixels along a row or a column.
std::vector<double> Runs(const Page& page, bool alongRow, int fixed, int from, int to,
                         const std::function<bool(QRgb)>& match)
{
    std::vector<double> centres;
    int start = -1;
    for (int v = from; v <= to + 1; ++v) {
        const int x = alongRow ? v : fixed, y = alongRow ? fixed : v;
        const bool m = v <= to && page.Has(x, y) && match(page.At(x, y));
        if (m && start < 0)
            start = v;
        if (!m && start >= 0) {
            centres.push_back((start + v - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

class PaperTruth : public ::testing::TestWithParam<Target> {
protected:
    TempDir dir;
    RecordingSink sink;
};

} // namespace

TEST_P(PaperTruth, GridPitchIsOneCentimetre)
{
    const Target t = GetParam();
    SyntheticExam ex(0);
    const auto pdf = dir / "grid.pdf";
    WritePage(t, ex, TestParams(IsLandscape(t)), pdf);
    const double mu = MmPerUnit(t);
    const QPointF o = GridOrigin(t);
    const int nX = IsLandscape(t) ? 26 : 18;
    const int nY = IsLandscape(t) ? 17 : 25;
    const Page page = Render(pdf, QRectF(o.x() * mu - 3, o.y() * mu - 3, nX * 10 + 6, nY * 10 + 6));
    ASSERT_TRUE(page.ok());
    // 1 cm lines: DimGray on the printer, the coloured style in the PDF.
    const QColor cm = IsPrinter(t) ? QColor(105, 105, 105) : QColor::fromRgbF(0.80f, 0.52f, 0.52f);
    const auto match = [&](QRgb p) { return Near(p, cm); };

    // A row half a millimetre below a centimetre line crosses only vertical lines.
    const int row = Px((o.y() + 3 * kU) * mu + 0.5);
    const std::vector<double> xs = Runs(page, true, row, Px(o.x() * mu - 2), Px((o.x() + nX * kU) * mu + 2), match);
    ASSERT_EQ(int(xs.size()), nX + 1) << Name(t);
    for (std::size_t k = 1; k < xs.size(); ++k)
        EXPECT_NEAR((xs[k] - xs[k - 1]) / kPxPerMm, 10.0, 0.1) << Name(t) << " column " << k;
    EXPECT_NEAR((xs.back() - xs.front()) / kPxPerMm, nX * 10.0, 0.1) << Name(t);

    // The same down a column half a millimetre right of a centimetre line.
    const int col = Px((o.x() + 2 * kU) * mu + 0.5);
    // The top line lies under the header boxes' frames; the scan starts below it.
    const std::vector<double> ys = Runs(page, false, col, Px(o.y() * mu + 2), Px((o.y() + nY * kU) * mu + 2), match);
    ASSERT_EQ(int(ys.size()), nY) << Name(t) << ::testing::PrintToString(ys);
    for (std::size_t k = 1; k < ys.size(); ++k)
        EXPECT_NEAR((ys[k] - ys[k - 1]) / kPxPerMm, 10.0, 0.1) << Name(t) << " row " << k;
}

TEST_P(PaperTruth, CalibrationPulseIsFiveMillimetresByOneMillivolt)
{
    const Target t = GetParam();
    SyntheticExam ex(0);
    const auto pdf = dir / "pulse.pdf";
    WritePage(t, ex, TestParams(IsLandscape(t)), pdf);
    const double mu = MmPerUnit(t);
    const QPointF o = GridOrigin(t);
    const int nY = IsLandscape(t) ? 17 : 25;
    const Page page = Render(pdf, QRectF(o.x() * mu - 3, o.y() * mu - 3, 40, nY * 10 + 6));
    ASSERT_TRUE(page.ok());
    const double h = kU;          // 10 mm/mV
    const double yc = o.y() + h + 4; // the grid's top left corner
    const auto pulse = [&](QRgb p) {
        return IsPrinter(t) ? (qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40) : Near(p, QColor::fromRgbF(0.96f, 0, 0));
    };
    const int x0 = Px(o.x() * mu + 1), x1 = Px((o.x() + 6 + 1.6 * kU) * mu);
    // Vertical edges: crossed by a row at mid-height of the pulse.
    const std::vector<double> edges = Runs(page, true, Px((yc - h / 2) * mu), x0, x1, pulse);
    ASSERT_EQ(edges.size(), 2u) << Name(t);
    EXPECT_NEAR((edges[1] - edges[0]) / kPxPerMm, 5.0, 0.1) << Name(t);
    // A column through the pulse's top meets it once; one beside the pulse
    // meets the baseline once.
    const int y0 = Px((o.y() + 2) * mu), y1 = Px((o.y() + nY * kU) * mu);
    const std::vector<double> top = Runs(page, false, Px((o.x() + 6 + 0.75 * kU) * mu), y0, y1, pulse);
    const std::vector<double> base = Runs(page, false, Px((o.x() + 6 + 0.3 * kU) * mu), y0, y1, pulse);
    ASSERT_EQ(top.size(), 1u) << Name(t);
    ASSERT_EQ(base.size(), 1u) << Name(t);
    EXPECT_NEAR((base[0] - top[0]) / kPxPerMm, 10.0, 0.1) << Name(t);
}

TEST_P(PaperTruth, KnownSamplesAreTwentyFiveMillimetresPerSecondApart)
{
    const Target t = GetParam();
    // Triangles of 1 mV peaking at samples 1000 and 1500 (2 s and 3 s).
    const auto triangle = [](int, int i) {
        for (int peak : {1000, 1500}) {
            const int dist = std::abs(i - peak);
            if (dist < 50)
                return 1000 - dist * 20;
        }
        return 0;
    };
    SyntheticExam ex(10, triangle);
    const auto pdf = dir / "samples.pdf";
    PrintSignalParams params = TestParams(IsLandscape(t), 1);
    WritePage(t, ex, params, pdf);
    const double mu = MmPerUnit(t);
    const QPointF o = GridOrigin(t);
    const double top = IsLandscape(t) ? 100 : 130, height = IsLandscape(t) ? 650 : 950;
    const double baseline = top + int(height) / 2;
    // Half height of the triangles, 5 mm above the baseline.
    const int row = Px(baseline * mu - 5.0);
    const auto black = [](QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; };
    const Page page = Render(pdf, QRectF(o.x() * mu, baseline * mu - 8, 120, 6));
    ASSERT_TRUE(page.ok());
    const std::vector<double> xs = Runs(page, true, row, Px((o.x() + 31) * mu), Px(o.x() * mu + 119), black);
    ASSERT_EQ(xs.size(), 4u) << Name(t);
    const double apex1 = (xs[0] + xs[1]) / 2, apex2 = (xs[2] + xs[3]) / 2;
    EXPECT_NEAR((apex2 - apex1) / kPxPerMm, 25.0, 0.1) << Name(t);
    // Each triangle is 1.25 mm either side of its apex at half height.
    EXPECT_NEAR((xs[1] - xs[0]) / kPxPerMm, 2.5, 0.2) << Name(t);
    // Sample 1000 lies 2 s = 50 mm after the first column of the trace.
    const double firstColumn = (o.x() + 30 + 0.5) * mu;
    EXPECT_NEAR(apex1 / kPxPerMm - firstColumn, 50.0, 0.1) << Name(t);
}

INSTANTIATE_TEST_SUITE_P(Targets, PaperTruth,
                         ::testing::Values(Target::PdfLandscape, Target::PdfPortrait, Target::PrinterLandscape,
                                           Target::PrinterPortrait),
                         [](const auto& info) {
                             std::string n = Name(info.param);
                             for (char& c : n)
                                 if (c == ' ')
                                     c = '_';
                             return n;
                         });

TEST(PaperTruthLayout, TwoColumnRowsAndTheLeadTwoStripSitWhereTheRulerExpects)
{
    TempDir dir;
    RecordingSink sink;
    SyntheticExam ex(10); // flat traces draw their baselines
    PrintSignalParams p = TestParams(true, 12);
    p.twoColumns = 1;
    p.downIIchannel = 1;
    const auto pdf = dir / "strip.pdf";
    WritePage(Target::PdfLandscape, ex, p, pdf);
    const double mu = MmPerUnit(Target::PdfLandscape);
    const auto black = [](QRgb px) { return qRed(px) < 40 && qGreen(px) < 40 && qBlue(px) < 40; };
    // Rows 90 units apart from 145 in both columns, the strip's baseline at 705.
    for (double x : {40.0 + 200, 40.0 + 26 * 20 + 1 + 200}) {
        const Page page = Render(pdf, QRectF(x * mu - 1, 0, 2, 210));
        ASSERT_TRUE(page.ok());
        const std::vector<double> ys = Runs(page, false, Px(x * mu), Px(90 * mu), Px(740 * mu), black);
        const std::vector<double> expected = {145, 235, 325, 415, 505, 595, 705};
        ASSERT_EQ(ys.size(), expected.size()) << x;
        for (std::size_t i = 0; i < ys.size(); ++i)
            EXPECT_NEAR(ys[i] / kPxPerMm, expected[i] * mu, 0.1) << x << " row " << i;
    }
}
