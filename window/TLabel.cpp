/*
 * Ties the label's width and colour to what it shows. Changes of text, bounds or font end in
 * FitCaption, which measures the text and widens the geometry if needed. The described colour is
 * kept apart from the shown one, so RefreshColour can derive it anew for another palette.
 */
#include "TLabel.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "FormColours.h"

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
    FDescribedColour = colour;
    RefreshColour();
}

void TLabel::RefreshColour()
{
    if (!FDescribedColour.isValid())
        return;
    // The window's palette tells light from dark: the label's own holds its
    // font colour, which says nothing about the desktop.
    const QWidget* top = window();
    // A label that is its own window would read back its own font colour, so the application's
    // palette stands in.
    const QPalette scheme = top != this ? top->palette() : QApplication::palette();
    const QColor shown = ReadableText(FDescribedColour, scheme);
    if (shown == FontColour())
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, shown);
    setPalette(p);
}

QColor TLabel::FontColour() const { return palette().color(QPalette::WindowText); }

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitCaption();
}

void TLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TLabel::FitCaption()
{
    const int needed = QFontMetrics(font()).horizontalAdvance(text());
    if (needed <= width())
        return;
    QRect r = geometry();
    // QRect's right() is left + width - 1, hence the + 1: with left 10, width 20 and 30 needed,
    // right() is 29, the new left 0 and the new width 30.
    if (alignment() & Qt::AlignRight)
        r.setLeft(r.right() + 1 - needed);
    else
        r.setWidth(needed);
    setGeometry(r);
}

} // namespace pulsino
