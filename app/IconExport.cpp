// Writes the program's icon for the desktop's icon theme:
//   icon_export FOLDER NAME
// makes FOLDER/hicolor/<n>x<n>/apps/NAME.png for every fixed size and
// FOLDER/hicolor/scalable/apps/NAME.svg, all from the window icon's drawing.
// Runs at build time; needs no display.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>

#include "AppIcon.h"

namespace {

// The size the scalable drawing is laid out at; it is drawn without snapping losses there.
constexpr int kScalableSize = 256;

bool WriteSvg(const QString& path)
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(kScalableSize, kScalableSize));
    generator.setViewBox(QRect(0, 0, kScalableSize, kScalableSize));
    generator.setTitle(QStringLiteral("Pulsino"));
    generator.setDescription(QStringLiteral("The Pulsino icon: an eighth note and a pulse on a maroon disc"));
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    pulsino::PaintAppIcon(painter, kScalableSize);
    return painter.end();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER NAME\n", argv[0]);
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor"));
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int size : pulsino::kAppIconSizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = theme.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!theme.mkpath(folder) || !pulsino::AppIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svg = theme.filePath(QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"));
    if (!theme.mkpath(QStringLiteral("scalable/apps")) || !WriteSvg(svg)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg));
        return 1;
    }
    return 0;
}
