#pragma once
// Where the audio frames of a stream lie on the monotonic clock (SteadyNanos),
// learnt from the moments its cycles begin (the server's wake-up for each,
// the same for every client of the graph). A cycle that starts at frame F
// begins at F's moment plus a lateness that is never negative and usually some
// microseconds; the least lateness over a short window is the truth, a single
// wake-up is not. So frames map to time through one anchor at the nominal
// sample rate, and the anchor moves only when the least lateness of a window
// has strayed from it by more than kToleranceNanos: now and then, as the sound
// card's clock and the system's part (parts per million), and at once when the
// server stalled without skipping frames (its count then lags the wall clock
// for good). Moves() counts the moves; the outputs then steer back onto the
// beat, which lives on the system's clock.
// Real-time safe: no allocation, no locks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pulsino {

class TCycleClock {
public:
    // The window over which the least lateness is taken: long enough to hold
    // some cycles that woke on time, short enough to follow a stall at once.
    static constexpr int64_t kWindowNanos = 100'000'000;
    static constexpr int kMinCycles = 4;
    // How far the anchor may lie from the cycles before it is taken anew: above
    // the least lateness's jitter, well below what a musician hears.
    static constexpr int64_t kToleranceNanos = 500'000;

    explicit TCycleClock(double sampleRate = 0) noexcept : FSampleRate(sampleRate) {}

    // A cycle starting at `firstFrame` woke up at `wakeNanos`.
    void Cycle(int64_t firstFrame, int64_t wakeNanos) noexcept;

    // Whether a full window has set the mapping; before one, the latest
    // wake-up stands for its frame.
    bool Known() const noexcept { return FKnown; }
    // The moment of `frame`, and the frame (fractional) at `nanos`.
    int64_t NanosAt(int64_t frame) const noexcept;
    double FrameAt(int64_t nanos) const noexcept;
    // How many times the mapping moved since the first full window (counting
    // that one when it moved the provisional mapping by more than the tolerance).
    uint64_t Moves() const noexcept { return FMoves; }
    double SampleRate() const noexcept { return FSampleRate; }

private:
    struct TWake {
        int64_t Frame;
        int64_t Nanos;
    };

    double FSampleRate;
    std::array<TWake, 512> FWakes{};
    size_t FHead = 0;  // the next slot written
    size_t FCount = 0; // wake-ups held
    bool FKnown = false;
    int64_t FAnchorFrame = 0;
    int64_t FAnchorNanos = 0;
    uint64_t FMoves = 0;
};

} // namespace pulsino
