#pragma once
// The calculator's view of the sixteen note pictures, by set and place.
// Visibility is the picture's own flag (shown or hidden), not whether it is
// on screen at the moment, so it holds while the delay panel is hidden too.

#include <array>

#include "CalculatorDisplays.h"
#include "TImage.h"

namespace pulsino {

class TPictureGrid : public TNotePictures {
public:
    using TPictures = std::array<std::array<TImage*, 4>, 4>; // [set][length]

    explicit TPictureGrid(const TPictures& pictures) : FPictures(pictures) {}
    bool Visible(TNoteSet set, TNoteLength length) const override;
    void SetVisible(TNoteSet set, TNoteLength length, bool visible) override;

private:
    TPictures FPictures;
};

} // namespace pulsino
