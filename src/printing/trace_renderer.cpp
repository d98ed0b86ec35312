// The trace renderer: one vertical min-max segment per column step, joined to
// its neighbours by short connectors, so a trace looks continuous at any paper
// speed and sampling rate.

#include "printing/print_manager.h"

#include "printing/print_canvas.h"
#include "platform/ui_text.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kUnit = kPrintUnitsPerCm;
constexpr double kScreenUnit = 40.0;
// A buffer takes at most three more points once this many are used.
constexpr int kBufferStop = kScreenPoints - 3;

// Where one trace's segments go: a paper canvas, a screen painter, or a
// screen point buffer.
struct TraceOut {
    PrintCanvas* canvas = nullptr;
    QPainter* screen = nullptr;
    ScreenPointBuffer* buffer = nullptr;
    int used = 0;

    void Seg(double x1, double y1, double x2, double y2)
    {
        if (buffer)
            return;
        if (canvas)
            canvas->Line(x1, y1, x2, y2);
        else if (screen)
            screen->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    void Pt(double x, double y)
    {
        if (buffer && used < kScreenPoints)
            (*buffer)[std::size_t(used++)] = QPointF(x, y);
    }
    void Finish()
    {
        if (!buffer)
            return;
        const QPointF fill = used > 0 ? (*buffer)[std::size_t(used - 1)] : QPointF(0, -100);
        for (int i = used; i < kScreenPoints; ++i)
            (*buffer)[std::size_t(i)] = fill;
    }
};

struct TraceScale {
    double q;        // samples per column step
    double d;        // sample units per layout unit vertically
    double step;     // column step in layout units
    double width;    // drawn width in samples
    bool slow;       // 2.5 and 5 mm/s
    bool paper;      // printer or PDF: flat columns get one unit
};

void RunTrace(TraceOut& out, const int16_t* smp, int nAvail, int i0, const TraceScale& sc, double xStart, double base)
{
    if (smp == nullptr || nAvail <= 0 || i0 < 0)
        return;
    const auto Y = [&](int v) { return base - v / sc.d; };
    int idx = i0;
    double b = 0;
    double x = xStart;
    bool first = true;
    double ptop = 0, pbot = 0;
    const double s = sc.step;
    while (idx < nAvail - 2 * sc.q && (idx - i0) < sc.width) {
        if (out.buffer && out.used > kBufferStop)
            break;
        int mn = INT_MAX, mx = INT_MIN;
        bool any = false;
        while (idx < nAvail && (idx - i0) < b + sc.q) {
            const int v = smp[idx++];
            mn = std::min(mn, v);
            mx = std::max(mx, v);
            any = true;
        }
        if (!any) {
            // A column without a sample of its own (q < 1) takes the mean of
            // its neighbours, so the trace has no gaps.
            const int last = smp[std::max(idx - 1, 0)];
            const int next = idx < nAvail ? smp[idx] : last;
            mn = mx = (last + next) / 2;
        }
        b += sc.q;
        x += s;
        double ytop = Y(mx), ybot = Y(mn);

        if (sc.slow) {
            const double mid = (ytop + ybot) / 2;
            if (!first)
                out.Seg(x - s, (ptop + pbot) / 2, x, mid);
            out.Seg(x, ytop, x, ybot);
            out.Pt(x, mid);
            out.Pt(x, ybot);
            out.Pt(x, ytop);
            ptop = ytop;
            pbot = ybot;
            first = false;
            continue;
        }
        if (first) {
            out.Seg(x, ytop, x, ybot);
            out.Pt(x, ytop);
            out.Pt(x, ybot);
            ptop = ytop;
            pbot = ybot;
            first = false;
            continue;
        }
        double ntop = ytop, nbot = ybot;
        if (pbot <= ytop) {
            out.Seg(x - s, pbot, x, ytop);
            out.Seg(x, ytop, x, ybot);
            out.Pt(x - s, pbot);
            out.Pt(x, ytop);
            out.Pt(x, ybot);
        } else if (ptop >= ybot) {
            out.Seg(x - s, ptop, x, ybot);
            out.Seg(x, ybot, x, ytop);
            out.Pt(x - s, ptop);
            out.Pt(x, ybot);
            out.Pt(x, ytop);
        } else if (pbot >= ybot && ytop <= ptop && ptop <= ybot) {
            out.Seg(x - s, ptop, x, ptop);
            out.Seg(x, ptop, x, ytop);
            out.Pt(x - s, ptop);
            out.Pt(x, ptop);
            out.Pt(x, ytop);
            ntop = ytop;
            nbot = ptop;
        } else if (ptop <= ytop && ytop <= pbot && pbot <= ybot) {
            out.Seg(x - s, pbot, x, pbot);
            out.Seg(x, pbot, x, ybot);
            out.Pt(x - s, pbot);
            out.Pt(x, pbot);
            out.Pt(x, ybot);
            ntop = pbot;
            nbot = ybot;
        } else {
            if (sc.paper && ytop == ybot) {
                if (ptop < ytop)
                    ytop -= 1;
                else
                    ybot += 1;
            }
            out.Seg(x, ytop, x, ybot);
            out.Pt(x, ytop);
            out.Pt(x, ybot);
            ntop = ytop;
            nbot = ybot;
        }
        ptop = ntop;
        pbot = nbot;
    }
}

} // namespace

