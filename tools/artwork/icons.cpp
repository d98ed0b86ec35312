// Toolbar and button images: one flat style for all of them (dark slate ink,
// blue for navigation and people, green/red/amber for the recording states),
// drawn as antialiased vector paths on a transparent 32 x 32 canvas so they
// stay crisp at the size the toolbar shows them.
#include "artwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace artwork {
namespace {

const QColor kInk(0x2C, 0x3E, 0x50);
const QColor kGrey(0x5D, 0x6D, 0x7E);
const QColor kBlue(0x24, 0x71, 0xA3);
const QColor kLightBlue(0x7F, 0xB3, 0xD5);
const QColor kGreen(0x22, 0x99, 0x54);
const QColor kRed(0xC0, 0x39, 0x2B);
const QColor kAmber(0xE0, 0x8E, 0x0B);
const QColor kScreen(0xE8, 0xF6, 0xF3);

// A new QImage holds uninitialised pixels, so without the fill, stray colours would show around
// the drawing.
QImage TransparentCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPen RoundPen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled shape with a pen of its own colour, which rounds its corners.
void FillRounded(QPainter& p, const QPolygonF& shape, const QColor& colour)
{
    // Half of the 2-unit pen lies outside the outline, so a shape grows by one unit on each side:
    // a tip at x = 25 ends at 26.
    p.setPen(RoundPen(colour, 2.0));
    p.setBrush(colour);
    p.drawPolygon(shape);
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c, const QColor& colour)
{
    FillRounded(p, QPolygonF({a, b, c}), colour);
}

// Only the left edge varies; the height runs from 6.5 to 25.5, centred on y = 16 like the triangle
// beside it.
void Bar(QPainter& p, qreal x, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x, 6.5, 4.0, 19.0), 1.2, 1.2);
}

// The size is in pixels, so the result does not depend on the screen's resolution. A fraction is
// cut off, not rounded, and the value must be at least 1. The style hint steers the substitute
// when the named font is absent.
QFont BoldFont(qreal pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(static_cast<int>(pixelSize));
    return font;
}

// Everything is measured from the centre of the head. The shoulder curve climbs only three
// quarters of the way to its control points: with the head at y = 10 and scale 1 the base is at
// 27, the control points at 17 and the peak at 19.5, which leaves a gap below the head's edge at
// 15.5.
void Person(QPainter& p, QPointF head, qreal scale, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(head, 5.5 * scale, 5.5 * scale);
    const qreal top = head.y() + 7.0 * scale;
    const qreal bottom = head.y() + 17.0 * scale;
    const qreal half = 10.5 * scale;
    QPainterPath body;
    body.moveTo(head.x() - half, bottom);
    body.cubicTo(head.x() - half, top, head.x() + half, top, head.x() + half, bottom);
    body.closeSubpath();
    p.drawPath(body);
}

// Leaves the ink pen and an empty brush in the painter, so callers set their own before drawing on
// the page.
void Page(QPainter& p)
{
    const QPolygonF page({{7.0, 3.5}, {19.5, 3.5}, {25.5, 9.5}, {25.5, 28.5}, {7.0, 28.5}});
    p.setPen(RoundPen(kInk, 1.8));
    p.setBrush(Qt::white);
    p.drawPolygon(page);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{19.5, 3.5}, {19.5, 9.5}, {25.5, 9.5}}));
}

// Painted from back to front: the body covers the lower edge of the feed sheet, and the printed
// sheet then covers part of the body. Another order would hide the wrong edges.
void Printer(QPainter& p)
{
    p.setPen(RoundPen(kInk, 1.6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9.0, 4.0, 14.0, 9.0));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(3.0, 11.0, 26.0, 12.5), 3.0, 3.0);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(24.5, 14.8), 1.5, 1.5);
    p.setPen(RoundPen(kInk, 1.6));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 19.0, 15.0, 9.5));
    p.setPen(RoundPen(kGrey, 1.2));
    p.drawLine(QPointF(11.0, 22.5), QPointF(21.0, 22.5));
    p.drawLine(QPointF(11.0, 25.5), QPointF(18.0, 25.5));
}

void Disc(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(16.0, 16.0), 13.5, 13.5);
}

