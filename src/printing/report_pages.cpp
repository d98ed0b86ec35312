// The analysis report page, the short analysis line of signal pages and the
// examination description page.

#include "printing/print_manager.h"

#include "core/globals.h"
#include "core/text.h"
#include "core/version.h"
#include "formats/auxlib.h"
#include "formats/global_values.h"
#include "platform/settings.h"
#include "printing/print_canvas.h"
#include "platform/ui_text.h"

#include <QFontMetricsF>
#include <QStringList>

#include <cstdlib>
#include <vector>

namespace {

// A measured value with its unit, or the dash of a value that was not measured.
QString Val(int v, const char* unit)
{
    return v < 0 ? QString::fromUtf8(kNotMeasuredText) : QString::number(v) + QLatin1String(unit);
}
bool AxisDefined(int v) { return v != kMeasNotComputed && v != kMeasRejected && v != kMeasNotPresent; }

// SCP-ECG section 10 value positions of the table's cells.
enum : int {
    kQDur = 4, kRDur = 5, kSDur = 6, kQAmp = 9, kRAmp = 10, kSAmp = 11, kPPlus = 15, kPMinus = 16, kTPlus = 17,
    kTMinus = 18, kSTAmp = 28, kQRSArea = 50, kTArea = 51, kPArea = 52,
};

} // namespace

void CPrintManager::pd_PrintAnalisisReport(void* sender, PrintPageEventArgs* ev)
{
    (void)sender;
    PdfDocument* pdf = ev ? nullptr : m_pdfDoc;
    int L = 45, T0 = 70, W = 707;
    if (ev) {
        L = int(ev->MarginBounds.left());
        W = int(ev->MarginBounds.width());
        if (L > 45) {
            L = 45;
            W += 80;
        }
        T0 = std::clamp(int(ev->MarginBounds.top()), 22, 70);
    } else {
        if (pdf == nullptr)
            return;
        if (!pdf->BeginPage(false))
            return;
        m_fPdfHeight = pdf->Height();
    }
    if (ev)
        PrinterTextOut(ev, L + W / 2 - 100, T0 - 26, T(StringId::kAnalysisInterpretationResult), m_prtFont14);
    else
        PDF_Out_Text(pdf, L + W / 2 - 100, T0 - 26, T(StringId::kAnalysisInterpretationResult), 14);
    PrintPatientData(1, L, T0, W, ev, pdf);
    PrintExamData(1, L, T0, W, ev, pdf);
    PrintReferenceLeads(L, T0, ev, pdf);
    PrintDiagnosticTable(L, T0, ev, pdf);
    PrintInterpretation(L, T0, W, ev, pdf);
    if (ev)
        ev->HasMorePages = false;
    else
        pdf->EndPage();
}

void CPrintManager::PrintReferenceLeads(int L, int T0, PrintPageEventArgs* ev, PdfDocument* pdf)
{
    const int keepLeads = m_printGroup.nLeads;
    PrintGrid(ev, pdf, L, T0 + 180, 8, 11, 10, 1);
    m_printGroup.nLeads = int8_t(keepLeads);
    if (m_pExamData == nullptr || m_pEcgScpData == nullptr)
        return;
    // The beats have their own rate and resolution.
    ExamData beats = *m_pExamData;
    if (m_pEcgScpData->nRefSampleRate > 0)
        beats.nSamplingRate = m_pEcgScpData->nRefSampleRate;
    if (m_pEcgScpData->nRefAVM > 0)
        beats.nAmplitudeUnit = m_pEcgScpData->nRefAVM;
    const ExamData* keep = m_pExamData;
    DrawSignal(ev, nullptr, pdf, 8, L + kBeatsIndent, 430, 260, 250, 10, 1, 1, nullptr, m_pEcgScpData, &beats, nullptr, 0, 0,
               nullptr);
    m_pExamData = keep;
}