sig_single_lead* CPrintManager::SetAnaLead(const sig_lead_group* refBeats, int i)
{
    if (i < 0 || i >= kRecordLeads || refBeats == nullptr)
        return nullptr;
    return refBeats->pLeads[std::size_t(kDisplayToSlot[std::size_t(i)])];
}

void CPrintManager::DrawSignal(PrintPageEventArgs* ev, ScreenPaintEvent* e, PdfDocument* pdf, double fXCm,
                               int nPageLeft, int nCurrYSize, int nYMove, int nCurrSpeed, int nCurrAmplitude,
                               int nAnalysis, int n2Columns, ILongPrintSource* longData, const ecg_scp_data* scpData,
                               const ExamData* examData, const ExamData* secondExamData, int nComparison, int montage,
                               ScreenPointBuffers* points)
{
    (void)montage;
    (void)longData;
    if (scpData != nullptr)
        m_pEcgScpData = const_cast<ecg_scp_data*>(scpData);
    if (examData != nullptr)
        m_pExamData = examData;
    if (examData == nullptr)
        return;
    const bool screen = e != nullptr && e->Graphics != nullptr;
    PrintCanvas* canvas = screen ? nullptr : (ev ? ev->Graphics : pdf ? pdf->Canvas() : nullptr);
    if (!screen && canvas == nullptr && points == nullptr)
        return;
    const bool isPdf = !screen && ev == nullptr;
    const bool analysis = nAnalysis == 1;
    if (analysis && (scpData == nullptr || scpData->pRefBeats == nullptr))
        return;
    if (!analysis && (screen || points) && m_pShownGroup == nullptr)
        return;
    const sig_lead_group& group = analysis ? *scpData->pRefBeats : (screen || points) ? *m_pShownGroup : m_printGroup;
    const int count = analysis ? kRecordLeads : (group.nLeads <= 0 ? 12 : std::min<int>(group.nLeads, 12));
    const int nSamples = analysis ? (scpData ? scpData->nRefSamplesPerLead : 0) : examData->nSamples;
    const int rate = examData->nSamplingRate;
    const int resolution = examData->nAmplitudeUnit;
    if (nSamples <= 0 || rate <= 0 || resolution <= 0 || nCurrSpeed <= 0 || nCurrAmplitude <= 0)
        return;

    const bool onScreen = screen || (points != nullptr && ev == nullptr && pdf == nullptr);
    const double Uu = onScreen ? kScreenUnit : kUnit;
    const double U2 = onScreen ? kScreenUnit : 2 * kUnit;
    TraceScale sc{};
    sc.q = (rate * 100.0 / U2) / nCurrSpeed;
    sc.d = (1e7 / Uu) / resolution / nCurrAmplitude;
    sc.step = onScreen ? 1.0 : 0.5;
    sc.slow = nCurrSpeed <= 50;
    sc.paper = !onScreen;
    const bool two = n2Columns == 1 && count == 12;
    const double colOffset = fXCm * 40 / 2 + 1;
    if (onScreen)
        sc.width = two && !analysis ? (fXCm * Uu - nPageLeft - 50) * sc.q / 2 : (fXCm * Uu - 24.1) * sc.q;
    else {
        // A trace ends 2 units inside the grid's right edge (the left column
        // of two before the right column's label).
        const double gridRight = nPageLeft - (analysis ? kBeatsIndent : 0) + fXCm * Uu - 2;
        sc.width = (gridRight - (nPageLeft + (two ? colOffset : 0) + 30)) / sc.step * sc.q;
    }

    const bool longExam = examData->nLongExam == 1;
    const int pos = onScreen ? m_nViewPos : m_nCurrPrintPos;
    const int startMs = analysis || longExam ? 0 : pos;
    const int i0 = int(int64_t(startMs) * rate / 1000);
    const int yMove = nYMove - (analysis && onScreen ? 30 : 0);
    const int rowHeight = ((two || analysis) ? 2 * nCurrYSize : nCurrYSize) / count;
    const int firstBase = yMove + rowHeight / 2;
    const int perColumn = two ? count / 2 : count;
    const bool comparison = onScreen && nComparison == 1 && secondExamData != nullptr;

    QPainter* painter = screen ? e->Graphics : nullptr;
    if (painter) {
        QPen pen(m_blackPen2.color, m_blackPen2.width);
        painter->setPen(pen);
    }
    const double colWidth = two ? fXCm * Uu / 2 : fXCm * Uu;
    // Every buffer given is rewritten: one this call does not fill (a lead
    // the group lacks) must not keep a trace of an earlier examination.
    std::array<bool, kScreenBuffers> filled{};
    struct FillRest {
        ScreenPointBuffers* points;
        std::array<bool, kScreenBuffers>& filled;
        ~FillRest()
        {
            if (points == nullptr)
                return;
            for (int k = 0; k < kScreenBuffers; ++k)
                if (!filled[std::size_t(k)] && (*points)[std::size_t(k)] != nullptr)
                    (*points)[std::size_t(k)]->fill(QPointF(0, -100));
        }
    } fillRest{points, filled};
    for (int i = 0; i < count; ++i) {
        const sig_single_lead* lead = analysis ? SetAnaLead(scpData->pRefBeats, i) : group.pLeads[std::size_t(i)];
        if (lead == nullptr || lead->pSamples == nullptr)
            break;
        const int col = two ? i / perColumn : 0;
        const int row = two ? i % perColumn : i;
        const double left = nPageLeft + col * colOffset;
        const double base = firstBase + row * rowHeight;
        const double yShift = comparison ? -20 : 0;
        const QString name = QString::fromLatin1(lead->szName[0] ? lead->szName : LeadNameFromCode(lead->nLeadID).data());
        if (isPdf)
            FittedText(ev, pdf, left, base - 20, name, m_leadFont, analysis ? 12 : 14, 28);
        else if (!onScreen)
            FittedText(ev, pdf, left, base, name, m_leadFont, 12, 28);
        else if (analysis && painter) {
            painter->save();
            painter->setFont(m_leadFont);
            painter->setPen(m_drawBrush);
            painter->drawText(QPointF(left - 2, base), name);
            painter->restore();
        }
        const double x0 = left + 30;
        if (!onScreen && !analysis &&
            std::find(m_unusableLeadCodes.begin(), m_unusableLeadCodes.end(), lead->nLeadID) != m_unusableLeadCodes.end())
            // Above the lead's lane (a flat trace and 2.5 mm around it), clear of
            // the calibration pulse at the start of the first row.
            FittedText(ev, pdf, x0 + 60, base - 30, T(StringId::kNoUsableSignal), m_leadFont, 10, colWidth - 120);
        if (analysis)
            DrawMeasurePoints(e, ev, pdf, x0, base, nCurrSpeed, Uu);
        else if (scpData != nullptr && scpData->globalMeas.nSpikes > 0)
            DrawPMSpikes(e, ev, pdf, scpData, int(x0), int(base), nCurrSpeed, colWidth, Uu, pos);
        if (canvas) {
            canvas->Stroke();
            canvas->SetLineWidth(isPdf ? 1.0 : m_blackPen2.width);
            canvas->SetStrokeColor(m_blackPen2.color);
        }
        TraceOut out;
        out.canvas = canvas;
        out.screen = painter;
        out.buffer = points ? (*points)[std::size_t(i)] : nullptr;
        filled[std::size_t(i)] = true;
        const int avail = std::min(nSamples, lead->nLen);
        if (canvas)
            canvas->MarkTraces(true);
        RunTrace(out, lead->pSamples, avail, i0, sc, x0, base + yShift);
        out.Finish();
        if (canvas)
            canvas->MarkTraces(false);

        if (comparison) {
            const sig_single_lead* lead2 =
                m_pComparedGroup != nullptr ? m_pComparedGroup->pLeads[std::size_t(i)] : nullptr;
            if (lead2 == nullptr || lead2->pSamples == nullptr)
                continue;
            TraceOut out2;
            out2.screen = painter;
            out2.buffer = points && i + count < kScreenBuffers ? (*points)[std::size_t(i + count)] : nullptr;
            if (i + count < kScreenBuffers)
                filled[std::size_t(i + count)] = true;
            const int start2 = secondExamData->nLongExam == 1 ? 0 : m_nViewPos;
            const int avail2 = std::min(secondExamData->nSamples, lead2->nLen);
            RunTrace(out2, lead2->pSamples, avail2, int(int64_t(start2) * rate / 1000), sc, x0, base);
            out2.Finish();
        }
    }
}

