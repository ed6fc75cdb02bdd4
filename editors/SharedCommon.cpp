/*
 * Keeps a process-wide table of cursors by index and draws the mirrored arrow pixel by pixel.
 * Table and arrow are function-local statics, created on first use and emptied by a routine that
 * runs when the application object is destroyed. Registering a cursor is what installs that
 * routine.
 */
#include "SharedCommon.h"

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>

#include <array>
#include <map>
#include <optional>
#include <string_view>

namespace pulsino {

namespace {

std::map<int, QCursor>& CursorTable()
{
    static std::map<int, QCursor> table;
    return table;
}

// Built once: every editor registers the same cursor again.
std::optional<QCursor>& ReversedArrow()
{
    static std::optional<QCursor> cursor;
    return cursor;
}

// Pixmap cursors must go before the application does.
void ClearCursorTable()
{
    CursorTable().clear();
    ReversedArrow().reset();
}

// The arrow with its point at the top left: 'X' black, '.' white.
constexpr std::array<std::string_view, 19> kArrow = {
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.........X",
    "X......XXXXX",
    "X...X..X",
    "X..XX..X",
    "X.X  X..X",
    "XX   X..X",
    "X     X..X",
    "      X..X",
    "       XX",
};
constexpr int kArrowWidth = 12;

} // namespace

void RegisterScreenCursor(int index, const QCursor& cursor)
{
    // The static's initializer runs once, so the cleanup is queued by the first registration and
    // not again by later ones.
    static const bool cleanupRegistered = [] {
        qAddPostRoutine(ClearCursorTable);
        return true;
    }();
    (void)cleanupRegistered;
    CursorTable().insert_or_assign(index, cursor);
}

QCursor ScreenCursor(int index)
{
    const auto it = CursorTable().find(index);
    return it == CursorTable().end() ? QCursor(Qt::ArrowCursor) : it->second;
}

bool IsScreenCursorRegistered(int index) { return CursorTable().count(index) != 0; }

QCursor ReversedArrowCursor()
{
    // Holds a reference, so the cursor made here stays in the shared slot; after ClearCursorTable
    // the slot is empty and a further call would draw it anew.
    std::optional<QCursor>& cursor = ReversedArrow();
    if (!cursor)
        cursor = MakeReversedArrowCursor();
    return *cursor;
}

QCursor MakeReversedArrowCursor()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < static_cast<int>(kArrow.size()); ++y) {
        const std::string_view row = kArrow[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            const char c = row[static_cast<size_t>(x)];
            if (c == ' ')
                continue;
            // Mirrored: column x of the plain arrow lands at kArrowWidth - 1 - x.
            image.setPixel(kArrowWidth - 1 - x, y, c == 'X' ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
    // The arrow's point, column 0 of the first row, lands at 12 - 1 - 0 = 11, so the hot spot must
    // move with kArrowWidth.
    return QCursor(QPixmap::fromImage(image), kArrowWidth - 1, 0);
}

} // namespace pulsino
