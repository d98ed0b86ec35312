// The pictures of the program folder's bmp/ (LUMBRIX_BIN_DIR/bmp): the
// millimetre backgrounds must match the 40 px/cm scale the traces are drawn
// at, and every picture the program opens must exist and load.
#include "support/paths.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString BmpDir()
{
    return QString::fromStdString((TestBinDir() / "bmp").string());
}

// Every file name the program opens under bmp/.
QStringList ExpectedFiles()
{
    QStringList names = {
        "background_yellow.png", "background_blue.png", "background_pink.png", "background_ana.png",
        "splash_en.png", "splash_fr.png",
        "next_button.png", "prev_button.png", "begin_button.png", "end_button.png",
        "nextpage_button.png", "patie_button.png", "email_button.png", "desc_button.png",
        "printer_button.png", "printer_button2.png", "pdf_button.png", "start_button.png",
        "stop_button.png", "wait_button.png", "close_button.png",
    };
    for (const char* lang : {"en", "pl", "fr", "it"}) {
        names << QStringLiteral("search_help_%1.png").arg(QLatin1String(lang))
              << QStringLiteral("analysis_%1.png").arg(QLatin1String(lang))
              << QStringLiteral("review_%1.png").arg(QLatin1String(lang))
              << QStringLiteral("data_base_%1.png").arg(QLatin1String(lang));
    }
    return names;
}

// 0 paper, 1 the 1 mm line, 2 the 5 mm line, 3 the 1 cm line, at 4 px/mm.
int GridClass(int pixel)
{
    return pixel % 40 == 0 ? 3 : pixel % 20 == 0 ? 2 : pixel % 4 == 0 ? 1 : 0;
}

}  // namespace

TEST(ArtworkPaper, GridPitchIsExactAndWeightsAreDistinct)
{
    for (const char* name :
         {"background_yellow.png", "background_blue.png", "background_pink.png", "background_ana.png"}) {
        SCOPED_TRACE(name);
        const QImage image(BmpDir() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 2560);
        EXPECT_GE(image.height(), 1600);

        // Along a row and a column that cross no line of the other direction
        // (y = 2, x = 2), the colour of each pixel is that of its grid class.
        const QRgb reference[4] = {image.pixel(1, 2), image.pixel(4, 2), image.pixel(20, 2),
                                   image.pixel(0, 2)};
        for (int k = 1; k < 4; ++k) {
            EXPECT_GE(qGray(reference[k - 1]) - qGray(reference[k]), 12)
                << "line weight " << k << " is not clearly darker than weight " << k - 1;
        }
        int wrongInRow = 0;
        for (int x = 0; x < image.width(); ++x)
            wrongInRow += image.pixel(x, 2) != reference[GridClass(x)];
        EXPECT_EQ(wrongInRow, 0);
        int wrongInColumn = 0;
        for (int y = 0; y < image.height(); ++y)
            wrongInColumn += image.pixel(2, y) != reference[GridClass(y)];
        EXPECT_EQ(wrongInColumn, 0);

        // A crossing takes the stronger line: the 1 cm lines run unbroken.
        int brokenCmLines = 0;
        for (int x = 0; x < image.width(); ++x)
            brokenCmLines += image.pixel(x, 40) != reference[3] || image.pixel(x, 0) != reference[3];
        EXPECT_EQ(brokenCmLines, 0);
    }
}

TEST(ArtworkFiles, EveryPictureExistsAndLoadsAsPng)
{
    const QString dir = BmpDir();
    for (const QString& name : ExpectedFiles()) {
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(dir + QLatin1Char('/') + name);
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        if (name.endsWith(QLatin1String("_button.png")) || name == QLatin1String("printer_button2.png")) {
            // Toolbar glyphs: toolbar size, drawn on a transparent ground.
            EXPECT_EQ(image.size(), QSize(32, 32));
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        }
    }
}

TEST(ArtworkTool, ListNamesExactlyTheFilesItWrites)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    auto run = [&env](const QStringList& args, QByteArray* out) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(LUMBRIX_ARTWORK_EXE), args);
        if (!tool.waitForFinished(60000))
            return -1;
        if (out)
            *out = tool.readAllStandardOutput();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };

    QByteArray listing;
    ASSERT_EQ(run({QStringLiteral("--list")}, &listing), 0);
    const QStringList listed = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = ExpectedFiles();
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(listed.size(), expected.size());

    TempDir temp;
    const QString out = QString::fromStdString((temp / "bmp").string());
    // Without a version the tool refuses and writes nothing.
    EXPECT_NE(run({QStringLiteral("--out"), out}, nullptr), 0);
    EXPECT_FALSE(QDir(out).exists());

    ASSERT_EQ(run({QStringLiteral("--out"), out, QStringLiteral("--version"), QStringLiteral("9.8.7")}, nullptr), 0);
    QStringList written = QDir(out).entryList(QDir::Files);
    written.sort();
    QStringList sortedListed = listed;
    sortedListed.sort();
    EXPECT_EQ(written, sortedListed);

    // The version given on the command line is what the splash shows; the
    // other pictures do not depend on it.
    auto load = [](const QString& folder, const char* name) {
        return QImage(folder + QLatin1Char('/') + QLatin1String(name));
    };
    EXPECT_NE(load(out, "splash_en.png"), load(BmpDir(), "splash_en.png"));
    EXPECT_NE(load(out, "splash_fr.png"), load(BmpDir(), "splash_fr.png"));
    EXPECT_EQ(load(out, "search_help_en.png"), load(BmpDir(), "search_help_en.png"));
    EXPECT_EQ(load(out, "background_pink.png"), load(BmpDir(), "background_pink.png"));
}

TEST(ArtworkFiles, LanguageVariantsCarryDifferentPictures)
{
    // A copied language entry would show the wrong words.
    const QString dir = BmpDir();
    const QStringList groups[] = {
        {"splash_en.png", "splash_fr.png"},
        {"search_help_en.png", "search_help_pl.png", "search_help_fr.png", "search_help_it.png"},
        {"analysis_en.png", "analysis_pl.png", "analysis_fr.png", "analysis_it.png"},
        {"review_en.png", "review_pl.png", "review_fr.png", "review_it.png"},
        {"data_base_en.png", "data_base_pl.png", "data_base_fr.png", "data_base_it.png"},
    };
    for (const QStringList& group : groups) {
        for (int i = 0; i < group.size(); ++i)
            for (int j = i + 1; j < group.size(); ++j)
                EXPECT_NE(QImage(dir + QLatin1Char('/') + group[i]), QImage(dir + QLatin1Char('/') + group[j]))
                    << group[i].toStdString() << " and " << group[j].toStdString();
    }
}
