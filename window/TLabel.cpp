#include "TLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace pulsino {

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setIndent(0);
    setMargin(0);
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == text())
        return;
    setText(caption);
    FitCaption();
}

void TLabel::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
    FitCaption();
}

void TLabel::SetFontColour(const QColor& colour)
{
    if (colour == FontColour())
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

QColor TLabel::FontColour() const { return palette().color(QPalette::WindowText); }

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitCaption();
}

void TLabel::FitCaption()
{
    const int needed = QFontMetrics(font()).horizontalAdvance(text());
    if (needed <= width())
        return;
    QRect r = geometry();
    if (alignment() & Qt::AlignRight)
        r.setLeft(r.right() + 1 - needed);
    else
        r.setWidth(needed);
    setGeometry(r);
}

} // namespace pulsino
