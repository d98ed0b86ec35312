#pragma once
// CPrintManager composes every printed and PDF page: signal pages, the
// analysis report, the examination description page, and draws the ECG
// traces for those pages and for the review window's screen buffers.

#include "core/records.h"
#include "formats/ecg_record.h"
#include "printing/print_params.h"
#include "strings/error.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

class CEcgScpData;
class PrintCanvas;
struct PageLayoutLog;
class QPainter;
class QPdfWriter;
class QSaveFile;

// A long recording loads the window to print into the examination buffers.
// Stand-in for the long-recording reader until that lands.
class ILongPrintSource {
public:
    virtual ~ILongPrintSource() = default;
    // 1 when the window [startMs, startMs + lengthMs) is in the buffers.
    virtual int SetScreenData(int32_t startMs, int32_t lengthMs) = 0;
};

// The examination's display filters shown in the page footer.
struct PrintFilterInfo {
    int nHighPass = 0;  // hundredths of Hz, 0 = off
    int nLowPass = 0;   // Hz, 0 = off
    int nMains = 0;     // Hz, 0 = off
};

// One printer page as the page loop hands it to a page handler.
struct PrintPageEventArgs {
    PrintCanvas* Graphics = nullptr;
    QRectF MarginBounds;        // layout units
    bool HasMorePages = false;
};

// The screen paint target of the review window (pixels, 40 per cm).
struct ScreenPaintEvent {
    QPainter* Graphics = nullptr;
};

// A trace takes up to three points per pixel column: enough for one trace
// across a 3840-pixel-wide screen.
constexpr int kScreenPoints = 12000;
constexpr int kScreenBuffers = 24;
using ScreenPointBuffer = std::array<QPointF, kScreenPoints>;
// Points a trace actually uses: the renderer repeats its last point to the end.
inline int ScreenPointsUsed(const ScreenPointBuffer& b)
{
    int n = kScreenPoints;
    while (n > 1 && b[std::size_t(n - 1)] == b[std::size_t(n - 2)])
        --n;
    return n;
}
// Buffers 0 .. 23 (the first examination's traces first, then the compared
// one's); an entry left null is drawn directly instead.
using ScreenPointBuffers = std::array<ScreenPointBuffer*, kScreenBuffers>;

// An open PDF file (PDF/A-1b, A4 pages of either orientation). Pages are
// written to a temporary file that replaces the target only when the whole
// document was written.
class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool Begin(const QString& path, QString* error);
    // The document title of the file's metadata; call after Begin.
    void SetTitle(const QString& title);
    // False when the page could not be started; the document then fails at End.
    bool BeginPage(bool landscape);
    void EndPage();
    bool End(QString* error);
    PrintCanvas* Canvas() { return m_canvas.get(); }
    // Every page started from now on records its layout there.
    void SetLog(PageLayoutLog* log) { m_log = log; }
    // Layout height of the open page.
    double Height() const { return m_height; }
    int Pages() const { return m_pages; }

private:
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PrintCanvas> m_canvas;
    double m_height = 0;
    int m_pages = 0;
    bool m_pageOpen = false;
    bool m_failed = false;
    PageLayoutLog* m_log = nullptr;
};

// The patient number every page carries: the database record's, else the
// file's. DocumentTitle adds the examination date and time for the metadata.
QString PatientNumberText(const PatientData* p, const ecg_scp_data* rec);
QString DocumentTitle(const PatientData* p, const ecg_scp_data* rec, const ExamData* exam);

// The report's reference beats start this far right of their grid.
constexpr int kBeatsIndent = 15;

// Layout units: 39.504 per centimetre on every paper target.
constexpr double kPrintUnitsPerCm = 39.504;
// PDF points per layout unit, so that 39.504 units are one centimetre.
constexpr double kPdfUnitPt = 72.0 / 2.54 / kPrintUnitsPerCm;

class CPrintManager {
public:
    // What the review window shows: its rows, those of a compared
    // examination, and its position in ms from the examination start, where
    // screen drawing begins and printing from "Current view position" starts.
    void SetView(const sig_lead_group* shown, const sig_lead_group* compared, int32_t positionMs)
    {
        m_pShownGroup = shown;
        m_pComparedGroup = compared;
        m_nViewPos = positionMs;
    }

    CPrintManager();
    ~CPrintManager();

    // The PDF and printer jobs record what they lay out on each page into log (none: nullptr).
    void SetLayoutLog(PageLayoutLog* log) { m_layoutLog = log; }

