/*
 * A widget that draws a picture unscaled at its top left corner, from a pixmap rebuilt when the
 * picture or the transparency flag changes.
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
    if (FTransparent && !FPicture.isNull()) {
        // The bottom left pixel sets the key colour; every pixel of that colour becomes
        // transparent, wherever it lies.
        const QRgb key = FPicture.pixel(0, FPicture.height() - 1);
        FPixmap.setMask(QBitmap::fromImage(FPicture.createMaskFromColor(key, Qt::MaskOutColor)));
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
