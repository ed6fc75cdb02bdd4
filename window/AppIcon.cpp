#include "AppIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace pulsino {

namespace {

// The design is laid out on a 32-unit square.
constexpr double kGrid = 32.0;

// A length of `units` at `size` pixels, whole and at least one pixel.
int Pixels(double units, int size)
{
    return std::max(1, static_cast<int>(std::lround(units * size / kGrid)));
}

// A position of `units` at `size` pixels, on a whole pixel.
int At(double units, int size)
{
    return static_cast<int>(std::lround(units * size / kGrid));
}

} // namespace

void PaintAppIcon(QPainter& p, int size)
{
    const double unit = size / kGrid;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The disc, its outline centred on a whole-pixel ring.
    const int outline = Pixels(1, size);
    const int margin = size / 32;
    const double inset = margin + outline / 2.0;
    p.setPen(QPen(QColor(64, 0, 0), outline));
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));

    // An eighth note: the stem on whole pixels, the head and the flag hung on it.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const int stemLeft = At(15.6, size);
    const int stemWidth = Pixels(1.8, size);
    const int stemTop = At(6.0, size);
    const int stemBottom = At(21.5, size);
    const double stemRight = stemLeft + stemWidth;
    p.fillRect(QRect(stemLeft, stemTop, stemWidth, stemBottom - stemTop), Qt::white);

    p.save();
    p.translate(stemRight - 4.9 * unit, stemBottom + 0.5 * unit);
    p.rotate(-25);
    p.drawEllipse(QRectF(-4.5 * unit, -3.0 * unit, 9.0 * unit, 6.0 * unit));
    p.restore();

    // The flag, a curve at least a pixel and a fifth wide so that it stays solid when small.
    const double flagWidth = std::max(1.2, 2.0 * unit);
    QPainterPath flag;
    flag.moveTo(stemRight - flagWidth / 2, stemTop + flagWidth / 2);
    flag.cubicTo(stemRight + 0.6 * unit, stemTop + 4.0 * unit, stemRight + 6.6 * unit, stemTop + 5.0 * unit,
                 stemRight + 4.4 * unit, stemTop + 11.0 * unit);
    p.strokePath(flag, QPen(Qt::white, flagWidth, Qt::SolidLine, Qt::RoundCap));

    // The pulse: two ticks right of the note, whole pixels wide and a gap apart.
    const int tick = Pixels(1.6, size);
    const int gap = std::max(tick, Pixels(1.0, size));
    const int firstTick = At(23.7, size);
    const QColor pulse(255, 200, 200);
    p.fillRect(QRect(firstTick, At(20.5, size), tick, At(25.5, size) - At(20.5, size)), pulse);
    p.fillRect(QRect(firstTick + tick + gap, At(18.5, size), tick, At(24.0, size) - At(18.5, size)), pulse);
    p.restore();
}

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintAppIcon(painter, size);
    painter.end();
    return image;
}

namespace {

// Paints each size when it is asked for and keeps none: the window system
// copies the sizes it takes, and the window would otherwise hold them all
// (a third of a megabyte) for as long as it runs.
class TAppIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->drawImage(rect, AppIconImage(std::min(rect.width(), rect.height())));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(AppIconImage(std::max(1, std::min(size.width(), size.height()))));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : kAppIconSizes)
            sizes << QSize(size, size);
        return sizes;
    }
    QIconEngine* clone() const override { return new TAppIconEngine; }
};

} // namespace

QIcon AppIcon() { return QIcon(new TAppIconEngine); }

} // namespace pulsino
