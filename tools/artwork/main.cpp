/*
 * Renders every registered image into the folder named on the command line at scales 1 and 2, then
 * draws the application icon again at fixed sizes into an icons/hicolor tree. Each Artwork's draw
 * function receives its size in points; names ending .jpg become opaque images on black saved at
 * quality 90, all others transparent PNGs. A missing folder argument exits with 2, and any folder
 * or file that cannot be made ends the run with 1.
 */
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "Artwork.h"

namespace orbisend::artwork {

// A function-local static is built on first call, so registrations in other files' static
// initialisers can push into it whatever order those files run in.
std::vector<Artwork>& registry()
{
    static std::vector<Artwork> list;
    return list;
}

} // namespace orbisend::artwork

// orbisend-artwork OUTPUT_FOLDER [NAME...]: writes every registered image (or the named ones).
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orbisend-artwork OUTPUT_FOLDER [FILE_NAME...]\n");
        return 2;
    }
    // Set before QGuiApplication is built, so the tool runs with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "orbisend-artwork: cannot make %s\n", argv[1]);
        return 1;
    }
    QStringList wanted;
    for (int index = 2; index < argc; ++index)
        wanted << QString::fromLocal8Bit(argv[index]);
    int written = 0;
    for (const auto& artwork : orbisend::artwork::registry()) {
        const QString fileName = QString::fromStdString(artwork.fileName);
        // With no names given every entry is written; names must match exactly, extension
        // included, and one that matches nothing is skipped without a message.
        if (!wanted.isEmpty() && !wanted.contains(fileName))
            continue;
        const int dot = fileName.lastIndexOf('.');
        const QString stem = fileName.left(dot);
        const QString extension = fileName.mid(dot);
        const bool jpeg = extension == ".jpg";
        for (int scale : {1, 2}) {
            QImage image(
                (artwork.size * scale).toSize(), jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            image.fill(jpeg ? Qt::black : Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Scaling the painter lets each draw function work in points while the image has scale
            // times as many pixels.
            painter.scale(scale, scale);
            artwork.draw(painter, artwork.size);
            painter.end();
            const QString path = folder.filePath(stem + (scale == 2 ? "@2x" : "") + extension);
            if (!image.save(path, jpeg ? "JPG" : "PNG", jpeg ? 90 : -1)) {
                std::fprintf(stderr, "orbisend-artwork: cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    // The desktop's menus and docks take the application's icon from the hicolor theme, one
    // picture per size, drawn at that size rather than scaled.
    for (const auto& artwork : orbisend::artwork::registry()) {
        // Only the Icon-72.png entry, and only when it is among the wanted names or none were
        // given; these files count towards written too.
        if (artwork.fileName != "Icon-72.png" || (!wanted.isEmpty() && !wanted.contains("Icon-72.png")))
            continue;
        for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString size = QString::number(side) + "x" + QString::number(side);
            const QString apps = folder.filePath("icons/hicolor/" + size + "/apps");
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            artwork.draw(painter, QSizeF(side, side));
            painter.end();
            if (!QDir().mkpath(apps) || !image.save(apps + "/org.orbisend.Orbisend.png", "PNG")) {
                std::fprintf(stderr, "orbisend-artwork: cannot write the %s icon\n", qPrintable(size));
                return 1;
            }
            ++written;
        }
    }
    std::printf("orbisend-artwork: %d files in %s\n", written, argv[1]);
    return 0;
}
