#pragma once
// Where MIDI clock ticks fall in the frames of an audio stream: 24 ticks per
// beat of the grid it follows, tick 0 of each beat on the grid's beats. Tick k
// lies at the frame nearest to anchor + k × frames per tick, computed afresh
// from the anchor in double precision, so rounding never accumulates over a
// long run. Real-time safe: no allocation, no locks.
//
// Two ways to take a new grid:
//  - Follow: a new tempo or a tapped beat, which the user wants at once; the
//    next tick is the new grid's first that lies at least half a tick after
//    the last one sent.
//  - Steer: the same grid, whose beat moved against the frames because the
//    stream's time did (a server that stalled); the ticks glide back onto it,
//    each interval at most 2 % off its tempo's, or spread evenly over
//    kGlideTicks when that is not enough, so a receiver's tempo never lurches.
// Ticks among frames the stream skipped (a late cycle) are all sent late, at
// the first frames after the gap and at least half a tick apart, never lost:
// a receiver counts ticks to find its beats. A gap of more than a beat is
// not made up: the ticks start again on the grid.
//
// Example: 120 BPM at 48000 Hz is 1000 frames per tick; with a beat at frame
// 5000.4 and a buffer of frames 6000..6255, the one tick is at offset 0
// (frame 6000).

#include <cstddef>
#include <cstdint>

namespace pulsino {

class TMidiClockRenderer {
public:
    static constexpr int kTicksPerBeat = 24;
    // The largest change of a tick's interval while steering, as a share of it.
    static constexpr double kGlideShare = 0.02;
    // A glide ends within this many ticks (three beats), whatever it takes.
    static constexpr int kGlideTicks = 3 * kTicksPerBeat;
    // Late ticks beyond this many are not made up.
    static constexpr int kMaxLateTicks = kTicksPerBeat;

    explicit TMidiClockRenderer(double sampleRate) noexcept : FSampleRate(sampleRate) {}

    // Follows a tempo with one of its beats at frame `beatFrame` from the next
    // tick on. A tempo outside the grid's range (20 to 999 BPM) stops the ticks.
    void Follow(double bpm, double beatFrame) noexcept;
    // The grid followed now has a beat at `beatFrame`: glide onto it.
    void Steer(double beatFrame) noexcept;

    // Writes into `offsets` (up to `capacity`) the offset from `first` of each
    // tick within frames first .. first + count - 1 and returns how many; into
    // `indices`, when given, each tick's number counted from the beat followed.
    size_t Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity,
                  int64_t* indices = nullptr) noexcept;

    // Forgets the last tick written: the next one is sent wherever it falls.
    void Restart() noexcept
    {
        FHasLast = false;
        FAlign = true;
    }

    // Whether the ticks are still gliding towards the grid.
    bool Gliding() const noexcept { return FFramesPerTick > 0 && !FAlign && FNext != Target(FNextIndex); }
    // The grid followed: its beat's frame and frames per tick (0: none).
    double AnchorFrame() const noexcept { return FAnchor; }
    double FramesPerTick() const noexcept { return FFramesPerTick; }

private:
    double Target(int64_t k) const noexcept { return FAnchor + static_cast<double>(k) * FFramesPerTick; }
    // Puts the next tick on the grid's first at or after `from`.
    void Align(double from) noexcept;
    // Moves on to the tick after the next, gliding towards the grid.
    void Advance() noexcept;

    double FSampleRate;
    double FAnchor = 0;
    double FFramesPerTick = 0; // 0: silent
    double FStep = 0;          // the largest move of one interval while gliding
    bool FAlign = true;        // the next tick is yet to be found on the grid
    double FNext = 0;          // the next tick's frame, before rounding
    int64_t FNextIndex = 0;    // and its index on the grid
    int64_t FLast = 0;         // the last tick written
    bool FHasLast = false;
};

} // namespace pulsino