void CPrintManager::PrintDiagnosticTable(int L, int T0, PrintPageEventArgs* ev, PdfDocument* pdf)
{
    if (m_pEcgScpData == nullptr || m_pEcgScpData->leadMeas.fields.empty())
        return;
    const auto text = [&](double x, double y, const QString& s, double size) {
        if (ev)
            PrinterTextOut(ev, x, y, s, m_prtFont9);
        else
            PDF_Out_Text(pdf, x, y, s, size);
    };
    const double y0 = T0 + 650;
    const auto rowY = [&](int k) { return y0 + 15.5 * k + (k >= 16 ? 16 : k >= 11 ? 8 : 0); };
    const int labels[20] = {-1, 24, 27, 28, 29, 30, 31, 32, 33, 34, 153, 25, 151, 35, 36, 153, 26, 37, 38, 153};
    for (int k = 1; k < 20; ++k)
        text(L, rowY(k), T(labels[k]), 9);

    const auto& fields = m_pEcgScpData->leadMeas.fields;
    const std::size_t n = std::min<std::size_t>(fields.size(), std::max<int>(m_pEcgScpData->leadMeas.nLeads, 0));
    const auto cell = [](int v) { return v == kMeasNotPresent ? QString::fromUtf8(kNotMeasuredText) : QString::number(v); };
    const auto ratio = [](int a, int b) {
        if (a == kMeasNotPresent || b == kMeasNotPresent)
            return QString::fromUtf8(kNotMeasuredText);
        if (b == 0)
            return QStringLiteral("-");
        return QString::number(std::abs(double(a) / double(b)), 'f', 2);
    };
    for (std::size_t c = 0; c < n; ++c) {
        const measurement_field& f = fields[c];
        const double x = L + 95 + 50.0 * double(c);
        const auto val = [&](int idx) { return idx < kMeasValues ? int(f.values[idx]) : int(kMeasNotPresent); };
        QString cells[20];
        cells[0] = QString::fromLatin1(f.szName);
        cells[2] = cell(val(kQDur));
        cells[3] = cell(val(kQAmp));
        cells[4] = cell(val(kRDur));
        cells[5] = cell(val(kRAmp));
        cells[6] = cell(val(kSDur));
        cells[7] = cell(val(kSAmp));
        cells[8] = ratio(val(kQAmp), val(kRAmp));
        cells[9] = ratio(val(kRAmp), val(kSAmp));
        cells[10] = cell(val(kQRSArea));
        cells[12] = cell(val(kSTAmp));
        cells[13] = cell(val(kTPlus));
        cells[14] = cell(val(kTMinus));
        cells[15] = cell(val(kTArea));
        cells[17] = cell(val(kPPlus));
        cells[18] = cell(val(kPMinus));
        cells[19] = cell(val(kPArea));
        for (int k = 0; k < 20; ++k)
            text(x, rowY(k), cells[k], 9);
    }
    text(L + 140, T0 + 983, T(StringId::kMeasurementUnits), 9);
    if (ev)
        PrinterTextOut(ev, L + 460, T0 + 1008, QStringLiteral("Lumbrix II ver:" LUMBRIX_VERSION), m_prtFont9,
                       m_drawBrush);
    else
        PDF_Out_Text(pdf, L + 460, T0 + 1008, QStringLiteral("Lumbrix II ver:" LUMBRIX_VERSION), 8);
}

