#include "printing/print_canvas.h"

#include "printing/page_layout_log.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <mutex>

PrintCanvas::PrintCanvas(QPainter& painter, bool pdf, double unitPx, double yOffsetPx, double pointPx)
    : m_painter(painter), m_bPdf(pdf), m_unitPx(unitPx), m_yOffsetPx(yOffsetPx), m_pointPx(pointPx)
{
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setBrush(Qt::NoBrush);
}

PrintCanvas::~PrintCanvas() { Stroke(); }

void PrintCanvas::SetLineWidth(double width)
{
    m_lineWidth = width;
}

void PrintCanvas::SetStrokeColor(const QColor& color)
{
    m_color = color;
}

void PrintCanvas::MoveTo(double x, double y)
{
    m_current = Device(x, y);
    m_path.moveTo(m_current);
    m_hasCurrent = true;
}

void PrintCanvas::LineTo(double x, double y)
{
    if (!m_hasCurrent)
        MoveTo(x, y);
    m_current = Device(x, y);
    m_path.lineTo(m_current);
}

void PrintCanvas::Line(double x1, double y1, double x2, double y2)
{
    // Joining at the current point keeps a trace one continuous subpath.
    if (!m_hasCurrent || Device(x1, y1) != m_current)
        MoveTo(x1, y1);
    LineTo(x2, y2);
}

void PrintCanvas::Stroke()
{
    if (m_path.isEmpty()) {
        m_hasCurrent = false;
        return;
    }
    if (m_log != nullptr && m_traces)
        for (const QPolygonF& poly : m_path.toSubpathPolygons()) {
            QPolygonF units;
            units.reserve(poly.size());
            for (const QPointF& pt : poly)
                units << QPointF(pt.x() / m_unitPx, (pt.y() - m_yOffsetPx) / m_unitPx);
            m_log->traces.push_back({m_page, units, m_calibration});
        }
    const double widthPx = m_bPdf ? m_lineWidth * m_pointPx : m_lineWidth * m_unitPx;
    QPen pen(m_color, widthPx, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(false);
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPath(m_path);
    m_painter.restore();
    m_path = QPainterPath();
    m_hasCurrent = false;
}

void PrintCanvas::DashedRow(double x1, double x2, double y, double thickness, const QList<double>& dashes)
{
    Stroke();
    if (thickness <= 0 || dashes.isEmpty() || x2 <= x1)
        return;
    const double widthPx = thickness * m_unitPx;
    QList<qreal> pattern;
    for (double d : dashes)
        pattern << d * m_unitPx / widthPx; // the pen counts dashes in line widths
    QPen pen(m_color, widthPx, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern(pattern);
    pen.setCosmetic(false);
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawLine(Device(x1, y), Device(x2, y));
}

void PrintCanvas::Rectangle(double lineWidth, double x, double y, double width, double height)
{
    Stroke();
    const double keep = m_lineWidth;
    m_lineWidth = lineWidth;
    m_path.addRect(QRectF(Device(x, y), Device(x + width, y + height)));
    if (m_log != nullptr)
        m_log->frames.emplace_back(m_page, QRectF(x, y, width, height));
    Stroke();
    m_lineWidth = keep;
}

void PrintCanvas::Text(double x, double y, const QString& text, const QFont& font, const QColor& color)
{
    if (text.isEmpty())
        return;
    Stroke();
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setFont(font);
    m_painter.setPen(color);
    const QFontMetricsF metrics(font, m_painter.device());
    const QPointF at = Device(x, y);
    m_painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);
    LogText(QPointF(at.x(), at.y() + metrics.ascent()), text, font);
    m_painter.restore();
}

void PrintCanvas::PdfText(double x, double y, const QString& text, double sizePt)
{
    if (text.isEmpty())
        return;
    Stroke();
    m_painter.save();
    m_painter.resetTransform();
    m_painter.setFont(PrintFont(sizePt));
    m_painter.setPen(Qt::black);
    const QPointF at = Device(x, y);
    m_painter.drawText(QPointF(at.x(), at.y() + sizePt * m_pointPx), text);
    LogText(QPointF(at.x(), at.y() + sizePt * m_pointPx), text, m_painter.font());
    m_painter.restore();
}

double PrintCanvas::TextWidth(const QString& text, const QFont& font) const
{
    return QFontMetricsF(font, m_painter.device()).horizontalAdvance(text) / m_unitPx;
}

void PrintCanvas::MarkTraces(bool traces, bool calibration)
{
    Stroke();
    m_traces = traces;
    m_calibration = calibration;
}

void PrintCanvas::LogGrid(double x, double y, double width, double height)
{
    if (m_log != nullptr)
        m_log->grids.emplace_back(m_page, QRectF(x, y, width, height));
}

void PrintCanvas::LogText(const QPointF& baselineDevice, const QString& text, const QFont& font)
{
    if (m_log == nullptr)
        return;
    // The ink of the text: its advance, and from the tallest letter's top to
    // the lowest descender among the letters it holds.
    const QFontMetricsF metrics(font, m_painter.device());
    const QRectF ink = metrics.tightBoundingRect(text);
    const QRectF device(baselineDevice.x(), baselineDevice.y() + ink.top(), metrics.horizontalAdvance(text),
                        ink.height());
    const QRectF units(device.x() / m_unitPx, (device.y() - m_yOffsetPx) / m_unitPx, device.width() / m_unitPx,
                       device.height() / m_unitPx);
    m_log->texts.push_back({m_page, units, text});
}

QFont PrintFont(double pointSize, bool bold)
{
    static QString family;
    static std::once_flag once;
    std::call_once(once, [] {
        const char* dir = "/usr/share/fonts/truetype/liberation/";
        const int regular = QFontDatabase::addApplicationFont(QString::fromLatin1(dir) + "LiberationSerif-Regular.ttf");
        QFontDatabase::addApplicationFont(QString::fromLatin1(dir) + "LiberationSerif-Bold.ttf");
        const QStringList families = regular >= 0 ? QFontDatabase::applicationFontFamilies(regular) : QStringList();
        family = families.isEmpty() ? QStringLiteral("Times New Roman") : families.front();
    });
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setStyleHint(QFont::Serif);
    font.setKerning(false);
    return font;
}
