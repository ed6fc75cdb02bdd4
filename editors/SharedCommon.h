#pragma once
// Small types shared by the value editors: layout enumerations and the screen
// cursor table with the editors' mirrored-arrow cursor.

#include <QCursor>

#include <cstdint>

namespace pulsino {

// Vertical placement of an editor's text line.
enum TVerticalAlignment : uint8_t { vaTop = 0, vaMiddle = 1, vaBottom = 2 };

// Horizontal alignment of an editor's text.
enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

// Whether an editor draws its own border.
enum TBorderStyle : uint8_t { bsNone = 0, bsSingle = 1 };

// Index of the mirrored arrow shown over an editor's select-all strip.
constexpr int crReversedArrow = 100;

// Registers `cursor` under `index`, replacing whatever was registered there.
void RegisterScreenCursor(int index, const QCursor& cursor);

// The cursor registered under `index`; the arrow when nothing is.
QCursor ScreenCursor(int index);

// Whether a cursor is registered under `index`.
bool IsScreenCursorRegistered(int index);

// The standard arrow mirrored left to right: 32 by 32, black outline, white
// fill, the point at the top right, hot spot at (11, 0).
QCursor MakeReversedArrowCursor();

// MakeReversedArrowCursor, made once and shared until the application ends.
QCursor ReversedArrowCursor();

} // namespace pulsino
