#pragma once
// One drawing vocabulary for both page targets. Coordinates are layout units
// (x right, y down from the sheet's top-left corner), sized on both targets so
// that 39.504 units make exactly one centimetre of ECG paper (close to 1/100
// inch, which would print 0.34 % too large). Lines collect into a path
// that Stroke paints with the current width and colour, so a whole trace or a
// whole family of grid lines costs one path in the PDF.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>

struct PageLayoutLog;

class PrintCanvas {
public:
    // unitPx: device pixels per layout unit; yOffsetPx: device y of layout
    // y = 0. pointPx: device pixels per typographic point.
    PrintCanvas(QPainter& painter, bool pdf, double unitPx, double yOffsetPx, double pointPx);
    ~PrintCanvas();
    PrintCanvas(const PrintCanvas&) = delete;
    PrintCanvas& operator=(const PrintCanvas&) = delete;

    bool IsPdf() const { return m_bPdf; }
    QPainter& Painter() { return m_painter; }

    // PDF: width in points; printer: width in layout units.
    void SetLineWidth(double width);
    void SetStrokeColor(const QColor& color);
    void SetStrokeColor(double r, double g, double b) { SetStrokeColor(QColor::fromRgbF(float(r), float(g), float(b))); }

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void Line(double x1, double y1, double x2, double y2);
    void Stroke();
    // A horizontal row of short marks as one dashed line: `thickness` is the
    // marks' height, `dashes` alternate mark and gap lengths along the row
    // (all in layout units), starting with a mark at x1.
    void DashedRow(double x1, double x2, double y, double thickness, const QList<double>& dashes);
    // Frame of a rectangle with its own line width (same units as SetLineWidth).
    void Rectangle(double lineWidth, double x, double y, double width, double height);

    // PDF text: the baseline sits sizePt points below y, as a text line placed
    // at its lower left; printer text: the font's top at y.
    void Text(double x, double y, const QString& text, const QFont& font, const QColor& color = Qt::black);
    void PdfText(double x, double y, const QString& text, double sizePt);
    // Advance width of the text in layout units on this target.
    double TextWidth(const QString& text, const QFont& font) const;

    double UnitPx() const { return m_unitPx; }

    // With a log attached, texts and the strokes made while MarkTraces(true)
    // is in force are recorded under the page number.
    void SetLog(PageLayoutLog* log, int page)
    {
        m_log = log;
        m_page = page;
    }
    void MarkTraces(bool traces, bool calibration = false);
    void LogGrid(double x, double y, double width, double height);

private:
    QPointF Device(double x, double y) const { return {x * m_unitPx, m_yOffsetPx + y * m_unitPx}; }

    QPainter& m_painter;
    bool m_bPdf;
    double m_unitPx;
    double m_yOffsetPx;
    double m_pointPx;
    double m_lineWidth = 1.0;
    QColor m_color = Qt::black;
    QPainterPath m_path;
    QPointF m_current;
    bool m_hasCurrent = false;
    PageLayoutLog* m_log = nullptr;
    int m_page = 0;
    bool m_traces = false;
    bool m_calibration = false;

    void LogText(const QPointF& baselineDevice, const QString& text, const QFont& font);
};

// Liberation Serif (metric-compatible with Times) in the given point size;
// loaded once from the system font folder.
QFont PrintFont(double pointSize, bool bold = false);
