#pragma once
// The style of the window's menus: a fresh copy of the application's style
// that, on a dark palette, draws each menu check box's frame in a colour that
// stands out at least kMarkContrast from the menu's face. Fusion (the style
// under GTK desktops) draws that frame a shade off the face, so an unchecked
// box all but vanishes on a dark one. Light palettes are drawn as the
// application's style draws them.

#include <QProxyStyle>
#include <QString>

class QMenu;

namespace pulsino {

class TMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // A copy of the style that QStyleFactory knows as `key`.
    explicit TMenuStyle(const QString& key);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

} // namespace pulsino
