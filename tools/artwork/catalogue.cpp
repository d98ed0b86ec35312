// The list of every image of bmp/, with the file names the program opens.
#include "artwork.h"

namespace artwork {

// The switch has no default, so a compiler can warn when a language is added without a suffix. The
// last return covers values outside the enum.
QString LangSuffix(Lang lang)
{
    switch (lang) {
    case Lang::En: return QStringLiteral("en");
    case Lang::Pl: return QStringLiteral("pl");
    case Lang::Fr: return QStringLiteral("fr");
    case Lang::It: return QStringLiteral("it");
    }
    return QStringLiteral("en");
}

std::vector<ImageEntry> Catalogue()
{
    std::vector<ImageEntry> images;
    auto add = [&images](QString name, std::function<QImage(const Context&)> draw) {
        images.push_back({std::move(name), std::move(draw)});
    };

    const std::pair<const char*, PaperTheme> papers[] = {
        {"background_yellow.png", PaperTheme::Yellow},
        {"background_blue.png", PaperTheme::Blue},
        {"background_pink.png", PaperTheme::Pink},
        {"background_ana.png", PaperTheme::Analysis},
    };
    // The drawing runs long after this loop, so each lambda holds its own copy of the theme; a
    // reference would dangle.
    for (const auto& [name, theme] : papers)
        add(QString::fromLatin1(name), [theme](const Context&) { return DrawPaper(theme); });

    // Splash pictures exist only in English and French, and they alone use the version from the
    // context.
    for (Lang lang : {Lang::En, Lang::Fr})
        add(QStringLiteral("splash_%1.png").arg(LangSuffix(lang)),
            [lang](const Context& context) { return DrawSplash(lang, context.version); });

    const Lang allLanguages[] = {Lang::En, Lang::Pl, Lang::Fr, Lang::It};
    for (Lang lang : allLanguages)
        add(QStringLiteral("search_help_%1.png").arg(LangSuffix(lang)),
            [lang](const Context&) { return DrawSearchHelp(lang); });

    // File names do not always follow the glyph names: printer_button2.png, for instance, is
    // PrinterPatient.
    const std::pair<const char*, Glyph> icons[] = {
        {"next_button.png", Glyph::Next},
        {"prev_button.png", Glyph::Prev},
        {"begin_button.png", Glyph::Begin},
        {"end_button.png", Glyph::End},
        {"nextpage_button.png", Glyph::NextPage},
        {"patie_button.png", Glyph::Patient},
        {"email_button.png", Glyph::Email},
        {"desc_button.png", Glyph::Description},
        {"printer_button.png", Glyph::Printer},
        {"printer_button2.png", Glyph::PrinterPatient},
        {"pdf_button.png", Glyph::Pdf},
        {"start_button.png", Glyph::Start},
        {"stop_button.png", Glyph::Stop},
        {"wait_button.png", Glyph::Wait},
        {"close_button.png", Glyph::Close},
    };
    for (const auto& [name, glyph] : icons)
        add(QString::fromLatin1(name), [glyph](const Context&) { return DrawIcon(glyph); });

    const std::pair<const char*, WordButton> words[] = {
        {"analysis_%1.png", WordButton::Analysis},
        {"review_%1.png", WordButton::Review},
        {"data_base_%1.png", WordButton::DataBase},
    };
    // Each pattern keeps %1 for the suffix, so three words in four languages give twelve files,
    // grouped by word: analysis_en.png, analysis_pl.png and so on.
    for (const auto& [pattern, button] : words)
        for (Lang lang : allLanguages)
            add(QString::fromLatin1(pattern).arg(LangSuffix(lang)),
                [button, lang](const Context&) { return DrawWordButton(button, lang); });
    // The groups add up to 37 entries: 4 papers, 2 splashes, 4 help pictures, 15 icons and 12 word
    // buttons.
    return images;
}

}  // namespace artwork
