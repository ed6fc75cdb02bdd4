#include "TGroupBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <qdrawutil.h>

namespace pulsino {

TGroupBox::TGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

QRect TGroupBox::FrameRect() const
{
    // The shadow pixel sits just above the caption's middle, the highlight on it.
    const int top = QFontMetrics(font()).height() / 2 - 1;
    return {0, top, width(), height() - top};
}

QRect TGroupBox::CaptionRect() const
{
    if (title().isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(title());
    return QRect(kCaptionIndent - kCaptionGap, 0, textWidth + 2 * kCaptionGap, metrics.height()) & rect();
}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect caption = CaptionRect();
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(caption)));
    // Sunken with one line and no middle line: the etched edge of the classic look.
    qDrawShadeRect(&painter, FrameRect(), palette(), true, 1, 0);
    painter.setClipping(false);
    if (caption.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption.adjusted(kCaptionGap, 0, -kCaptionGap, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextHideMnemonic, title());
}

} // namespace pulsino
