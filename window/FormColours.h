#pragma once
// The window's colours on any desktop palette. On a light palette (its window
// colour lighter than its text) every described colour is used as it is. On a
// dark one the described hues become light tints of themselves, black text
// becomes the palette's text colour and the note pictures are drawn in it, so
// that every text stands out at least kTextContrast from its background and
// every picture at least kPictureContrast.

#include <QColor>
#include <QPalette>

namespace pulsino {

// The least contrast ratios (as for readable text and for graphics).
constexpr double kTextContrast = 4.5;
constexpr double kPictureContrast = 3.0;
// What a tint is lightened to where the window is dark enough: a margin over
// kTextContrast, since small text is drawn with softened edges.
constexpr double kTintContrast = 7.0;
// What a menu's check-box frame is drawn at on a dark palette: a margin over
// kPictureContrast, since some styles paint the face a shade off the colour
// that the frame is measured against.
constexpr double kMarkContrast = 3.5;

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// True when the palette's window colour is darker than its window text.
bool IsDarkPalette(const QPalette& palette);

// The colour of a text described as `described`, drawn in the role `text` on the
// role `background` of `palette`.
QColor ReadableText(const QColor& described, const QPalette& palette,
                    QPalette::ColorRole text = QPalette::WindowText,
                    QPalette::ColorRole background = QPalette::Window);

// The colour between `ground` and `ink` nearest to `ground` that stands out at
// least `contrast` from it; `ink` itself where none does. A frame in it is seen
// without being as loud as the text: StandingOut(#f0f0f0, #323232, 3.5) is a
// mid grey.
QColor StandingOut(const QColor& ink, const QColor& ground, double contrast);

// The colour of the note pictures and of their edge pixels on the window of `palette`:
// black and grey on a light palette; the text colour and the half-way colour
// between it and the window colour on a dark one.
QColor PictureInk(const QPalette& palette);
QColor PictureEdge(const QPalette& palette);

} // namespace pulsino