    // Printer jobs: 1 signal pages, 2 analysis report, 3 examination description.
    void printChoosePrinterAndPrint(int nType, ecg_scp_data* ecgScpData, const PrintSignalParams* printParams,
                                    ILongPrintSource* longData, const ExamDescription* examDesc,
                                    const ExamData* examData, const PatientData* patientData, CEcgScpData* scpData);
    // Writes fileName (UTF-8 path). 1 on success, 2 when the file could not be made.
    int PrintToPdfFile(int nPrintSignal, ecg_scp_data* ecgScpData, const ExamData* examData,
                       const PrintSignalParams* printParams, const std::string& fileName, ILongPrintSource* longData,
                       const PatientData* patientData, CEcgScpData* scpData);
    // Why the last PDF job failed (text 210 and the system's reason); none after a success.
    const Error& LastError() const { return m_lastError; }

    // Page composers (ev for the printer, else a page of m_pdfDoc).
    void pd_PrintSignalPage(void* sender, PrintPageEventArgs* ev);
    void pd_PrintAnalisisReport(void* sender, PrintPageEventArgs* ev);
    void pd_PrintExamDescription(void* sender, PrintPageEventArgs* ev);

    void PrintGrid(PrintPageEventArgs* ev, PdfDocument* pdf, double x, double y, int nXCm, int nYCm, int nAmplitude,
                   int nPrintMM);
    void PrintExamData(int nType, int nPageLeft, int nPageTop, int nPageWidth, PrintPageEventArgs* ev, PdfDocument* pdf);
    void PrintPatientData(int nType, int nPageLeft, int nPageTop, int nPageWidth, PrintPageEventArgs* ev,
                          PdfDocument* pdf);
    void PrintReferenceLeads(int L, int T, PrintPageEventArgs* ev, PdfDocument* pdf);
    void PrintDiagnosticTable(int L, int T, PrintPageEventArgs* ev, PdfDocument* pdf);
    void PrintInterpretation(int L, int T, int W, PrintPageEventArgs* ev, PdfDocument* pdf);
    void PrintShortAnaResult(int nType, int L, int T, int W, int nYCm, PrintPageEventArgs* ev, PdfDocument* pdf);
    int PrintExamDesc(int nType, int L, int T, int W, PrintPageEventArgs* ev, PdfDocument* pdf);
    void PrintHospitalData(int nType, int L, int T, int W, PrintPageEventArgs* ev, PdfDocument* pdf);

    // The trace renderer: exactly one of ev, e, pdf is the target.
    void DrawSignal(PrintPageEventArgs* ev, ScreenPaintEvent* e, PdfDocument* pdf, double fXCm, int nPageLeft,
                    int nCurrYSize, int nYMove, int nCurrSpeed, int nCurrAmplitude, int nAnalysis, int n2Columns,
                    ILongPrintSource* longData, const ecg_scp_data* scpData, const ExamData* examData,
                    const ExamData* secondExamData, int nComparison, int montage, ScreenPointBuffers* points);
    void DrawPMSpikes(ScreenPaintEvent* e, PrintPageEventArgs* ev, PdfDocument* pdf, const ecg_scp_data* scpData,
                      int nX, int nYBase, int nCurrSpeed, double nCurrXSize, double fCmX, int nCurrSigPos);
    void DrawMeasurePoints(ScreenPaintEvent* e, PrintPageEventArgs* ev, PdfDocument* pdf, double x, double yBase,
                           int nCurrSpeed, double fCmX);
    static sig_single_lead* SetAnaLead(const sig_lead_group* refBeats, int i);

    static void CreateSignalPosStr(int nSignalPos, const ExamData* examData, QString& out);
    static void CreateTimeStr(int nSignalPos, const ExamData* examData, QString& out);

    // The PDF drawing routines (layout units; line widths in points).
    void PDF_Out_Text(PdfDocument* pdf, double x, double y, const QString& text, double fontSize);
    void PDF_Out_Text(PdfDocument* pdf, double x, double y, std::u16string_view text, double fontSize);
    void PDF_Out_Text8(PdfDocument* pdf, double x, double y, std::string_view text, double fontSize);
    void PDF_Out_Rectangle(PdfDocument* pdf, double lineWidth, double x, double y, double width, double height);
    void PDF_Out_MoveTo(PdfDocument* pdf, double x, double y);
    void PDF_Out_LineTo(PdfDocument* pdf, double x, double y);
    void PDF_Out_Stroke(PdfDocument* pdf);
    void PDF_SetLineWidth(PdfDocument* pdf, double width);
    void PDF_SetStrokeColor(PdfDocument* pdf, double r, double g, double b);
    // A text that must end within maxWidth layout units: set smaller, down to
    // 70 % of its size, and only then cut with an ellipsis. PDF: sizePt and
    // the PDF text placement; printer: font. Returns the width drawn.
    double FittedText(PrintPageEventArgs* ev, PdfDocument* pdf, double x, double y, const QString& text,
                      const QFont& font, double sizePt, double maxWidth);
    void PrinterTextOut(PrintPageEventArgs* ev, double x, double y, const QString& text, const QFont& font,
                        const QColor& color = Qt::black);

