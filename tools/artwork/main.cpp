// artwork: draws every image of the program folder's bmp/ at build time.
//   artwork --list                         prints the file names it writes
//   artwork --out DIR --version VERSION    writes them into DIR
#include "artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace {

int Usage()
{
    std::fputs("usage: artwork --list\n"
               "       artwork --out DIR --version VERSION\n", stderr);
    return 2;
}

// Written through a temporary file, so an interrupted build never leaves a
// truncated picture behind.
bool WritePng(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    writer.setQuality(60);   // a moderate zlib level: small files, quick to write
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    bool list = false;
    QString outDir;
    QString version;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outDir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc)
            version = QString::fromUtf8(argv[++i]);
        else
            return Usage();
    }

    if (list) {
        for (const artwork::ImageEntry& entry : artwork::Catalogue())
            std::printf("%s\n", entry.fileName.toUtf8().constData());
        return 0;
    }
    if (outDir.isEmpty() || version.isEmpty())
        return Usage();

    // Text needs the font database, which needs a GUI application; the
    // offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "artwork: cannot create %s\n", outDir.toLocal8Bit().constData());
        return 1;
    }
    const artwork::Context context{version};
    const QDir dir(outDir);
    for (const artwork::ImageEntry& entry : artwork::Catalogue()) {
        const QString path = dir.filePath(entry.fileName);
        if (!WritePng(entry.draw(context), path)) {
            std::fprintf(stderr, "artwork: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
