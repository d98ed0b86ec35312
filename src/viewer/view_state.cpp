#include "viewer/view_state.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numbers>


namespace {
const char* const kGroup1[] = {"I", "II", "III", "avR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
const char* const kGroup3[] = {"I-II-III", "aVR-aVL-aVF", "V1-V2-V3", "V4-V5-V6"};
const char* const kGroup6[] = {"I-II-III-aVR-aVL-aVF", "V1-V2-V3-V4-V5-V6"};
const char* const kGroup12[] = {"2 columns: I-II-III-aVR-aVL-aVF / V1-V2-V3-V4-V5-V6",
                                "1 column: I-II-III-aVR-aVL-aVF-V1-V2-V3-V4-V5-V6"};
const char* const kDisplayNames[] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};

template <std::size_t N>
std::vector<QString> List(const char* const (&items)[N])
{
    std::vector<QString> out;
    for (const char* s : items)
        out.push_back(QString::fromLatin1(s));
    return out;
}
} // namespace

std::vector<QString> LeadGroupList(int nLeads)
{
    switch (nLeads) {
    case 1: return List(kGroup1);
    case 3: return List(kGroup3);
    case 6: return List(kGroup6);
    default: return List(kGroup12);
    }
}

int LeadNumberIndex(int nLeads)
{
    for (std::size_t i = 0; i < leadNumberArray.size(); ++i)
        if (leadNumberArray[i].value == nLeads)
            return int(i);
    return -1;
}

std::vector<QString> LeadNames(int nLeads, int nGroup)
{
    int first = 0;
    int count = 12;
    if (nLeads == 1 || nLeads == 3 || nLeads == 6) {
        const int groups = 12 / nLeads;
        nGroup = std::clamp(nGroup, 0, groups - 1);
        first = nGroup * nLeads;
        count = nLeads;
    }
    std::vector<QString> out;
    for (int i = 0; i < count; ++i)
        out.push_back(QString::fromLatin1(kDisplayNames[first + i]));
    return out;
}

RowGeometry ComputeRowGeometry(int nLeads, int nGroup, int H, int T)
{
    RowGeometry g;
    if (nLeads <= 0)
        return g; // spacing 100, first baseline 100
    const int area = H - T - 5;
    g.bTwoColumns = nLeads == 12 && nGroup == 0;
    const int rows = g.bTwoColumns ? 6 : nLeads;
    g.nYDiff = area / rows;
    g.nYStartPos = (T - 15) + g.nYDiff / 2;
    for (int i = 0; i < std::min(nLeads, kMaxSigRows); ++i) {
        const int row = g.bTwoColumns && i >= 6 ? i - 6 : i;
        g.pYSigBase[std::size_t(i)] = g.nYStartPos + row * g.nYDiff;
    }
    return g;
}

int ViewScreenLenMS(int width, int speed)
{
    if (speed <= 0)
        return 0;
    return int(int64_t((width - 200) / 4) * 10 * 1000 / speed);
}

int NavScreenLenMS(int width, int speed, bool twoColumns)
{
    if (speed <= 0)
        return 0;
    int w = (width - 20) / 4;
    if (twoColumns)
        w /= 2;
    return int(int64_t(w) * 10 * 1000 / speed);
}

int32_t PositionAfterScaleChange(int32_t pos, int32_t examLen, int screenLen, bool longExam)
{
    if (examLen > 0 && examLen < screenLen)
        return longExam ? std::max(0, pos - screenLen / 2) : 0;
    return pos;
}

int32_t NavBegin() { return 0; }

int32_t NavEnd(int32_t pos, int32_t L, int32_t S) { return L > S ? L - S / 2 : pos; }

int32_t NavPrev(int32_t pos) { return std::max(0, pos - 1000); }

int32_t NavNext(int32_t pos, int32_t L, int32_t S)
{
    if (L > S && pos + 1000 <= L - S / 2)
        return pos + 1000;
    return pos;
}

int32_t NavNextPage(int32_t pos, int32_t L, int32_t S)
{
    if (L <= S)
        return pos;
    if (pos + S <= L - S / 2)
        return pos + S;
    if (pos + S / 2 <= L - S / 2)
        return pos + S / 2;
    return pos;
}

int32_t NavPrevPage(int32_t pos, int32_t S) { return std::max(0, pos - S); }

ArrowDrawing ComputeArrow(int x1, int y1, int x2, int y2, int amplitude, int speed)
{
    ArrowDrawing d;
    constexpr double pi = std::numbers::pi;
    // A vertical drag divides by zero on purpose: atan of ±infinity is ±pi/2.
    const double a = std::atan(double(y2 - y1) / double(x2 - x1));
    int s = x1 > x2 ? -1 : 1;
    const int dx1 = int(12 * std::cos(a + pi / 9)) * s;
    const int dy1 = int(12 * std::sin(a + pi / 9)) * s;
    const int dx2 = int(12 * std::cos(a - pi / 9)) * s;
    const int dy2 = int(12 * std::sin(a - pi / 9)) * s;
    d.lines.push_back({QPoint(x1, y1), QPoint(x2, y2)});
    // The system's decimal separator, without thousands grouping ("1000.0 ms").
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    d.bAmplitude = a > pi / 4 || a < -pi / 4;
    if (d.bAmplitude) {
        d.lines.push_back({QPoint(x1 - 10, y1), QPoint(x1 + 10, y1)});
        d.lines.push_back({QPoint(x2 - 10, y2), QPoint(x2 + 10, y2)});
        s = y2 < y1 ? -1 : 1;
        d.bShort = std::abs(y2 - y1) < 20;
    } else {
        d.lines.push_back({QPoint(x1, y1 - 10), QPoint(x1, y1 + 10)});
        d.lines.push_back({QPoint(x2, y2 - 10), QPoint(x2, y2 + 10)});
        d.bShort = std::abs(x2 - x1) < 20;
    }
    if (!d.bShort) {
        d.lines.push_back({QPoint(x2, y2), QPoint(x2 - dx1, y2 - dy1)});
        d.lines.push_back({QPoint(x1, y1), QPoint(x1 + dx1, y1 + dy1)});
        d.lines.push_back({QPoint(x2, y2), QPoint(x2 - dx2, y2 - dy2)});
        d.lines.push_back({QPoint(x1, y1), QPoint(x1 + dx2, y1 + dy2)});
    } else {
        d.lines.push_back({QPoint(x1, y1), QPoint(x1 - dx1, y1 - dy1)});
        d.lines.push_back({QPoint(x2, y2), QPoint(x2 + dx1, y2 + dy1)});
        d.lines.push_back({QPoint(x1, y1), QPoint(x1 - dx2, y1 - dy2)});
        d.lines.push_back({QPoint(x2, y2), QPoint(x2 + dx2, y2 + dy2)});
    }
    if (d.bAmplitude) {
        const double mv = amplitude > 0 ? double(y2 - y1) / (amplitude * 4.0 * s) : 0.0;
        d.text = locale.toString(mv, 'f', 2) + QStringLiteral(" mV");
        d.textPos = QPoint((x1 + x2) / 2 + 12, (y1 + y2) / 2);
    } else {
        const double ms = speed > 0 ? double(x2 - x1) * s * 2500.0 / speed : 0.0;
        d.text = locale.toString(ms, 'f', 1) + QStringLiteral(" ms");
        const int m = (y1 + y2) / 2 + (y1 < y2 ? -20 : 20);
        d.textPos = QPoint((x1 + x2) / 2 + 20 * s, m);
    }
    return d;
}
