/*
 * Finds a picture by set and length, both used unchecked as indexes, so each must lie within 0 to
 * 3.
 */
#include "TPictureGrid.h"

namespace pulsino {

bool TPictureGrid::Visible(TNoteSet set, TNoteLength length) const
{
    return !FPictures[static_cast<size_t>(set)][static_cast<size_t>(length)]->isHidden();
}

void TPictureGrid::SetVisible(TNoteSet set, TNoteLength length, bool visible)
{
    FPictures[static_cast<size_t>(set)][static_cast<size_t>(length)]->setVisible(visible);
}

} // namespace pulsino
