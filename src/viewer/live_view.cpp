#include "viewer/live_view.h"

#include "core/message_sink.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

using Ring = device::LiveRing;
constexpr int kRestartWindow = 832000;  // a position that went back by less: the ring was restarted
constexpr int kMaxBatchWords = 650, kCatchUpWords = 507, kJumpWords = 6500;

// Frame words shown in the rows (display order I, II, III, aVR, aVL, aVF, V1-V6).
constexpr std::array<int, 12> kDisplayWords = {0, 1, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7};

int SpeedFactor(int speed) { return speed >= 1000 ? 4 : speed >= 500 ? 2 : 1; }

}  // namespace

LiveSignalView::LiveSignalView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LiveSignalView::SetBackground(const QImage& background) {
    m_background = background;
    ResetDrawValues();
}

void LiveSignalView::SetLayout(int leads, int group, int speed, int amplitude) {
    m_nLeads = leads;
    m_nGroup = group;
    m_nSpeed = std::max(speed, 1);
    m_nAmplitude = amplitude;
    m_fSamplePerPixel = 1250.0f / float(m_nSpeed);  // frames per column at 4 px/mm; speed in tenths of mm/s
    m_rows = ComputeRowGeometry(leads, group, height(), 0);
    EnsureImage();
    ResetDrawValues();
}

void LiveSignalView::resizeEvent(QResizeEvent*) { EnsureImage(); }

// The image follows the widget's size; a hidden widget gets no resize event.
void LiveSignalView::EnsureImage() {
    if (m_image.size() == size()) return;
    m_image = QImage(size(), QImage::Format_RGB32);
    m_rows = ComputeRowGeometry(m_nLeads, m_nGroup, height(), 0);
    ResetDrawValues();
}

void LiveSignalView::Erase(int x, int w) {
    if (m_image.isNull() || w <= 0) return;
    const QRect strip(x, 0, w, height());
    QPainter p(&m_image);
    if (m_background.isNull()) p.fillRect(strip, Qt::white);
    else p.drawImage(strip.topLeft(), m_background, strip);
    update(strip);
}

void LiveSignalView::ResetDrawValues() {
    m_nPixelCount = 0;
    m_fPixelCountDiff = 0;
    m_xSignalPos = kSweepStart;
    m_bColumnStarted = false;
    Erase(0, width() + 10);
}

int LiveSignalView::RowWord(int row) const {
    if (m_nLeads == 1) return kDisplayWords[std::size_t(std::clamp(m_nGroup, 0, 11))];
    if (m_nLeads == 3) {
        static constexpr int kGroups[4][3] = {{0, 1, 8}, {9, 10, 11}, {2, 3, 4}, {5, 6, 7}};
        return kGroups[std::clamp(m_nGroup, 0, 3)][row];
    }
    if (m_nLeads == 6) return kDisplayWords[std::size_t((m_nGroup == 1 ? 6 : 0) + row)];
    return kDisplayWords[std::size_t(row)];
}

void LiveSignalView::SetLeadMinMax(int leads, int /*group*/, int a, const Ring::Frame& frame) {
    for (int r = 0; r < leads; ++r) {
        const int y = m_rows.pYSigBase[std::size_t(r)] - a * frame[std::size_t(RowWord(r))] / 100;
        if (!m_bColumnStarted) {
            m_nYLeadMin[r] = m_nYLeadMax[r] = y;
        } else {
            m_nYLeadMin[r] = std::min(m_nYLeadMin[r], y);
            m_nYLeadMax[r] = std::max(m_nYLeadMax[r], y);
        }
    }
    m_bColumnStarted = true;
}