void CPrintManager::PrintInterpretation(int L, int T0, int W, PrintPageEventArgs* ev, PdfDocument* pdf)
{
    const ecg_scp_data* rec = m_pEcgScpData;
    if (!HasValidAnalysis(rec) || rec->globalMeas.qrsList.empty())
        return;
    PrintCanvas* c = ev ? ev->Graphics : pdf ? pdf->Canvas() : nullptr;
    if (c == nullptr)
        return;
    const bool isPdf = ev == nullptr;
    const auto text = [&](double x, double y, const QString& s, double size) {
        if (isPdf)
            PDF_Out_Text(pdf, x, y, s, size);
        else
            PrinterTextOut(ev, x, y, s, m_prtFont10);
    };
    const qrsMeasurement& m = rec->globalMeas.qrsList.front();
    const int xm = L + W / 2;
    const int narrow = isPdf ? 8 : 0;
    c->Rectangle(isPdf ? 0.1 : m_blackPen.width, xm - 10, T0, W / 2 + 20 - narrow, 255);

    const GlobalValues g = ReadGlobalValues(*rec);
    QString lines[4];
    lines[0] = QStringLiteral("HR   ") + Val(g.heartRate, "  /min");
    lines[1] = QStringLiteral("P   ") + Val(g.pDur, "  ms") + QStringLiteral("      PR ") + Val(g.pr, " ms");
    lines[2] = QStringLiteral("*QRS ") + Val(g.qrsDur, "  ms");
    lines[3] = QStringLiteral("QT ") + Val(g.qt, " ms") + QStringLiteral("      QTc ") + Val(g.qtc, " ms") +
               QStringLiteral("     QTr ") + Val(g.qtr, " %");
    for (int i = 0; i < 4; ++i)
        text(xm + 1, T0 + 80 + 20 * i, lines[i], 9);

    const auto axis = [](const char* label, int v) {
        QString s = QString::fromLatin1(label);
        if (AxisDefined(v))
            s += QString::number(v) + QChar(176);
        return s;
    };
    const double y5 = T0 + 80 + 20 * 4 + 10;
    // The axes stand right of their label, however long its translation.
    const double labelWidth = FittedText(ev, pdf, xm + 1, y5, T(StringId::kFrontalVector), m_prtFont10, 10, W / 2 - 90);
    const double xv = xm + std::max(106.0, labelWidth + 10);
    text(xv, y5, axis("P   ", m.nPAxis), 9);
    text(xv, y5 + 20, axis("QRS  ", m.nQRSAxis), 9);
    text(xv, y5 + 40, axis("T   ", m.nTAxis), 9);

    c->Rectangle(isPdf ? 0.1 : m_blackPen.width, xm - 10, T0 + 260, W / 2 + 20 - narrow, 360);
    if (m_pPrintParams.printAnaInterpret != 1)
        return;
    const int lang = rec->TextLanguage(g_nLanguage.load());
    double y = T0 + 270;
    const std::size_t n = std::min<std::size_t>(rec->diagnosis.nStatements, rec->diagnosis.statements.size());
    for (std::size_t k = 0; k < n; ++k) {
        // In the record's code page, fresh from the engine or saved, as the
        // diagnostic window shows them.
        const std::u16string wide = ConvertToWChar(rec->diagnosis.statements[k].Text(), lang);
        const QString s = QString::fromStdU16String(wide);
        QStringList parts;
        if (s.size() > 56) {
            int split = 36;
            for (int p = 55; p >= 36; --p)
                if (s[p] == QLatin1Char(' ')) {
                    split = p;
                    break;
                }
            parts << s.left(split) << s.mid(split);
        } else {
            parts << s;
        }
        for (const QString& part : parts) {
            text(xm, y, part, 10);
            y += 18;
        }
    }
}

void CPrintManager::PrintShortAnaResult(int nType, int L, int T0, int W, int nYCm, PrintPageEventArgs* ev,
                                        PdfDocument* pdf)
{
    (void)W;
    const ecg_scp_data* rec = m_pEcgScpData;
    if (!HasValidAnalysis(rec) || rec->globalMeas.qrsList.empty())
        return;
    const int length = m_pPrintParams.examLength;
    if (length < 9000)
        return;
    if (length > 15000 && m_pPrintParams.startTime != m_pPrintParams.anaStartTime)
        return;
    PrintCanvas* c = ev ? ev->Graphics : pdf ? pdf->Canvas() : nullptr;
    if (c == nullptr)
        return;
    const bool isPdf = ev == nullptr;
    const GlobalValues g = ReadGlobalValues(*rec);
    const QString first = QStringLiteral("HR=") + Val(g.heartRate, "/min") + QStringLiteral("  P=") + Val(g.pDur, "ms") +
                          QStringLiteral("  PR=") + Val(g.pr, "ms") + QStringLiteral("  *QRS=") + Val(g.qrsDur, " ms");
    const QString second =
        QStringLiteral(" QT=") + Val(g.qt, "ms") + QStringLiteral("  QTc=") + Val(g.qtc, "ms");
    const double lw = isPdf ? 0.1 : m_blackPen.width;
    if (nType == 2) {
        const int gridHeight = int(nYCm * kPrintUnitsPerCm);
        c->Rectangle(lw, L + 615, T0 + gridHeight + 15, 415, 24);
        if (isPdf)
            PDF_Out_Text(pdf, L + 618, T0 + gridHeight + 17, first + second, 9);
        else
            PrinterTextOut(ev, L + 618, T0 + gridHeight + 17, first + second, m_prtFont9_5);
        return;
    }
    c->Rectangle(lw, L + 420, T0 - 15, 292, 28);
    c->Rectangle(lw, L + 540, T0 + 13, 172, 28);
    if (isPdf) {
        PDF_Out_Text(pdf, L + 422, T0 - 5, first, 9);
        PDF_Out_Text(pdf, L + 542, T0 + 23, second, 9);
    } else {
        PrinterTextOut(ev, L + 422, T0 - 5, first, m_prtFont10);
        PrinterTextOut(ev, L + 542, T0 + 23, second, m_prtFont9_5);
    }
}

