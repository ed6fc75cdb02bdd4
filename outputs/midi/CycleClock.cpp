#include "CycleClock.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pulsino {

int64_t TCycleClock::NanosAt(int64_t frame) const noexcept
{
    return FAnchorNanos + std::llround(static_cast<double>(frame - FAnchorFrame) * 1e9 / FSampleRate);
}

double TCycleClock::FrameAt(int64_t nanos) const noexcept
{
    return static_cast<double>(FAnchorFrame) + static_cast<double>(nanos - FAnchorNanos) * FSampleRate / 1e9;
}

void TCycleClock::Cycle(int64_t firstFrame, int64_t wakeNanos) noexcept
{
    if (!(FSampleRate > 0))
        return;
    FWakes[FHead] = {firstFrame, wakeNanos};
    FHead = (FHead + 1) % FWakes.size();
    if (FCount < FWakes.size())
        ++FCount;
    // The oldest wake-up still within the window, counted back from the newest.
    size_t held = 0;
    while (held < FCount) {
        const TWake& wake = FWakes[(FHead + FWakes.size() - 1 - held) % FWakes.size()];
        if (wakeNanos - wake.Nanos > kWindowNanos)
            break;
        ++held;
    }
    if (!FKnown) {
        // Until a window is full, the latest wake-up stands for its frame.
        FAnchorFrame = firstFrame;
        FAnchorNanos = wakeNanos;
    }
    // The window is full once a wake-up older than it is held, or once the ring
    // is (tiny periods: more cycles in a window than it holds).
    if (held < static_cast<size_t>(kMinCycles) || (held == FCount && FCount < FWakes.size()))
        return; // not yet: one more cycle might have been on time
    // The least lateness of the window against the present anchor.
    int64_t least = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < held; ++i) {
        const TWake& wake = FWakes[(FHead + FWakes.size() - 1 - i) % FWakes.size()];
        least = std::min(least, wake.Nanos - NanosAt(wake.Frame));
    }
    if (!FKnown) {
        // The first full window: what was placed by a single wake-up before it
        // moves when that one was late.
        FAnchorNanos += least;
        FKnown = true;
        if (std::llabs(least) > kToleranceNanos)
            ++FMoves;
        return;
    }
    if (std::llabs(least) <= kToleranceNanos)
        return;
    FAnchorNanos += least;
    ++FMoves;
}

} // namespace pulsino