// Paints a glyph in a 32 x 32 coordinate space.
void PaintGlyph(QPainter& p, Glyph glyph)
{
    // Pen and brush carry over from one call to the next, so each case sets them itself or through
    // a helper before it draws.
    switch (glyph) {
    case Glyph::Next:
        Triangle(p, {11.0, 6.5}, {25.0, 16.0}, {11.0, 25.5}, kBlue);
        break;
    case Glyph::Prev:
        Triangle(p, {21.0, 6.5}, {7.0, 16.0}, {21.0, 25.5}, kBlue);
        break;
    case Glyph::Begin:
        Bar(p, 5.5, kBlue);
        // Begin and End mirror each other about x = 16, as do Next and Prev; a change to one needs
        // its counterpart at 32 - x.
        Triangle(p, {25.5, 7.0}, {12.5, 16.0}, {25.5, 25.0}, kBlue);
        break;
    case Glyph::End:
        Bar(p, 22.5, kBlue);
        Triangle(p, {6.5, 7.0}, {19.5, 16.0}, {6.5, 25.0}, kBlue);
        break;
    case Glyph::NextPage:
        // The first tip is at 15.5 and the second triangle starts at 16, so their one-unit
        // outlines meet.
        Triangle(p, {4.5, 8.0}, {15.5, 16.0}, {4.5, 24.0}, kBlue);
        Triangle(p, {16.0, 8.0}, {27.0, 16.0}, {16.0, 24.0}, kBlue);
        break;
    case Glyph::Patient:
        Person(p, {16.0, 10.0}, 1.0, kBlue);
        break;
    case Glyph::Email:
        p.setPen(RoundPen(kInk, 2.0));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3.5, 8.0, 25.0, 17.0), 2.0, 2.0);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{4.5, 9.5}, {16.0, 18.5}, {27.5, 9.5}}));
        break;
    case Glyph::Description:
        Page(p);
        p.setPen(RoundPen(kBlue, 2.0));
        for (qreal y : {13.5, 17.5, 21.5})
            p.drawLine(QPointF(10.5, y), QPointF(22.0, y));
        p.drawLine(QPointF(10.5, 25.0), QPointF(17.0, 25.0));
        break;
    case Glyph::Printer:
        Printer(p);
        break;
    case Glyph::PrinterPatient:
        Printer(p);
        // The white ring sets the badge off from the dark printer body beneath it. At scale 0.38
        // the figure spans about y 19.9 to 28.5, well inside the disc's 17.5 to 31.5.
        p.setPen(RoundPen(Qt::white, 1.5));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(24.5, 24.5), 7.0, 7.0);
        Person(p, {24.5, 22.0}, 0.38, Qt::white);
        break;
    case Glyph::Pdf:
        Page(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        // The band is wider than the page and drawn after it, so it covers the page's outline on
        // both sides.
        p.drawRoundedRect(QRectF(3.0, 13.5, 24.0, 10.5), 2.0, 2.0);
        p.setPen(Qt::white);
        p.setFont(BoldFont(9));
        p.drawText(QRectF(3.0, 13.5, 24.0, 10.5), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    case Glyph::Start:
        Disc(p, kGreen);
        Triangle(p, {12.5, 9.5}, {23.0, 16.0}, {12.5, 22.5}, Qt::white);
        break;
    case Glyph::Stop:
        Disc(p, kRed);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(10.5, 10.5, 11.0, 11.0), 1.5, 1.5);
        break;
    case Glyph::Wait:
        Disc(p, kAmber);
        p.setPen(RoundPen(Qt::white, 2.0));
        p.drawLine(QPointF(10.5, 8.5), QPointF(21.5, 8.5));
        p.drawLine(QPointF(10.5, 23.5), QPointF(21.5, 23.5));
        // The two tips at 15.5 and 16.5 join at the waist through the width of their outlines,
        // forming an hourglass.
        Triangle(p, {12.0, 10.0}, {20.0, 10.0}, {16.0, 15.5}, Qt::white);
        Triangle(p, {16.0, 16.5}, {20.0, 22.0}, {12.0, 22.0}, Qt::white);
        break;
    case Glyph::Close:
        Disc(p, kGrey);
        p.setPen(RoundPen(Qt::white, 3.0));
        p.drawLine(QPointF(11.0, 11.0), QPointF(21.0, 21.0));
        p.drawLine(QPointF(21.0, 11.0), QPointF(11.0, 21.0));
        break;
    }
}

