#include "TMenuStyle.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOption>

#include "FormColours.h"

namespace pulsino {

TMenuStyle::TMenuStyle(const QString& key) : QProxyStyle(key) {}

void TMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || qobject_cast<const QMenu*>(widget) == nullptr ||
        !IsDarkPalette(option->palette))
        return;
    // Styles paint a menu's face in its base or its window colour (Fusion a
    // shade lighter than base): the frame stands out from the lighter of the two.
    const QColor base = option->palette.color(QPalette::Base);
    const QColor window = option->palette.color(QPalette::Window);
    const QColor face = RelativeLuminance(base) > RelativeLuminance(window) ? base : window;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(StandingOut(option->palette.color(QPalette::Text), face, kMarkContrast));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace pulsino
