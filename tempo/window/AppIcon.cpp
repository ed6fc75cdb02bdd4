/*
 * Paints the window icon with QPainter calls at a fixed 32 x 32 pixels and wraps the result as a
 * QIcon; later shapes cover earlier ones, so the disc comes first.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pulsino {

QImage AppIconImage()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(QPen(QColor(64, 0, 0), 1.0));
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));

    // An eighth note: tilted head, stem up, one flag.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Moving before rotating turns the head about its own centre at (12.5, 22); restore then puts
    // the stem and flag back on plain image coordinates.
    p.save();
    p.translate(12.5, 22.0);
    p.rotate(-25);
    p.drawEllipse(QRectF(-4.5, -3.0, 9.0, 6.0));
    p.restore();
    p.fillRect(QRectF(15.6, 6.0, 1.8, 15.5), Qt::white);
    QPainterPath flag;
    flag.moveTo(17.0, 6.0);
    flag.cubicTo(18.0, 10.0, 24.0, 11.0, 22.0, 17.5);
    flag.cubicTo(22.5, 13.5, 19.5, 12.0, 17.0, 11.5);
    flag.closeSubpath();
    p.drawPath(flag);

    // A pulse: three short ticks to the right of the note.
    p.setPen(QPen(QColor(255, 200, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24.5, 20.5), QPointF(24.5, 25.5));
    p.drawLine(QPointF(27.0, 18.5), QPointF(27.0, 24.0));
    // The painter lets go of the image before it is returned.
    p.end();
    return image;
}

QIcon AppIcon() { return QIcon(QPixmap::fromImage(AppIconImage())); }

} // namespace pulsino
