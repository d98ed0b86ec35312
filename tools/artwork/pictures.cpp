// The splash/login picture and the quick-find help pictures.
#include "artwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace artwork {
namespace {

const QColor kInk(0x2C, 0x3E, 0x50);
const QColor kBlue(0x24, 0x71, 0xA3);
const QColor kMuted(0x85, 0x92, 0x9E);

QFont SansFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    font.setPixelSize(pixelSize);
    return font;
}

double Bump(double t, double centre, double width)
{
    const double d = (t - centre) / width;
    return std::exp(-0.5 * d * d);
}

// One heartbeat, phase 0..1 → amplitude in units of the R wave.
double Heartbeat(double phase)
{
    return 0.12 * Bump(phase, 0.18, 0.025) - 0.12 * Bump(phase, 0.36, 0.008)
           + 1.00 * Bump(phase, 0.39, 0.010) - 0.25 * Bump(phase, 0.42, 0.010)
           + 0.28 * Bump(phase, 0.64, 0.045);
}

struct SplashTexts {
    QString subtitle;
    QString versionLabel;
};

SplashTexts SplashTextsFor(Lang lang)
{
    if (lang == Lang::Fr)
        return {QString::fromUtf8("Électrocardiographie de repos 12 dérivations"),
                QStringLiteral("Version")};
    return {QStringLiteral("Resting 12-lead electrocardiography"), QStringLiteral("Version")};
}

struct HelpTexts {
    QString title;
    QString fields[4];   // number, first name, surname, birth date
    QString found;
    QString howTo;
    QString birthDate;
};

HelpTexts HelpTextsFor(Lang lang)
{
    switch (lang) {
    case Lang::Pl:
        return {QStringLiteral("Szybkie wyszukiwanie"),
                {QStringLiteral("Numer"), QString::fromUtf8("Imię"), QStringLiteral("Nazwisko"),
                 QStringLiteral("Data urodzenia")},
                QStringLiteral("Znaleziono:"),
                QString::fromUtf8("Zaznacz pola, według których chcesz szukać, i wpisz początek "
                                  "tekstu w każdym z nich. Lista przechodzi do pierwszego pacjenta, "
                                  "którego pola zaczynają się od wpisanych tekstów; wielkość liter "
                                  "nie ma znaczenia."),
                QString::fromUtf8("Datę urodzenia wpisuj w postaci RRRR.MM.DD, na przykład "
                                  "1956.03.14 albo sam początek: 1956.03.")};
    case Lang::Fr:
        return {QStringLiteral("Recherche rapide"),
                {QString::fromUtf8("Numéro"), QString::fromUtf8("Prénom"), QStringLiteral("Nom"),
                 QStringLiteral("Date de naissance")},
                QString::fromUtf8("Trouvé :"),
                QString::fromUtf8("Cochez les champs sur lesquels vous voulez chercher et tapez le "
                                  "début du texte dans chacun d'eux. La liste se place sur le premier "
                                  "patient dont les champs commencent par les textes tapés ; "
                                  "majuscules et minuscules sont indifférentes."),
                QString::fromUtf8("Tapez la date de naissance sous la forme AAAA.MM.JJ, par exemple "
                                  "1956.03.14, ou seulement son début : 1956.03.")};
    case Lang::It:
        return {QStringLiteral("Ricerca rapida"),
                {QStringLiteral("Numero"), QStringLiteral("Nome"), QStringLiteral("Cognome"),
                 QStringLiteral("Data di nascita")},
                QStringLiteral("Trovato:"),
                QString::fromUtf8("Spuntate i campi in base ai quali volete cercare e digitate l'inizio "
                                  "del testo in ciascuno di essi. L'elenco si posiziona sul primo "
                                  "paziente i cui campi iniziano con i testi digitati; maiuscole e "
                                  "minuscole non contano."),
                QString::fromUtf8("Digitate la data di nascita nel formato AAAA.MM.GG, per esempio "
                                  "1956.03.14, oppure solo l'inizio: 1956.03.")};
    case Lang::En:
        break;
    }
    return {QStringLiteral("Quick find"),
            {QStringLiteral("Number"), QStringLiteral("First name"), QStringLiteral("Surname"),
             QStringLiteral("Birth date")},
            QStringLiteral("Found:"),
            QStringLiteral("Tick the fields you want to search by and type the beginning of the "
                           "text into each of them. The list jumps to the first patient whose "
                           "fields start with the typed texts; upper and lower case do not matter."),
            QStringLiteral("Type the birth date as YYYY.MM.DD, for example 1956.03.14, or just "
                           "its beginning: 1956.03.")};
}

