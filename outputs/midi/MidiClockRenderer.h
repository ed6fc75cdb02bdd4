#pragma once
// Where MIDI clock ticks fall in the frames of an audio stream: 24 ticks per
// beat of the grid it follows, tick 0 of each beat on the grid's beats.
//
// A receiver has nothing but the count: after Start its 24th tick is beat
// two, its 96th the next bar. So the ticks are a count: from the moment the
// clock starts, each tick is numbered (the grid's beat number × 24 + the tick
// in the beat) and follows the one before; a new grid never drops or adds a
// tick, it bends the intervals until the count's ticks lie on the new grid's:
//  - Follow: a new tempo, a moved beat, a new offset. The count lands on the
//    new grid one to four beats after the grid's beat (the tap that moved
//    it), an eighth of a beat per beat (a half-beat move takes four beats,
//    each interval 12.5 % off; a larger one is made up in four beats), the
//    correction spread evenly over the ticks between; a new grid while the
//    count catches up keeps its landing. From then on every tick lies on the
//    grid, at the frame nearest its place, computed afresh from the grid's
//    beat in double precision so that rounding never accumulates.
//  - Steer: the same grid, whose beat moved against the frames because the
//    stream's time did (a server that stalled, a sound card's clock parting
//    from the system's); the ticks glide back, each interval at most 2 % off
//    its tempo's, or spread evenly over kGlideTicks when that is not enough.
// Ticks among frames the stream skipped (a late cycle) are all sent late, at
// the first frames after the gap and at least half a tick apart, never lost:
// only a gap longer than kMaxLateSeconds (and a beat) is not made up, and the
// count then starts again on the grid. Real-time safe: no allocation, no locks.
//
// Example: 120 BPM at 48000 Hz is 1000 frames per tick; with a beat at frame
// 5000.4 and a buffer of frames 6000..6255, the one tick is at offset 0
// (frame 6000). The grid then moves its beat half a beat later: the next 96
// ticks come 1125 frames apart, and the count is on the new grid.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace pulsino {

class TMidiClockRenderer {
public:
    static constexpr int kTicksPerBeat = 24;
    // Catching up with a moved beat: this share of a beat per beat, over at
    // least one beat and at most kMaxCatchUpBeats.
    static constexpr double kCatchUpShare = 0.125;
    static constexpr int kMaxCatchUpBeats = 4;
    // While no receiver was started (no Start sent, or a Stop since), the
    // count has no bar to keep and catches up twice as fast, so that a Start
    // asked for soon after a new run goes out on its bar.
    static constexpr double kStoppedCatchUpShare = 0.25;
    // A tap that comes while the count catches up keeps the landing planned,
    // as long as no interval grows or shrinks by more than these shares.
    static constexpr double kMaxSlower = 0.4;
    static constexpr double kMaxFaster = 0.25;
    // Gliding after the stream's time moved: the largest change of an interval.
    static constexpr double kGlideShare = 0.02;
    // A glide ends within this many ticks (three beats), whatever it takes.
    static constexpr int kGlideTicks = 3 * kTicksPerBeat;
    // Ticks late by more than this (and a beat) are not made up.
    static constexpr double kMaxLateSeconds = 2;

    explicit TMidiClockRenderer(double sampleRate) noexcept : FSampleRate(sampleRate) {}

    // Follows a tempo whose beat numbered `beat` lies at frame `beatFrame`,
    // from the next buffer, which starts at frame `notBefore`. A tempo
    // outside the grid's range (20 to 999 BPM) stops the ticks; the count
    // starts again with the next tempo in range.
    void Follow(double bpm, double beatFrame, int64_t beat = 0,
                double notBefore = -std::numeric_limits<double>::infinity()) noexcept;
    // The grid followed now has the same beat at `beatFrame` (or a whole
    // number of beats from it): glide onto it.
    void Steer(double beatFrame) noexcept;

    // Writes into `offsets` (up to `capacity`) the offset from `first` of each
    // tick within frames first .. first + count - 1 and returns how many; into
    // `ticks`, when given, each tick's number in the count.
    size_t Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity,
                  int64_t* ticks = nullptr) noexcept;

    // Whether a receiver was started and counts bars from this clock (for the
    // pace of the next catch-up).
    void SetStarted(bool started) noexcept { FStarted = started; }

    // Forgets the count and the last tick written: the clock was just switched
    // on, and its first tick goes on the grid wherever it falls.
    void Restart() noexcept
    {
        FCounting = false;
        FHasLast = false;
    }

    // Whether the ticks are still bending towards the grid.
    bool Gliding() const noexcept { return FFramesPerTick > 0 && FCounting && FNextTick < FPlanEnd; }
    // The grid followed: its beat's frame and frames per tick (0: none).
    double AnchorFrame() const noexcept { return FAnchor; }
    double FramesPerTick() const noexcept { return FFramesPerTick; }
    // The next tick's number in the count.
    int64_t NextTick() const noexcept { return FNextTick; }

private:
    // Where tick `k` lies on the grid followed, and where the count puts it.
    double Target(int64_t k) const noexcept
    {
        return FAnchor + static_cast<double>(k - FAnchorTick) * FFramesPerTick;
    }
    double Position(int64_t k) const noexcept
    {
        return k >= FPlanEnd ? Target(k)
                             : FPlanFrame + static_cast<double>(k - FPlanTick) * (FFramesPerTick + FBend);
    }
    // Starts the count on the grid's first tick at or after `from`.
    void Align(double from) noexcept;
    // Bends the count from its last tick, which the old grid put at
    // `lastFrame`, onto the grid followed now within `ticks` ticks.
    void Plan(double lastFrame, int64_t ticks) noexcept;

    double FSampleRate;
    double FAnchor = 0;        // the frame of the grid's tick FAnchorTick
    int64_t FAnchorTick = 0;
    double FFramesPerTick = 0; // 0: silent

    bool FStarted = false;     // a receiver counts bars
    bool FCounting = false;    // the count runs: FNextTick is its next tick
    int64_t FNextTick = 0;
    int64_t FWritten = 0;      // ticks written since the count started
    // A bend under way: ticks FPlanTick .. FPlanEnd lie on a line from
    // FPlanFrame, FFramesPerTick + FBend apart; from FPlanEnd on, on the grid.
    int64_t FPlanTick = 0;
    int64_t FPlanEnd = 0;
    double FPlanFrame = 0;
    double FBend = 0;

    int64_t FLast = 0;         // the frame of the last tick written
    bool FHasLast = false;
};

} // namespace pulsino
