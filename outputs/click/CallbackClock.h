#pragma once
// When each frame of an output stream is heard, told from the times at which
// the audio callback is asked for its buffers. A callback wakes up late by a
// varying amount, never early, so the earliest wake-up over many buffers marks
// the stream's own pace; the output latency is added on top.

#include <array>
#include <cstdint>

#include "ClickRenderer.h"

namespace pulsino {

class TCallbackClock {
public:
    // Wake-ups noted per estimate.
    static constexpr unsigned kWindow = 32;

    // `latencyFrames`: how long after its callback a buffer's first frame is
    // heard. The first `startBuffers` callbacks (a server filling its buffer
    // asks for them at once) say nothing of the pace and are passed over.
    TCallbackClock(double sampleRate, int64_t latencyFrames, unsigned startBuffers);

    // Notes that the buffer beginning at stream frame `frame` was asked for at
    // `nanos` (SteadyNanos). Answers the clock to place this buffer's clicks
    // by: unknown (silence) until a whole window of wake-ups was seen, well
    // under a second, then refined window by window within the same epoch, so
    // that the refinement reaches the clicks only through a new grid and never
    // moves the clicks of the grid they follow.
    const TFrameClock& Note(int64_t frame, int64_t nanos) noexcept;

    const TFrameClock& Clock() const noexcept { return FClock; }

private:
    TFrameClock FClock;
    int64_t FLatencyNanos;
    unsigned FStartBuffers;
    uint64_t FCalls = 0;
    unsigned FFilled = 0;
    int64_t FEarliest = 0; // earliest monotonic time of frame 0 over the window so far
};

} // namespace pulsino