void CheckBox(QPainter& p, QPointF topLeft, bool ticked)
{
    const QRectF box(topLeft, QSizeF(14.0, 14.0));
    p.setPen(QPen(ticked ? kBlue : kMuted, 1.2));
    p.setBrush(ticked ? QBrush(kBlue) : QBrush(Qt::white));
    p.drawRoundedRect(box, 2.5, 2.5);
    if (!ticked)
        return;
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({topLeft + QPointF(3.2, 7.4), topLeft + QPointF(6.0, 10.2),
                              topLeft + QPointF(10.8, 4.0)}));
}

}  // namespace

QImage DrawSplash(Lang lang, const QString& version)
{
    constexpr int kWidth = 560;
    constexpr int kHeight = 320;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0.0, QColor(0x0E, 0x27, 0x40));
    sky.setColorAt(1.0, QColor(0x1B, 0x4F, 0x72));
    p.fillRect(image.rect(), sky);

    // A strip of faint millimetre paper under the trace.
    const int gridTop = 160;
    const int gridBottom = 296;
    for (int x = 0; x < kWidth; x += 8) {
        p.setPen(QPen(QColor(255, 255, 255, x % 40 == 0 ? 46 : 18), 1.0));
        p.drawLine(QPointF(x + 0.5, gridTop), QPointF(x + 0.5, gridBottom));
    }
    for (int y = gridTop; y <= gridBottom; y += 8) {
        p.setPen(QPen(QColor(255, 255, 255, (y - gridTop) % 40 == 0 ? 46 : 18), 1.0));
        p.drawLine(QPointF(0, y + 0.5), QPointF(kWidth, y + 0.5));
    }

    // A sweeping trace: bright at its head, fading towards the left.
    const double baseline = 250.0;
    const double amplitude = 72.0;
    const double period = 150.0;
    const double head = kWidth * 0.86;
    QPolygonF trace;
    for (double x = 0.0; x <= head; x += 0.5)
        trace << QPointF(x, baseline - amplitude * Heartbeat(std::fmod(x + 40.0, period) / period));
    QLinearGradient fade(0, 0, head, 0);
    fade.setColorAt(0.0, QColor(0x48, 0xC9, 0xB0, 0));
    fade.setColorAt(0.35, QColor(0x48, 0xC9, 0xB0, 150));
    fade.setColorAt(1.0, QColor(0xA3, 0xE4, 0xD7, 255));
    QLinearGradient glow(0, 0, head, 0);
    glow.setColorAt(0.0, QColor(0x48, 0xC9, 0xB0, 0));
    glow.setColorAt(1.0, QColor(0x48, 0xC9, 0xB0, 70));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(glow), 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(trace);
    p.setPen(QPen(QBrush(fade), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(trace);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xF8, 0xF5));
    p.drawEllipse(trace.last(), 3.5, 3.5);

    const SplashTexts texts = SplashTextsFor(lang);
    p.setPen(Qt::white);
    p.setFont(SansFont(48, true));
    p.drawText(QRectF(36, 34, kWidth - 72, 64), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Lumbrix II"));
    p.setPen(QColor(0x48, 0xC9, 0xB0));
    p.drawLine(QPointF(38, 104), QPointF(118, 104));
    p.setPen(QColor(0xAE, 0xD6, 0xF1));
    p.setFont(SansFont(17, false));
    p.drawText(QRectF(36, 112, kWidth - 72, 28), Qt::AlignLeft | Qt::AlignVCenter, texts.subtitle);
    p.setPen(QColor(0xD6, 0xEA, 0xF8));
    p.setFont(SansFont(13, false));
    p.drawText(QRectF(0, kHeight - 24, kWidth - 16, 20), Qt::AlignRight | Qt::AlignVCenter,
               texts.versionLabel + QLatin1Char(' ') + version);
    p.end();
    return image;
}

