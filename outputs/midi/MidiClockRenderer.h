#pragma once
// Where MIDI clock ticks fall in the frames of an audio stream: 24 ticks per
// beat of the grid it follows, tick 0 of each beat on the grid's beats. Tick k
// lies at the frame nearest to anchor + k × frames per tick, computed afresh
// from the anchor in double precision, so rounding never accumulates over a
// long run. Real-time safe: no allocation, no locks.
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

    explicit TMidiClockRenderer(double sampleRate) noexcept : FSampleRate(sampleRate) {}

    // Follows a tempo with one of its beats at frame `beatFrame` from the next
    // tick on. A tempo outside the grid's range (20 to 999 BPM) stops the ticks.
    void Follow(double bpm, double beatFrame) noexcept;

    // Writes into `offsets` (up to `capacity`) the offset from `first` of each
    // tick within frames first .. first + count - 1 and returns how many. No
    // tick lies closer than half a tick after the last one written, so a new
    // tempo or phase never sends a burst. When frames were skipped since the
    // last buffer (a late cycle), a tick that fell among them is sent late, at
    // offset 0, rather than lost: a receiver counts ticks to find its beats.
    size_t Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity) noexcept;

    // Forgets the last tick written: the next one is sent wherever it falls.
    void Restart() noexcept
    {
        FHasLast = false;
        FHasEnd = false;
    }

    // The grid followed: its beat's frame and frames per tick (0: none).
    double AnchorFrame() const noexcept { return FAnchor; }
    double FramesPerTick() const noexcept { return FFramesPerTick; }

private:
    int64_t TickFrame(int64_t k) const noexcept; // tick k of the grid

    double FSampleRate;
    double FAnchor = 0;
    double FFramesPerTick = 0; // 0: silent
    int64_t FLast = 0;
    bool FHasLast = false;
    int64_t FEnd = 0; // the frame after the last buffer rendered
    bool FHasEnd = false;
};

} // namespace pulsino
