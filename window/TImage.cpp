/*
 * Keeps the source image beside the pixmap made from it, so that a change of either setting can
 * rebuild the pixmap, mask included, and painting only copies it.
 */
#include "TImage.h"

#include <QBitmap>
#include <QPainter>

namespace pulsino {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture)
{
    FPicture = picture;
    UpdatePixmap();
}

void TImage::SetTransparent(bool transparent)
{
    if (FTransparent == transparent)
        return;
    FTransparent = transparent;
    UpdatePixmap();
}

void TImage::UpdatePixmap()
{
    FPixmap = QPixmap::fromImage(FPicture);
    // A null image has no bottom-left pixel to read; its null pixmap makes paintEvent draw
    // nothing.
    if (FTransparent && !FPicture.isNull()) {
        // QPixmap's MaskInColor leaves the pixels of that colour out.
        const QColor key = FPicture.pixelColor(0, FPicture.height() - 1);
        FPixmap.setMask(FPixmap.createMaskFromColor(key, Qt::MaskInColor));
    }
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPixmap);
}

} // namespace pulsino
