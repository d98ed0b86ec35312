// The images of the program folder's bmp/, drawn from code at build time so
// that no picture is ever stored in the repository.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace artwork {

// What a drawing may depend on besides its own code.
struct Context {
    QString version;   // the product version shown on the splash pictures
};

struct ImageEntry {
    QString fileName;                                  // e.g. "next_button.png"
    std::function<QImage(const Context&)> draw;
};

// Every image the program uses, in a fixed order (also what --list prints).
std::vector<ImageEntry> Catalogue();

// Languages of the per-language pictures, in the program's language order.
enum class Lang { En, Pl, Fr, It };
QString LangSuffix(Lang lang);   // "en", "pl", "fr", "it"

// Millimetre paper at 4 pixels per millimetre, a 1 cm line on pixel 0.
constexpr int kPixelsPerMm = 4;
constexpr int kPaperWidth = 2560;
constexpr int kPaperHeight = 1600;
enum class PaperTheme { Yellow, Blue, Pink, Analysis };
QImage DrawPaper(PaperTheme theme);

// Toolbar and button images: 32 x 32 glyphs, transparent background.
constexpr int kIconSize = 32;
enum class Glyph {
    Next, Prev, Begin, End, NextPage, Patient, Email, Description,
    Printer, PrinterPatient, Pdf, Start, Stop, Wait, Close
};
QImage DrawIcon(Glyph glyph);

// Wide buttons that carry a word: a 24 px glyph and the word, 120 x 32.
constexpr int kWordButtonWidth = 120;
enum class WordButton { Analysis, Review, DataBase };
QImage DrawWordButton(WordButton button, Lang lang);

// Splash and login picture; the quick-find help picture.
QImage DrawSplash(Lang lang, const QString& version);
QImage DrawSearchHelp(Lang lang);

}  // namespace artwork
