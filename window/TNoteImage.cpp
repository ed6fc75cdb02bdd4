#include "TNoteImage.h"

#include <QPainter>

namespace pulsino {

TNoteImage::TNoteImage(TNoteValue note, TNoteStyle style, QWidget* parent)
    : TImage(parent), FNote(note), FStyle(style)
{
    SetPicture(NotePicture(FNote, FStyle));
}

void TNoteImage::SetInk(const QColor& ink, const QColor& edge)
{
    if (ink == FInk && edge == FEdge)
        return;
    FInk = ink;
    FEdge = edge;
    SetPicture(NotePicture(FNote, FStyle, FInk, FEdge));
}

void TNoteImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The scale from the widget's pixels to the device's: the screen's ratio, or
    // that of whatever the widget is rendered into.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() <= QTransform::TxTranslate) {
        painter.end();
        TImage::paintEvent(event);
        return;
    }
    DrawNote(painter, FNote, FStyle, FInk);
}

} // namespace pulsino
