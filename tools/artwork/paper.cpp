// Millimetre backgrounds of the review and representative windows. The
// traces are drawn at exactly 40 px/cm, so the grid is laid pixel by pixel
// rather than with antialiased lines: every line is one pixel wide and sits
// on a whole pixel, a 1 cm line on x = 0, 40, 80, ... (and y likewise).
#include "artwork.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <vector>

namespace artwork {
namespace {

// Colour table index of a grid position: 0 paper, 1 mm, 2 5 mm, 3 cm.
int LineWeight(int pixel)
{
    if (pixel % (10 * kPixelsPerMm) == 0)
        return 3;
    if (pixel % (5 * kPixelsPerMm) == 0)
        return 2;
    if (pixel % kPixelsPerMm == 0)
        return 1;
    return 0;
}

// Paper, 1 mm, 5 mm and 1 cm colours; each step clearly darker than the last.
std::array<QRgb, 4> PaperColours(PaperTheme theme)
{
    switch (theme) {
    case PaperTheme::Yellow:
        return {qRgb(255, 248, 214), qRgb(246, 216, 160), qRgb(238, 163, 96), qRgb(214, 88, 40)};
    case PaperTheme::Blue:
        return {qRgb(240, 247, 253), qRgb(200, 222, 244), qRgb(134, 176, 226), qRgb(60, 112, 184)};
    case PaperTheme::Pink:
        return {qRgb(255, 242, 242), qRgb(248, 206, 206), qRgb(236, 148, 148), qRgb(204, 60, 60)};
    case PaperTheme::Analysis:
        break;
    }
    // The representative window: pale green paper, so it is never taken for
    // the review window's themes.
    return {qRgb(244, 250, 242), qRgb(212, 232, 205), qRgb(160, 204, 150), qRgb(84, 150, 74)};
}

}  // namespace

QImage DrawPaper(PaperTheme theme)
{
    // An indexed image: four colours keep the file small and fast to write.
    QImage image(kPaperWidth, kPaperHeight, QImage::Format_Indexed8);
    const std::array<QRgb, 4> colours = PaperColours(theme);
    image.setColorTable(QList<QRgb>(colours.begin(), colours.end()));

    std::vector<uchar> columnWeight(kPaperWidth);
    for (int x = 0; x < kPaperWidth; ++x)
        columnWeight[x] = static_cast<uchar>(LineWeight(x));

    for (int y = 0; y < kPaperHeight; ++y) {
        const int rowWeight = LineWeight(y);
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kPaperWidth; ++x)
            line[x] = static_cast<uchar>(std::max<int>(rowWeight, columnWeight[x]));
    }
    return image;
}

}  // namespace artwork
