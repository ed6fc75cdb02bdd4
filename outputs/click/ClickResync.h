#pragma once
// When a click stream counted in its played samples must be placed anew on
// the beat grid: its samples' moment in time (frame 0's) is learnt cycle by
// cycle, and the clicks follow the samples, a beat's samples apart, until that
// moment strays far (a stall: the samples fell behind the time, and the beat
// lives on the system's clock). A new buffer size restarts the device, which
// may take some tens of milliseconds on a busy machine; what the samples fell
// behind meanwhile moves nothing, so that the clicks keep their spacing
// through it. Plain C++, no allocation: safe in the audio callback.

#include <cstdint>

namespace pulsino {

class TClickResync {
public:
    // How far the samples may fall behind the time before the clicks are
    // placed anew: less than a musician plays along with.
    static constexpr int64_t kResyncNanos = 40'000'000;
    // How long after the first cycle of a new size a move is the restart's.
    static constexpr double kSizeChangeSeconds = 1.0;

    explicit TClickResync(double sampleRate = 48000) noexcept : FSampleRate(sampleRate) {}

    // One cycle of `frames` samples from sample `first`, frame 0 heard at
    // `frame0Nanos` as the samples are now mapped; `switchedOn`: the click
    // was off until this cycle. Answers whether the clicks are to be placed
    // anew from here.
    bool Cycle(int64_t first, uint32_t frames, int64_t frame0Nanos, bool switchedOn) noexcept;

private:
    double FSampleRate;
    bool FPlaced = false;
    int64_t FPlacedNanos = 0;        // frame 0's moment when the clicks were placed
    uint32_t FFrames = 0;            // the last cycle's size
    int64_t FSizeChangedUntil = -1;  // the sample up to which a size change is absorbed
};

} // namespace pulsino
