// The program's icon at the sizes of the desktop's icon theme.

#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>

#include "AppIcon.h"

namespace pulsino {
namespace {

// Each size is drawn at that size: across the middle of the disc the note's
// stem is whole white pixels beside whole disc pixels, where an image scaled
// from another size would blend its edges.
TEST(AppIconTest, eachSizeIsDrawnSharp)
{
    const QColor disc(128, 0, 0);
    for (const int size : kAppIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon = AppIconImage(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        int white = 0;
        for (int x = size * 30 / 100; x < size * 62 / 100; ++x) {
            const QColor pixel = icon.pixelColor(x, size / 2);
            EXPECT_TRUE(pixel == disc || pixel == QColor(Qt::white)) << "x " << x << ": " << pixel.name().toStdString();
            white += pixel == QColor(Qt::white) ? 1 : 0;
        }
        EXPECT_GE(white, 1);
    }
}

TEST(AppIconTest, windowIconHoldsEverySize)
{
    const QList<QSize> sizes = AppIcon().availableSizes();
    for (const int size : kAppIconSizes)
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

} // namespace
} // namespace pulsino
