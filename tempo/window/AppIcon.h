#pragma once
// The window's icon: 32 x 32, drawn by our own code.

#include <QIcon>
#include <QImage>

namespace pulsino {

// A maroon disc with a white eighth note and a pulse line.
QImage AppIconImage();

QIcon AppIcon();

} // namespace pulsino
