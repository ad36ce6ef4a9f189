// SPDX-License-Identifier: MIT
// Build-time tool: writes the program's icon in the sizes of the hicolor icon
// theme, as <output>/<N>x<N>/apps/<name>.png.
//   icon-sizes SOURCE.png OUTPUT_DIR NAME SIZE...

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOURCE.png OUTPUT_DIR NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QImage rgba = source.convertToFormat(QImage::Format_ARGB32);
    const QString outputDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[i]);
            return 2;
        }
        // The icon is drawn on a pixel grid: whole multiples keep its pixels
        // sharp, and only sizes between them are smoothed.
        const bool wholeMultiple = size % rgba.width() == 0 && size % rgba.height() == 0;
        const QImage scaled = rgba.scaled(size, size, Qt::KeepAspectRatio,
                                          wholeMultiple ? Qt::FastTransformation : Qt::SmoothTransformation);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}