// The points of one finished column c of every row.
void LiveSignalView::CompleteColumn(int c, int leads) {
    const bool firstOfSweep = m_xSignalPos == kSweepStart && c == 0;
    for (int r = 0; r < leads; ++r) {
        int& n = m_nPointCount[std::size_t(r)];
        if (n > 147) break;  // guard: the rows after it get no points for this column
        auto& pts = m_onlinePoints[std::size_t(r)];
        const int X = m_xSignalPos + c + (m_rows.bTwoColumns && r >= 6 ? width() / 2 : 0);
        const int cMin = m_nYLeadMin[r], cMax = m_nYLeadMax[r];
        int& pMin = m_nYPrevMin[r];
        int& pMax = m_nYPrevMax[r];
        int nextMin = cMin, nextMax = cMax;
        if (firstOfSweep || m_nSpeed <= 50) {
            pts[n++] = {X, cMin};
            pts[n++] = {X, cMax};
        } else if (pMax <= cMin) {
            pts[n++] = {X - 1, pMax};
            pts[n++] = {X, cMin};
            pts[n++] = {X, cMax};
        } else if (pMin >= cMax) {
            pts[n++] = {X - 1, pMin};
            pts[n++] = {X, cMax};
            pts[n++] = {X, cMin};
        } else if (pMax >= cMax && pMin <= cMax && pMin >= cMin) {
            pts[n++] = {X - 1, pMin};
            pts[n++] = {X, pMin};
            pts[n++] = {X, cMin};
            nextMin = nextMax = cMin;
        } else if (pMin <= cMin && pMax >= cMin && pMax <= cMax) {
            pts[n++] = {X - 1, pMax};
            pts[n++] = {X, pMax};
            pts[n++] = {X, cMax};
            nextMin = pMax;
        } else {
            pts[n++] = {X, cMax};
            pts[n++] = {X, cMin};
        }
        pMin = nextMin;
        pMax = nextMax;
    }
}

int LiveSignalView::SetLeadPoints(int leads, int frames, int& paceMark) {
    paceMark = 0;
    const int a = m_nAmplitude / 5;
    const int start = m_xSignalPos == kSweepStart ? 0 : 1;
    for (int r = 0; r < leads; ++r) {
        m_nPointCount[std::size_t(r)] = start;
        if (start == 1) m_onlinePoints[std::size_t(r)][0] = m_onlinePoints[std::size_t(r)][kPoints - 1];
    }
    bool missing = false;
    int columns = 0;
    int32_t pos = m_nPrevBuffPos;
    for (int i = 0; i < frames; ++i) {
        const Ring::Frame frame = m_ring->ReadFrame(pos);
        pos = Ring::Next(pos);
        if (frame[Ring::kStatusWord] & Ring::kValidSample) SetLeadMinMax(leads, m_nGroup, a, frame);
        else missing = true;
        ++m_nPixelCount;
        const float due = m_fSamplePerPixel + m_fPixelCountDiff;
        if (float(m_nPixelCount) >= due) {
            m_fPixelCountDiff = due - float(m_nPixelCount);
            if (m_bColumnStarted) CompleteColumn(columns, leads);
            m_bColumnStarted = false;
            m_nPixelCount = 0;
            ++columns;
        }
    }
    for (int r = 0; r < leads; ++r) {
        const int n = m_nPointCount[std::size_t(r)];
        auto& pts = m_onlinePoints[std::size_t(r)];
        if (n >= 1 + start)
            std::fill(pts.begin() + n, pts.end(), pts[std::size_t(n - 1)]);
    }
    return missing ? -columns : columns;
}

