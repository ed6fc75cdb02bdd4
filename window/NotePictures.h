#pragma once
// The sixteen note pictures of the delay table, drawn by our own code: 11 x 16
// pixels, 24 bits per pixel, black notes with grey edge pixels and an upward
// stem on the background colour NoteBackground(), which is also the colour of
// the bottom-left pixel and so the transparent colour of the picture.

#include <QColor>
#include <QImage>

namespace pulsino {

enum class TNoteValue { Half, Quarter, Eighth, Sixteenth };
enum class TNoteStyle { Plain, Dotted, DoubleDotted, Triplet };

// RGB(255, 0, 234).
QColor NoteBackground();

// The picture of one note in one style: NotePicture(TNoteValue::Quarter,
// TNoteStyle::Dotted) is a filled head with a stem and one dot.
QImage NotePicture(TNoteValue note, TNoteStyle style);

} // namespace pulsino
