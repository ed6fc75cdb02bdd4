/*
 * Projects each callback's time back to frame 0, keeps the smallest result of each 32-call window
 * and publishes it with the latency added.
 */
#include "CallbackClock.h"

#include <algorithm>
#include <cmath>

namespace pulsino {

TCallbackClock::TCallbackClock(double sampleRate, int64_t latencyFrames, unsigned startBuffers)
    : FLatencyNanos(std::llround(static_cast<double>(latencyFrames) * 1e9 / sampleRate)),
      FStartBuffers(startBuffers)
{
    FClock.SampleRate = sampleRate;
}

const TFrameClock& TCallbackClock::Note(int64_t frame, int64_t nanos) noexcept
{
    // When frame 0 would have been asked for, had this buffer come exactly on time.
    const int64_t frame0 = nanos - std::llround(static_cast<double>(frame) * 1e9 / FClock.SampleRate);
    if (++FCalls <= FStartBuffers)
        return FClock;
    FEarliest = FFilled == 0 ? frame0 : std::min(FEarliest, frame0);
    if (++FFilled < kWindow)
        return FClock;
    // FEarliest needs no reset: with FFilled at 0 the next call overwrites it, so an estimate can
    // also move later.
    FFilled = 0;
    FClock.Frame0Nanos = FEarliest + FLatencyNanos;
    FClock.Epoch = 1;
    return FClock;
}

} // namespace pulsino
