/*
 * Builds the note pictures in two ways, as small bitmaps and as smooth outlines. The bitmap way
 * stacks character grids on a filled background: stem, head, then a flag and a style mark where
 * the note has them. Paint() skips the dots of each grid, so later layers leave earlier ones
 * standing. DrawNote() repeats the same shapes with painter paths in the same pixel units, so a
 * change to a grid needs a matching change to its coordinates there.
 */
#include "NotePictures.h"

#include <array>
#include <string_view>

#include <QPainterPath>
#include <QPen>
#include <QTransform>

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
// The first twelve rows are empty because the stem fills them. Row 12 has ink in column 4, so the
// head carries the stem on without a gap.
constexpr TRows kHollowHead = {
    "", "", "", "", "", "", "", "", "", "", "", "",
    "..+##", ".#..#", "#..#+", ".##+.",
};
constexpr TRows kFilledHead = {
    "", "", "", "", "", "", "", "", "", "", "", "",
    "..+##", ".####", "####+", ".##+.",
};
// Rows not listed are empty views: nine are given here, and the other seven paint nothing.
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
// The second dot ends in column 10, the last one of the picture; anything further right would be
// cut off by Paint().
constexpr TRows kTwoDots = {
    "", "", "", "", "", "", "", "", "", "", "", "", "",
    "......##.##", "......##.##",
};
constexpr TRows kThree = {
    "##.", "..#", ".#.", "..#", "##.",
};

// Rows may be shorter than the picture, so the loop stops at the row's own end as well as at
// kWidth.
void Paint(QImage& image, const TRows& rows, const QColor& ink, const QColor& edge)
{
    for (int y = 0; y < kHeight; ++y) {
        const std::string_view row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()) && x < kWidth; ++x) {
            const char c = row[static_cast<size_t>(x)];
            if (c == '#')
                image.setPixelColor(x, y, ink);
            else if (c == '+')
                image.setPixelColor(x, y, edge);
        }
    }
}

} // namespace

QColor NoteBackground() { return QColor(255, 0, 234); }

QImage NotePicture(TNoteValue note, TNoteStyle style)
{
    return NotePicture(note, style, QColor(0, 0, 0), QColor(128, 128, 128));
}

QImage NotePicture(TNoteValue note, TNoteStyle style, const QColor& ink, const QColor& edge)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    // A new QImage has undefined pixels and Paint() leaves the background ones alone, so the fill
    // has to come first.
    image.fill(NoteBackground());
    Paint(image, kStem, ink, edge);
    // A quarter note is the filled head with no flag, so it needs no case of its own below.
    Paint(image, note == TNoteValue::Half ? kHollowHead : kFilledHead, ink, edge);
    if (note == TNoteValue::Eighth)
        Paint(image, kOneFlag, ink, edge);
    else if (note == TNoteValue::Sixteenth)
        Paint(image, kTwoFlags, ink, edge);
    if (style == TNoteStyle::Dotted)
        Paint(image, kOneDot, ink, edge);
    else if (style == TNoteStyle::DoubleDotted)
        Paint(image, kTwoDots, ink, edge);
    else if (style == TNoteStyle::Triplet)
        Paint(image, kThree, ink, edge);
    return image;
}

void DrawNote(QPainter& painter, TNoteValue note, TNoteStyle style, const QColor& ink)
{
    // The shapes of the bitmap above, in its pixel units: pixel (x, y) covers
    // the square from (x, y) to (x + 1, y + 1).
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);

    // Covers column 4 from row 1 to row 12: the eleven rows of kStem and the head's top row.
    painter.drawRect(QRectF(4.0, 1.0, 1.0, 12.0)); // the stem, into the head

    // The head: an ellipse leaning up to the right; the half note's is hollow.
    QPainterPath head;
    // Points inside both ellipses are crossed twice and stay unpainted, which makes the hole. Both
    // must therefore be in one path; drawn separately, the hole would be filled with ink.
    head.setFillRule(Qt::OddEvenFill);
    QTransform lean;
    // The rotation applies to the points first and the shift after it, so the ellipse turns about
    // its own centre and then moves into place.
    lean.translate(2.55, 13.95);
    lean.rotate(-26.0);
    QPainterPath outer;
    outer.addEllipse(QPointF(0.0, 0.0), 2.55, 1.65);
    head.addPath(lean.map(outer));
    if (note == TNoteValue::Half) {
        QTransform inner;
        inner.translate(2.45, 14.0);
        inner.rotate(-40.0);
        QPainterPath hole;
        hole.addEllipse(QPointF(0.0, 0.0), 1.55, 0.62);
        head.addPath(inner.map(hole));
    }
    painter.drawPath(head);

    // The flags hang from the top of the stem and bend down to the right.
    QPen flagPen(ink, 1.15, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    painter.setPen(flagPen);
    // With a brush left set, drawPath() would also fill the area between the open curve and the
    // line joining its ends.
    painter.setBrush(Qt::NoBrush);
    if (note == TNoteValue::Eighth) {
        QPainterPath flag(QPointF(5.0, 2.0));
        flag.cubicTo(QPointF(5.6, 4.2), QPointF(8.6, 4.6), QPointF(8.5, 7.4));
        flag.quadTo(QPointF(8.45, 8.3), QPointF(7.7, 9.0));
        painter.drawPath(flag);
    } else if (note == TNoteValue::Sixteenth) {
        // Both flags start at x = 5, the stem's right edge, the lower one 2.4 units further down.
        QPainterPath upper(QPointF(5.0, 2.0));
        upper.cubicTo(QPointF(5.5, 3.6), QPointF(7.2, 4.0), QPointF(7.6, 5.6));
        painter.drawPath(upper);
        QPainterPath lower(QPointF(5.0, 4.4));
        lower.cubicTo(QPointF(5.6, 6.0), QPointF(8.6, 6.0), QPointF(8.5, 8.2));
        lower.quadTo(QPointF(8.45, 9.3), QPointF(7.7, 10.0));
        painter.drawPath(lower);
    }

    if (style == TNoteStyle::Triplet) {
        // The figure 3, top left.
        painter.setPen(QPen(ink, 0.95, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        QPainterPath three(QPointF(0.1, 0.5));
        three.lineTo(QPointF(1.6, 0.5));
        three.quadTo(QPointF(2.55, 0.55), QPointF(2.5, 1.5));
        three.quadTo(QPointF(2.45, 2.45), QPointF(1.2, 2.5));
        // Starts a new subpath at the point already reached, so the two bowls of the figure are
        // not joined by the pen at the waist.
        three.moveTo(QPointF(1.2, 2.5));
        three.quadTo(QPointF(2.55, 2.55), QPointF(2.5, 3.5));
        three.quadTo(QPointF(2.45, 4.45), QPointF(1.6, 4.5));
        three.lineTo(QPointF(0.1, 4.5));
        painter.drawPath(three);
    }

    // The dots are filled without an outline, which would widen them. Radius 1 around (7, 14)
    // covers x 6 to 8 and y 13 to 15, the same four pixels as in kOneDot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    if (style == TNoteStyle::Dotted || style == TNoteStyle::DoubleDotted)
        painter.drawEllipse(QPointF(7.0, 14.0), 1.0, 1.0);
    // Not an else: a double-dotted note gets the first dot above and this one too.
    if (style == TNoteStyle::DoubleDotted)
        painter.drawEllipse(QPointF(10.0, 14.0), 1.0, 1.0);
    painter.restore();
}

} // namespace pulsino