    // Footer filters; by default those recorded with the examination.
    void SetDisplayFilters(const PrintFilterInfo& filters) { m_filters = filters; m_bFiltersSet = true; }
    void ClearDisplayFilters() { m_bFiltersSet = false; }
    // Signal pages draw these leads (a display-filtered copy in the record's
    // slots) instead of the record's own; nullptr: the record's.
    void SetDisplayRecord(const sig_lead_group* leads) { m_pDisplayRecord = leads; }
    // Leads (by lead code) that carry no usable signal: signal pages mark them
    // as the screen does.
    void SetUnusableLeads(std::vector<uint8_t> leadCodes) { m_unusableLeadCodes = std::move(leadCodes); }

    // True when the record holds a valid analysis (statements and lead measurements).
    static bool HasValidAnalysis(const ecg_scp_data* rec);

    // Job state, as the page composers use it.
    PrintSignalParams m_pPrintParams;
    int m_nCurrPrintPos = 0;
    int m_nCountPrintPages = 0;
    int m_nCurrPrintPageNumber = 0;
    int m_nCurrAutoGroup = 0;
    int m_bPrintRaportPage = 0;
    int m_nNextPdfPage = 0;
    int m_nMaxLine = 1;
    double m_fPdfHeight = 0;
    PdfDocument* m_pdfDoc = nullptr;
    PageLayoutLog* m_layoutLog = nullptr;
    Error m_lastError;

    // Drawing resources (printer widths in layout units).
    struct Pen {
        QColor color;
        double width;
    };
    Pen m_blackPen{Qt::black, 1.0};
    Pen m_blackPen2{Qt::black, 1.0};
    Pen m_gridBlackPen1{QColor(105, 105, 105), 0.45};
    Pen m_gridBlackPen2{QColor(128, 128, 128), 0.40};
    Pen m_gridBlackPen3{QColor(105, 105, 105), 0.70};
    Pen m_pinkPen{QColor(255, 20, 147), 0.5};
    Pen m_brownPen{QColor(220, 20, 60), 2.0};
    QColor m_drawBrush{0, 0, 64};
    QFont m_prtFont9, m_prtFont10, m_prtFont11, m_prtFont12, m_prtFont14, m_prtFont9_5, m_leadFont;

    // Pages drawn by the last printer job (for tests and messages).
    int m_nPrintedPages = 0;

private:
    PrintCanvas* CanvasOf(PrintPageEventArgs* ev, PdfDocument* pdf) const;
    void ResetJob(const PrintSignalParams* params);
    void StoreRecords(ecg_scp_data* rec, const ExamData* exam, const PatientData* patient, CEcgScpData* scp,
                      ILongPrintSource* longData, const ExamDescription* desc);
    // Runs one printer document behind the system print dialog.
    void RunPrinterJob(int nType, bool landscape, bool defaultOrientation);
    QString SpeedText(int speed) const;
    QString FiltersText() const;
    QString DateText(const ARBaseDate& d) const;
    QString TimeText(const ARBaseTime& t) const;

    ecg_scp_data* m_pEcgScpData = nullptr;
    sig_lead_group m_printGroup; // the leads of the page being printed
    const sig_lead_group* m_pShownGroup = nullptr;    // the review window's rows
    const sig_lead_group* m_pComparedGroup = nullptr; // its rows of the compared examination
    int32_t m_nViewPos = 0;
    const ExamData* m_pExamData = nullptr;
    const PatientData* m_pPatientData = nullptr;
    const ExamDescription* m_pExamDesc = nullptr;
    CEcgScpData* m_pScpData = nullptr;
    ILongPrintSource* m_pLongData = nullptr;
    PrintFilterInfo m_filters;
    bool m_bFiltersSet = false;
    const sig_lead_group* m_pDisplayRecord = nullptr;
    std::vector<uint8_t> m_unusableLeadCodes;
};
