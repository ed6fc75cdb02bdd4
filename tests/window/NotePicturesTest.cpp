// The note pictures drawn by our own code and the picture widget that shows
// them with their bottom-left colour left out.

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QSet>
#include <QWidget>

#include "NotePictures.h"
#include "TImage.h"

namespace pulsino {
namespace {

// Four note values and four styles make the sixteen drawings that the first test expects to differ
// from each other.
constexpr TNoteValue kNotes[] = {TNoteValue::Half, TNoteValue::Quarter, TNoteValue::Eighth, TNoteValue::Sixteenth};
constexpr TNoteStyle kStyles[] = {TNoteStyle::Plain, TNoteStyle::Dotted, TNoteStyle::DoubleDotted,
                                  TNoteStyle::Triplet};

// Counts exact matches of the colour in the area. QRect's bottom() and right() name the last row
// and column inside it, so both loops run up to and including them. The area has to lie within the
// image.
int CountColour(const QImage& image, const QColor& colour, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

TEST(NotePicturesTest, everyPictureIsAnElevenBySixteenBitmapOnTheTransparentColour)
{
    // Keyed by the raw pixel bytes, so two combinations drawn alike would leave fewer than sixteen
    // entries. The bytes include any padding at the row ends.
    QSet<QByteArray> seen;
    for (TNoteValue note : kNotes) {
        for (TNoteStyle style : kStyles) {
            const QImage image = NotePicture(note, style);
            EXPECT_EQ(image.size(), QSize(11, 16));
            EXPECT_EQ(image.depth(), 24);
            // With sixteen rows this is the bottom-left pixel, the one whose colour the picture
            // widget leaves out when it is transparent.
            EXPECT_EQ(image.pixelColor(0, 15), QColor(255, 0, 234));
            EXPECT_GT(CountColour(image, QColor(0, 0, 0), image.rect()), 10);
            EXPECT_GT(CountColour(image, QColor(128, 128, 128), image.rect()), 0); // grey edges
            seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                   static_cast<int>(image.sizeInBytes())));
        }
    }
    EXPECT_EQ(seen.size(), 16); // sixteen different drawings
}

TEST(NotePicturesTest, headsAreHollowOnlyForTheHalfNote)
{
    const QColor background(255, 0, 234);
    // Covers the two pixels (2, 13) and (3, 13): both show the background in a hollow head and
    // neither does in a filled one.
    const QRect inside(2, 13, 2, 1); // the middle of the head
    EXPECT_EQ(CountColour(NotePicture(TNoteValue::Half, TNoteStyle::Plain), background, inside), 2);
    EXPECT_EQ(CountColour(NotePicture(TNoteValue::Quarter, TNoteStyle::Plain), background, inside), 0);
}

TEST(NotePicturesTest, dotsAndTheTripletFigureStandWhereTheyBelong)
{
    const QColor black(0, 0, 0);
    // Columns 6 to 10 and rows 12 to 15, the bottom right corner of the bitmap. One dot adds four
    // black pixels here and two dots add eight.
    const QRect dots(6, 12, 5, 4);    // right of the head
    const QRect figure(0, 0, 3, 5);   // top left, left of the stem
    for (TNoteValue note : kNotes) {
        EXPECT_EQ(CountColour(NotePicture(note, TNoteStyle::Plain), black, dots), 0);
        EXPECT_EQ(CountColour(NotePicture(note, TNoteStyle::Dotted), black, dots), 4);
        EXPECT_EQ(CountColour(NotePicture(note, TNoteStyle::DoubleDotted), black, dots), 8);
        EXPECT_EQ(CountColour(NotePicture(note, TNoteStyle::Plain), black, figure), 0);
        EXPECT_GT(CountColour(NotePicture(note, TNoteStyle::Triplet), black, figure), 5);
    }
}

TEST(NotePicturesTest, transparentPictureLeavesItsBottomLeftColourUnpainted)
{
    // The parent fills itself with a green that is in none of the colours checked on the bitmap,
    // so a pixel the widget leaves unpainted can be told from a drawn one.
    QWidget parent;
    parent.resize(20, 20);
    QPalette p = parent.palette();
    p.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(p);
    parent.setAutoFillBackground(true);
    auto* image = new TImage(&parent);
    // Two columns wider and one row taller than the 11 by 16 bitmap, so column 12 shows what
    // happens beside an unscaled picture.
    image->setGeometry(2, 2, 13, 17);
    image->SetPicture(NotePicture(TNoteValue::Quarter, TNoteStyle::Plain));

    const QImage opaque = parent.grab().toImage();
    EXPECT_EQ(opaque.pixelColor(2, 2), QColor(255, 0, 234)); // drawn unscaled at the top left
    // Positions are in the parent's coordinates: the widget's offset of 2 plus the bitmap's own
    // pixel (4, 5).
    EXPECT_EQ(opaque.pixelColor(2 + 4, 2 + 5), QColor(0, 0, 0)); // the stem
    EXPECT_EQ(opaque.pixelColor(2 + 12, 2 + 5), QColor(10, 200, 30)); // beyond the bitmap

    image->SetTransparent(true);
    const QImage masked = parent.grab().toImage();
    EXPECT_EQ(masked.pixelColor(2, 2), QColor(10, 200, 30));
    // Row 15 is the bitmap's bottom row, so this is the very pixel that supplies the colour to
    // leave out.
    EXPECT_EQ(masked.pixelColor(2, 2 + 15), QColor(10, 200, 30));
    EXPECT_EQ(masked.pixelColor(2 + 4, 2 + 5), QColor(0, 0, 0));
}

} // namespace
} // namespace pulsino
