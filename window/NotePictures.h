#pragma once
// The sixteen note pictures of the delay table, drawn by our own code: 11 x 16
// pixels, 24 bits per pixel, black notes with grey edge pixels and an upward
// stem on the background colour NoteBackground(), which is also the colour of
// the bottom-left pixel and so the transparent colour of the picture. On
// screens that scale the window the same shapes are drawn as outlines at the
// screen's own resolution (DrawNote), so they stay as sharp as the text.

#include <QColor>
#include <QImage>
#include <QPainter>

namespace pulsino {

enum class TNoteValue { Half, Quarter, Eighth, Sixteenth };
enum class TNoteStyle { Plain, Dotted, DoubleDotted, Triplet };

// RGB(255, 0, 234).
QColor NoteBackground();

// The picture of one note in one style: NotePicture(TNoteValue::Quarter,
// TNoteStyle::Dotted) is a filled head with a stem and one dot.
QImage NotePicture(TNoteValue note, TNoteStyle style);
// The same bitmap in other colours: `ink` for the black pixels, `edge` for the grey ones.
QImage NotePicture(TNoteValue note, TNoteStyle style, const QColor& ink, const QColor& edge);

// Draws the picture's shapes smoothly in `ink` on the box (0, 0) to (11, 16) of
// the painter's coordinates, leaving the rest unpainted.
void DrawNote(QPainter& painter, TNoteValue note, TNoteStyle style, const QColor& ink);

} // namespace pulsino