void CPrintManager::pd_PrintExamDescription(void* sender, PrintPageEventArgs* ev)
{
    (void)sender;
    if (ev == nullptr || ev->Graphics == nullptr)
        return;
    const int L = int(ev->MarginBounds.left());
    const int W = int(ev->MarginBounds.width());
    const int T0 = 60;
    PrinterTextOut(ev, L + W / 2 - 100, T0 - 26, T(StringId::kExaminationDescription), m_prtFont14);
    PrintHospitalData(1, L, T0 + 20, W, ev, nullptr);
    PrintPatientData(1, L, T0 + 200, W, ev, nullptr);
    PrintExamData(4, L, T0 + 200, W, ev, nullptr);
    m_nMaxLine = PrintExamDesc(1, L, T0 + 400, W, ev, nullptr);
    ev->HasMorePages = false;
}

void CPrintManager::PrintHospitalData(int nType, int L, int T0, int W, PrintPageEventArgs* ev, PdfDocument* pdf)
{
    (void)nType;
    (void)pdf;
    if (ev == nullptr || ev->Graphics == nullptr)
        return;
    ev->Graphics->Rectangle(m_blackPen.width, L, T0, W, 150);
    UserAddressData address;
    ReadRegUserData(address);
    const int labels[4] = {155, 102, 105, 104};
    const std::u16string* values[4] = {&address.name, &address.street, &address.city, &address.postalCode};
    for (int i = 0; i < 4; ++i) {
        const double y = T0 + 20 + 30 * i;
        PrinterTextOut(ev, L + 20, y, T(labels[i]), m_prtFont10);
        PrinterTextOut(ev, L + 120, y, QString::fromStdU16String(*values[i]), m_prtFont10);
    }
}

int CPrintManager::PrintExamDesc(int nType, int L, int B, int W, PrintPageEventArgs* ev, PdfDocument* pdf)
{
    (void)nType;
    (void)pdf;
    if (ev == nullptr || ev->Graphics == nullptr)
        return 1;
    ev->Graphics->Rectangle(m_blackPen.width, L, B, W, 610);
    const QFontMetricsF metrics(m_prtFont11, ev->Graphics->Painter().device());
    const double px = ev->Graphics->UnitPx();
    const auto width = [&](const QString& s) { return metrics.horizontalAdvance(s) / px; };
    constexpr int kMaxLines = 25;
    int lines = 0;
    const auto emit = [&](const QString& s) {
        if (lines >= kMaxLines)
            return;
        PrinterTextOut(ev, L + 10, B + 10 + 24 * lines, s, m_prtFont11);
        ++lines;
    };
    QString text;
    if (m_pExamDesc != nullptr) {
        const std::u16string_view v = BufferText(m_pExamDesc->szDescription);
        text = QString::fromUtf16(v.data(), qsizetype(v.size()));
    }
    text.remove(QLatin1Char('\r'));
    const double maxWidth = W - 10;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        int chars = 0;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (lines >= kMaxLines)
                break;
            if (word.size() > 90 || width(word) > maxWidth) {
                if (!line.isEmpty())
                    emit(line);
                line.clear();
                chars = 0;
                QString piece;
                for (QChar ch : word) {
                    piece += ch;
                    if (width(piece) > maxWidth) {
                        emit(piece);
                        piece.clear();
                    }
                }
                if (!piece.isEmpty())
                    emit(piece);
                continue;
            }
            if (!line.isEmpty()) {
                const double measured = width(line + ' ' + word);
                if (chars + word.size() > 90 || measured > maxWidth) {
                    emit(line);
                    line.clear();
                    chars = 0;
                }
            }
            chars += int(word.size()) + 1;
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        if (!line.isEmpty())
            emit(line);
        if (lines >= kMaxLines)
            break;
    }
    PrinterTextOut(ev, L + 460, B + 635, QStringLiteral("Lumbrix II ver:" LUMBRIX_VERSION), m_prtFont9, m_drawBrush);
    return lines < kMaxLines ? 1 : 0;
}