void PaintWordGlyph(QPainter& p, WordButton button)
{
    switch (button) {
    case WordButton::Analysis:
        p.setPen(RoundPen(kRed, 1.8));
        // The brush has to be empty because the lens is drawn after the trace and a filled circle
        // would cover it.
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{6.0, 14.0}, {9.0, 14.0}, {10.5, 9.5}, {12.5, 19.0},
                                  {14.5, 11.0}, {16.5, 14.0}, {20.0, 14.0}}));
        p.setPen(RoundPen(kInk, 2.5));
        p.drawEllipse(QPointF(13.0, 13.5), 9.0, 9.0);
        p.setPen(RoundPen(kInk, 4.5));
        p.drawLine(QPointF(20.0, 20.5), QPointF(27.5, 28.0));
        break;
    case WordButton::Review:
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRoundedRect(QRectF(2.5, 4.5, 27.0, 19.0), 2.5, 2.5);
        p.drawRect(QRectF(13.5, 23.0, 5.0, 3.5));
        p.drawRoundedRect(QRectF(8.5, 26.0, 15.0, 3.0), 1.5, 1.5);
        // The screen goes on top of the solid frame, which leaves a dark border of 2.5 units at
        // the sides.
        p.setBrush(kScreen);
        p.drawRect(QRectF(5.0, 7.0, 22.0, 14.0));
        p.setPen(RoundPen(kGreen, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{6.0, 15.5}, {11.5, 15.5}, {13.5, 9.0}, {15.5, 19.0},
                                  {17.0, 15.5}, {20.5, 15.5}, {22.0, 13.5}, {23.5, 15.5},
                                  {26.0, 15.5}}));
        break;
    case WordButton::DataBase: {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        QPainterPath body;
        body.addRect(QRectF(5.0, 7.5, 22.0, 18.0));
        body.addEllipse(QRectF(5.0, 22.0, 22.0, 7.0));
        // The rectangle and the ellipse overlap between y = 22 and 25.5. Under the default
        // odd-even rule that strip would be left unpainted.
        body.setFillRule(Qt::WindingFill);
        p.drawPath(body);
        p.setPen(QPen(kBlue, 1.0));
        p.setBrush(kLightBlue);
        p.drawEllipse(QRectF(5.0, 4.0, 22.0, 7.0));
        p.setPen(RoundPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. Starting at 180 degrees and turning
        // counter-clockwise by another 180 draws the lower half of the ellipse, the front edge of
        // a disc.
        p.drawArc(QRectF(5.0, 10.5, 22.0, 7.0), 180 * 16, 180 * 16);
        p.drawArc(QRectF(5.0, 16.5, 22.0, 7.0), 180 * 16, 180 * 16);
        break;
    }
    }
}

// Words with accented letters go through fromUtf8, so the source has to stay saved as UTF-8. A
// value outside the enums gives an empty string.
QString ButtonWord(WordButton button, Lang lang)
{
    switch (button) {
    case WordButton::Analysis:
        switch (lang) {
        case Lang::En: return QStringLiteral("Analysis");
        case Lang::Pl: return QStringLiteral("Analiza");
        case Lang::Fr: return QStringLiteral("Analyse");
        case Lang::It: return QStringLiteral("Analisi");
        }
        break;
    case WordButton::Review:
        switch (lang) {
        case Lang::En: return QStringLiteral("Review");
        case Lang::Pl: return QString::fromUtf8("Przegląd");
        case Lang::Fr: return QStringLiteral("Relecture");
        case Lang::It: return QStringLiteral("Revisione");
        }
        break;
    case WordButton::DataBase:
        switch (lang) {
        case Lang::En: return QStringLiteral("Database");
        case Lang::Pl: return QStringLiteral("Baza danych");
        case Lang::Fr: return QString::fromUtf8("Base de données");
        case Lang::It: return QStringLiteral("Banca dati");
        }
        break;
    }
    return {};
}

}  // namespace

QImage DrawIcon(Glyph glyph)
{
    QImage image = TransparentCanvas(kIconSize, kIconSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    PaintGlyph(p, glyph);
    // The painter must let go of the image before it is returned, or it would still be active on
    // it at that point.
    p.end();
    return image;
}

QImage DrawWordButton(WordButton button, Lang lang)
{
    QImage image = TransparentCanvas(kWordButtonWidth, kIconSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The shift and scale are meant for the glyph alone; without the restore the word would shrink
    // and move too.
    p.save();
    // 32 units at 0.75 make 24 pixels, so the glyph fills x 3 to 27 and y 4 to 28, centred in the
    // height of 32.
    p.translate(3.0, 4.0);
    p.scale(0.75, 0.75);   // the 32-unit glyph at 24 px
    PaintWordGlyph(p, button);
    p.restore();

    // The word takes the rest of the button: one line when it fits, else the
    // smallest legible size, else two lines.
    const QRectF textBox(31.0, 1.0, kWordButtonWidth - 33.0, kIconSize - 2.0);
    const QString word = ButtonWord(button, lang);
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
    QFont font = BoldFont(11);
    bool fits = false;
    // Tries 13, 12 and 11 pixels and stops at the first that fits. If none does, the font is left
    // at 11 for the wrapped text.
    for (int size = 13; size >= 11 && !fits; --size) {
        font = BoldFont(size);
        fits = QFontMetricsF(font).horizontalAdvance(word) <= textBox.width();
    }
    // Wrapping breaks between words, so it helps labels such as "Base de données" but cannot split
    // a single long word.
    if (!fits)
        flags |= Qt::TextWordWrap;
    p.setPen(kInk);
    p.setFont(font);
    p.drawText(textBox, flags, word);
    p.end();
    return image;
}

}  // namespace artwork