int LiveSignalView::DrawTick() {
    EnsureImage();
    if (!m_ring || m_image.isNull()) return 0;
    int64_t E = m_ring->Position();
    if (E == m_nPrevBuffPos) return 0;
    if (E < m_nPrevBuffPos) {
        if (m_nPrevBuffPos - E < kRestartWindow) {
            m_nPrevBuffPos = int32_t(E);
            TraceLine("live view: the ring restarted behind the drawn position");
            return 0;
        }
        E += Ring::kWords;
    }
    int64_t N = E % Ring::kWords;
    int64_t D = E - m_nPrevBuffPos;
    int jump = 0;
    if (D > kCatchUpWords) {
        if (D > kJumpWords) {
            jump = int(-D * m_nSpeed / 16250);
        } else {
            D = D > kMaxBatchWords ? kMaxBatchWords : kCatchUpWords;
            N = (m_nPrevBuffPos + D) % Ring::kWords;
        }
    }
    const int frames = int(D / Ring::kFrameWords);
    const int k = SpeedFactor(m_nSpeed);
    const int eraseWidth = 2 * k + 40 + (jump ? -jump : frames / 4);
    Erase(m_xSignalPos + 1 + 12 * k, eraseWidth);
    if (m_rows.bTwoColumns) Erase(width() / 2 + m_xSignalPos + 1 + 12 * k, eraseWidth);

    int moved = jump;
    if (!jump) {
        int paceMark = 0;
        moved = SetLeadPoints(m_nLeads, frames, paceMark);
    }
    const int rows = std::min(m_nLeads, kRows);
    if (moved > 0) {
        QPainter p(&m_image);
        p.setPen(QPen(Qt::black, 1.0));
        QRect dirty;
        for (int r = 0; r < rows; ++r) {
            const auto& pts = m_onlinePoints[std::size_t(r)];
            p.drawPolyline(pts.data(), kPoints);
            dirty |= QRect(pts[0], pts[kPoints - 1]).normalized().adjusted(-2, -height(), 2, height());
        }
        update(dirty & rect());
        m_xSignalPos += moved;
    } else {
        if (m_nSpeed >= 250) {
            QPainter p(&m_image);
            p.setPen(QPen(Qt::black, 2.0));
            for (int r = 0; r < rows; ++r) {
                const int x = m_xSignalPos + (m_rows.bTwoColumns && r >= 6 ? width() / 2 : 0);
                p.drawLine(x - 3, RowBaseline(r), x - 1, RowBaseline(r));
            }
            update();
        }
        m_xSignalPos -= moved;
    }
    if (m_xSignalPos >= SweepEnd()) {
        m_xSignalPos = kSweepStart;
        const int w = k == 4 ? 160 : 40 + 40 * k;  // 80, 120 at 50 mm/s, 160 at 100 mm/s
        Erase(0, w);
        if (m_rows.bTwoColumns) Erase(width() / 2, w);
    }
    m_nPrevBuffPos = int32_t(N);
    return moved;
}

QString LiveSignalView::HeartRateText(const QString& label, int rate) {
    return rate >= 1 && rate <= 299 ? label + QString::number(rate) : label;
}

void LiveSignalView::SetRowNames(std::vector<QString> names) {
    m_rowNames = std::move(names);
    update();
}

void LiveSignalView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect().topLeft(), m_image, event->rect());
    // Row names above each baseline, in the right column past the divider,
    // as the review window places them.
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    const int ascent = QFontMetrics(font).ascent();
    const int rows = std::min<int>(std::min(m_nLeads, kRows), int(m_rowNames.size()));
    for (int r = 0; r < rows; ++r) {
        const bool right = m_rows.bTwoColumns && r >= 6;
        const int x = 5 + (right ? width() / 2 + 10 : 0);
        p.drawText(QPoint(x, RowBaseline(r) - 18 + ascent), m_rowNames[std::size_t(r)]);
    }
    // The 1 mV calibration mark at the left edge (4 px per mm), centred in the
    // gap between the first two rows so that it never covers a row's name.
    const int h = m_nAmplitude * 4;
    const int y0 = rows >= 2 ? (RowBaseline(0) + RowBaseline(1)) / 2 + h / 2 : height() / 2 + h / 2;
    p.drawPolyline(QPolygon({QPoint(0, y0), QPoint(4, y0), QPoint(4, y0 - h), QPoint(16, y0 - h), QPoint(16, y0),
                             QPoint(22, y0)}));
}
