#include "ClickResync.h"

#include <cmath>
#include <cstdlib>

namespace pulsino {

bool TClickResync::Cycle(int64_t first, uint32_t frames, int64_t frame0Nanos, bool switchedOn) noexcept
{
    if (FFrames != 0 && frames != FFrames)
        FSizeChangedUntil = first + std::llround(kSizeChangeSeconds * FSampleRate);
    FFrames = frames;
    const bool moved = std::llabs(frame0Nanos - FPlacedNanos) > kResyncNanos;
    if (!switchedOn && FPlaced && !moved)
        return false;
    FPlacedNanos = frame0Nanos;
    if (!switchedOn && FPlaced && first < FSizeChangedUntil)
        return false; // the clicks go on where they are, a beat's samples apart
    FPlaced = true;
    return true;
}

} // namespace pulsino
