#pragma once
// The program's icon, drawn by our own code at each size it is shown at: the
// window icon, the PNG icons of the desktop's icon theme and the scalable SVG
// all come from PaintAppIcon.

#include <QIcon>
#include <QImage>

#include <array>

class QPainter;

namespace pulsino {

// The pixel sizes of the icon theme's fixed-size icons.
inline constexpr std::array<int, 8> kAppIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Paints the icon into the square (0, 0, size, size): a maroon disc with a white
// eighth note and two pulse ticks. Straight edges fall on whole pixels of that
// size, so each size is drawn sharp rather than scaled from another.
void PaintAppIcon(QPainter& painter, int size);

// The icon as a size x size image with a transparent background.
QImage AppIconImage(int size = 32);

// Every size of kAppIconSizes, for the window and the task bar.
QIcon AppIcon();

} // namespace pulsino
