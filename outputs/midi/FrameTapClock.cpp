/*
 * Converts tap frames to nanoseconds measured from a stored anchor, which a new sequence replaces.
 */
#include "FrameTapClock.h"

#include <cmath>

namespace pulsino {

int64_t TFrameTapClock::TapNanos(int64_t frame, int64_t cycleNanos, bool sequenceOpen) noexcept
{
    if (!sequenceOpen || !FAnchored) {
        FAnchored = true;
        FAnchorFrame = frame;
        FAnchorNanos = cycleNanos;
        return cycleNanos;
    }
    // Subtracting as integers first keeps precision at large frame numbers.
    const double nanos = static_cast<double>(frame - FAnchorFrame) * 1e9 / FSampleRate;
    return FAnchorNanos + static_cast<int64_t>(std::llround(nanos));
}

} // namespace pulsino