void CPrintManager::DrawPMSpikes(ScreenPaintEvent* e, PrintPageEventArgs* ev, PdfDocument* pdf,
                                 const ecg_scp_data* scpData, int nX, int nYBase, int nCurrSpeed, double nCurrXSize,
                                 double fCmX, int nCurrSigPos)
{
    if (scpData == nullptr)
        return;
    QPainter* painter = e ? e->Graphics : nullptr;
    PrintCanvas* canvas = painter ? nullptr : (ev ? ev->Graphics : pdf ? pdf->Canvas() : nullptr);
    if (painter == nullptr && canvas == nullptr)
        return;
    const bool isPdf = canvas != nullptr && ev == nullptr;
    const std::size_t n = std::min<std::size_t>(scpData->globalMeas.nSpikes, scpData->globalMeas.spikeList.size());
    if (canvas) {
        canvas->Stroke();
        if (isPdf) {
            canvas->SetStrokeColor(Qt::black);
        } else {
            canvas->SetLineWidth(m_brownPen.width);
            canvas->SetStrokeColor(m_brownPen.color);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        const int t = scpData->globalMeas.spikeList[k].nTime;
        if (t <= nCurrSigPos)
            continue;
        const int x = nX + int((nCurrSpeed / 10.0 * fCmX) * (t - nCurrSigPos) / 10000.0);
        if (x <= nX || x >= nX + nCurrXSize)
            continue;
        if (painter) {
            painter->save();
            painter->setPen(QPen(m_brownPen.color, m_brownPen.width));
            painter->drawLine(QPointF(x, nYBase), QPointF(x, nYBase - 50));
            painter->restore();
        } else {
            canvas->Line(x, nYBase, x, nYBase - 50);
        }
    }
    if (canvas)
        canvas->Stroke();
}

void CPrintManager::DrawMeasurePoints(ScreenPaintEvent* e, PrintPageEventArgs* ev, PdfDocument* pdf, double x,
                                      double yBase, int nCurrSpeed, double fCmX)
{
    const ecg_scp_data* rec = m_pEcgScpData;
    if (rec == nullptr || rec->globalMeas.nQrsTypes == 0 || rec->globalMeas.qrsList.empty())
        return;
    QPainter* painter = e ? e->Graphics : nullptr;
    PrintCanvas* canvas = painter ? nullptr : (ev ? ev->Graphics : pdf ? pdf->Canvas() : nullptr);
    if (painter == nullptr && canvas == nullptr)
        return;
    const bool isPdf = canvas != nullptr && ev == nullptr;
    const qrsMeasurement& m = rec->globalMeas.qrsList.front();
    const double v = nCurrSpeed / 10.0 * fCmX;
    const int times[5] = {m.nPOn, m.nPOff, m.nQRSOn, m.nQRSOff, m.nTOff};
    if (canvas) {
        canvas->Stroke();
        canvas->SetLineWidth(isPdf ? 0.25 : m_pinkPen.width);
        canvas->SetStrokeColor(isPdf ? QColor::fromRgbF(0.68f, 0.0f, 0.34f) : m_pinkPen.color);
    }
    for (int k = 0; k < 5; ++k) {
        if (times[k] < 0)
            continue; // a wave the engine did not find gets no mark
        double mx = x + v * times[k] / 10000.0;
        if (k == 4)
            mx = std::trunc(mx);
        if (painter) {
            painter->save();
            painter->setPen(QPen(m_pinkPen.color, m_pinkPen.width));
            painter->drawLine(QPointF(mx, yBase - 10), QPointF(mx, yBase + 10));
            painter->restore();
        } else {
            canvas->Line(mx, yBase - 10, mx, yBase + 10);
            canvas->Stroke();
        }
    }
}

namespace {

bool ExamStart(const ExamData* exam, int minYear, QDateTime& out)
{
    if (exam == nullptr)
        return false;
    const ARBaseDate& d = exam->examDate;
    if (d.year <= minYear || d.year >= 2200 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
        return false;
    const QDate date(d.year, d.month, d.day);
    QTime time(exam->examTime.hour, exam->examTime.minute, exam->examTime.second);
    if (!date.isValid())
        return false;
    if (!time.isValid())
        time = QTime(0, 0);
    out = QDateTime(date, time);
    return out.isValid();
}

QString LongTimeFormat()
{
    // The locale's long time pattern without its time-zone part.
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

} // namespace

void CPrintManager::CreateSignalPosStr(int nSignalPos, const ExamData* examData, QString& out)
{
    QDateTime start;
    if (ExamStart(examData, 1900, start)) {
        out = QLocale().toString(start.addSecs((int64_t(nSignalPos) + 200) / 1000).time(), LongTimeFormat());
        return;
    }
    out = QString::number(nSignalPos / 1000) + QStringLiteral(" s");
}

void CPrintManager::CreateTimeStr(int nSignalPos, const ExamData* examData, QString& out)
{
    QDateTime start;
    if (!ExamStart(examData, 1800, start))
        return;
    out = QLocale().toString(start.addSecs((int64_t(nSignalPos) + 200) / 1000).date(), QLocale::LongFormat);
}
