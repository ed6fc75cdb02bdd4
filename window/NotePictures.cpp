#include "NotePictures.h"

#include <array>
#include <string_view>

namespace pulsino {

namespace {

constexpr int kWidth = 11;
constexpr int kHeight = 16;
using TRows = std::array<std::string_view, kHeight>;

// '#' black, '+' grey edge, '.' background. The stem stands in column 4;
// flags grow to its right, dots sit right of the head, the figure 3 of the
// triplets is at the top left.
constexpr TRows kStem = {
    "...........", "....#......", "....#......", "....#......",
    "....#......", "....#......", "....#......", "....#......",
    "....#......", "....#......", "....#......", "....#......",
    "...........", "...........", "...........", "...........",
};
constexpr TRows kHollowHead = {
    "", "", "", "", "", "", "", "", "", "", "", "",
    "..+##", ".#..#", "#..#+", ".##+.",
};
constexpr TRows kFilledHead = {
    "", "", "", "", "", "", "", "", "", "", "", "",
    "..+##", ".####", "####+", ".##+.",
};
constexpr TRows kOneFlag = {
    "", "", ".....#", ".....+#", "......+#", ".......##",
    "........#", "........#", ".......+",
};
constexpr TRows kTwoFlags = {
    "", "", ".....#", ".....+#", ".....#+#", ".....+##+",
    "......+##", "........#", "........#", ".......+",
};
constexpr TRows kOneDot = {
    "", "", "", "", "", "", "", "", "", "", "", "", "",
    "......##", "......##",
};
constexpr TRows kTwoDots = {
    "", "", "", "", "", "", "", "", "", "", "", "", "",
    "......##.##", "......##.##",
};
constexpr TRows kThree = {
    "##.", "..#", ".#.", "..#", "##.",
};

void Paint(QImage& image, const TRows& rows)
{
    for (int y = 0; y < kHeight; ++y) {
        const std::string_view row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()) && x < kWidth; ++x) {
            const char c = row[static_cast<size_t>(x)];
            if (c == '#')
                image.setPixelColor(x, y, QColor(0, 0, 0));
            else if (c == '+')
                image.setPixelColor(x, y, QColor(128, 128, 128));
        }
    }
}

} // namespace

QColor NoteBackground() { return QColor(255, 0, 234); }

QImage NotePicture(TNoteValue note, TNoteStyle style)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    image.fill(NoteBackground());
    Paint(image, kStem);
    Paint(image, note == TNoteValue::Half ? kHollowHead : kFilledHead);
    if (note == TNoteValue::Eighth)
        Paint(image, kOneFlag);
    else if (note == TNoteValue::Sixteenth)
        Paint(image, kTwoFlags);
    if (style == TNoteStyle::Dotted)
        Paint(image, kOneDot);
    else if (style == TNoteStyle::DoubleDotted)
        Paint(image, kTwoDots);
    else if (style == TNoteStyle::Triplet)
        Paint(image, kThree);
    return image;
}

} // namespace pulsino