QImage DrawSearchHelp(Lang lang)
{
    constexpr int kWidth = 560;
    constexpr int kHeight = 360;
    const HelpTexts texts = HelpTextsFor(lang);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(0xFB, 0xFC, 0xFC));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.fillRect(QRect(0, 0, kWidth, 44), kBlue);
    p.setPen(Qt::white);
    p.setFont(SansFont(18, true));
    p.drawText(QRectF(20, 0, kWidth - 40, 44), Qt::AlignLeft | Qt::AlignVCenter, texts.title);

    // A mock of the quick-find group: number unticked, the others ticked.
    const QString typed[4] = {QString(), QStringLiteral("a"), QStringLiteral("Now"),
                              QStringLiteral("1956.03")};
    const QRectF group(16, 58, 320, 128);
    p.setPen(QPen(QColor(0xAA, 0xB7, 0xB8), 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(group, 4, 4);
    for (int row = 0; row < 4; ++row) {
        const qreal y = group.top() + 12 + row * 28;
        const bool ticked = row != 0;
        CheckBox(p, QPointF(group.left() + 12, y + 3), ticked);
        p.setPen(ticked ? kInk : kMuted);
        p.setFont(SansFont(12, false));
        p.drawText(QRectF(group.left() + 34, y, 132, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   texts.fields[row]);
        const QRectF field(group.left() + 168, y, 140, 20);
        p.setPen(QPen(ticked ? kMuted : QColor(0xD5, 0xDB, 0xDB), 1.0));
        p.setBrush(ticked ? QColor(Qt::white) : QColor(0xF2, 0xF3, 0xF4));
        p.drawRect(field);
        p.setPen(kInk);
        p.setFont(SansFont(12, true));
        p.drawText(field.adjusted(6, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, typed[row]);
        if (row == 2) {   // the text cursor after the last typed letter
            const qreal x = field.left() + 8 + QFontMetricsF(SansFont(12, true)).horizontalAdvance(typed[row]);
            p.setPen(QPen(kInk, 1.0));
            p.drawLine(QPointF(x, field.top() + 4), QPointF(x, field.bottom() - 4));
        }
    }

    // The patient the list jumps to.
    const QRectF found(360, 96, 184, 52);
    p.setPen(kInk);
    p.setFont(SansFont(12, true));
    p.drawText(QRectF(found.left(), found.top() - 24, found.width(), 20),
               Qt::AlignLeft | Qt::AlignVCenter, texts.found);
    p.setPen(QPen(kBlue, 1.0));
    p.setBrush(QColor(0xD6, 0xEA, 0xF8));
    p.drawRoundedRect(found, 3, 3);
    p.setPen(kInk);
    p.setFont(SansFont(13, true));
    p.drawText(found.adjusted(10, 6, -6, -26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Nowak  Anna"));
    p.setFont(SansFont(12, false));
    p.drawText(found.adjusted(10, 26, -6, -6), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("1956.03.14"));
    // An arrow from the fields to the found patient.
    p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kBlue);
    p.drawLine(QPointF(group.right() + 4, found.center().y()), QPointF(found.left() - 8, found.center().y()));
    p.drawPolygon(QPolygonF({{found.left() - 4, found.center().y()},
                             {found.left() - 11, found.center().y() - 4.5},
                             {found.left() - 11, found.center().y() + 4.5}}));

    // The explanation.
    p.setPen(kInk);
    p.setFont(SansFont(13, false));
    const QRectF howTo(20, 202, kWidth - 40, 84);
    p.drawText(howTo, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, texts.howTo);
    p.setFont(SansFont(13, true));
    p.drawText(QRectF(20, 292, kWidth - 40, 56), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               texts.birthDate);
    p.end();
    return image;
}

}  // namespace artwork
