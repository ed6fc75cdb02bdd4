/*
 * Keeps each report's estimate of frame 0's time in a ring and moves the clock when their median
 * strays.
 */
#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pulsino {

TStreamClock::TStreamClock(double sampleRate) { FClock.SampleRate = sampleRate; }

const TFrameClock& TStreamClock::Report(int64_t atNanos, double heardFrame) noexcept
{
    FEstimates[FNext] = atNanos - std::llround(heardFrame * 1e9 / FClock.SampleRate);
    FNext = (FNext + 1) % kWindow;
    FCount = std::min(FCount + 1, kWindow);
    // After Forget, 15 new reports overwrite every slot wherever FNext stands, so no older
    // estimate reaches the median.
    if (FCount < kWindow)
        return FClock;
    std::array<int64_t, kWindow> sorted = FEstimates;
    std::sort(sorted.begin(), sorted.end());
    const int64_t median = sorted[kWindow / 2];
    // Entry 11 less entry 3 of the 15: a 2 ms spread leaves a 1.5 ms stray unanswered.
    const int64_t spread = sorted[kWindow * 3 / 4] - sorted[kWindow / 4];
    if (!FClock.Known() || std::llabs(median - FClock.Frame0Nanos) > std::max(kToleranceNanos, spread)) {
        FClock.Frame0Nanos = median;
        ++FClock.Epoch;
    }
    return FClock;
}

} // namespace pulsino
