#pragma once
// When each frame of an output stream is heard, told from the server's own
// account of the stream: at a moment it names, the stream's read position and
// how long the sink still holds what it read. Each report gives one estimate
// of when frame 0 is heard. Reports jitter: PulseAudio's by some microseconds
// with a wild one now and then, PipeWire's over a whole period of its graph
// (its read position moves by periods of some milliseconds and it reports no
// sink latency). So the median of a window of reports stands for the truth,
// and the clock's epoch moves only when that median strays from the clock by
// more than a tolerance and more than the window's own spread (its
// interquartile range): the clicks then stay put between moves, evenly spaced,
// also where the reports are coarse.
// Plain C++, no allocation: safe in the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ClickRenderer.h"

namespace pulsino {

class TStreamClock {
public:
    // Reports per median.
    static constexpr size_t kWindow = 15;
    // How far the median may lie from the clock before the clock moves: well
    // below the millisecond that can be heard, above the median's own jitter.
    static constexpr int64_t kToleranceNanos = 250'000;

    explicit TStreamClock(double sampleRate);

    // One report: at `atNanos` (SteadyNanos) frame `heardFrame` of the stream
    // (fractional) was being heard. Answers the clock: unknown until a whole
    // window was reported, then moved only when its median strays.
    const TFrameClock& Report(int64_t atNanos, double heardFrame) noexcept;

    // Forgets the reports so far, keeping the clock: after the stream played
    // dry its frames are heard later, and only reports from then on say when.
    void Forget() noexcept { FCount = 0; }

    const TFrameClock& Clock() const noexcept { return FClock; }
    // How often the clock moved after its first placing.
    uint64_t Moves() const noexcept { return FClock.Epoch > 1 ? FClock.Epoch - 1 : 0; }

private:
    TFrameClock FClock;
    std::array<int64_t, kWindow> FEstimates{};
    size_t FCount = 0; // estimates held, up to kWindow
    size_t FNext = 0;  // the slot written next
};

} // namespace pulsino
