#pragma once
// MIDI clock in the frames of an audio stream that follows the beat grid on
// the monotonic clock: the stream's cycles tell where its frames lie in time
// (TCycleClock), the grid tells where the beats lie and how they are
// numbered, and the ticks go where both say (TMidiClockRenderer), as one
// count: a new grid (a tempo, a tap, a session's beat, an offset) bends the
// ticks onto it within a few beats; when the stream's time moved (a server
// that stalled, a sound card's clock that parts from the system's), the ticks
// glide back onto the grid's beat. A beat tapped by a MIDI note lies on that
// note's own frame once caught up, whatever the cycles did.
// Real-time safe: no allocation, no locks.

#include <cstddef>
#include <cstdint>

#include "BeatGrid.h"
#include "CycleClock.h"
#include "MidiClockRenderer.h"

namespace pulsino {

// A tap that came in as an audio frame, and its moment on the monotonic clock.
struct TFrameTap {
    int64_t Frame = 0;
    int64_t Nanos = 0;
};

class TMidiClockFollower {
public:
    explicit TMidiClockFollower(double sampleRate = 0) noexcept : FClock(sampleRate), FRenderer(sampleRate) {}

    // A cycle starting at `firstFrame` began at `nanos` (the server's account).
    void Cycle(int64_t firstFrame, int64_t nanos) noexcept { FClock.Cycle(firstFrame, nanos); }
    const TCycleClock& Clock() const noexcept { return FClock; }
    const TMidiClockRenderer& Renderer() const noexcept { return FRenderer; }

    // The frame of the grid's beat: the tap's own frame when the grid's beat is
    // that tap (`tap` may be null), else where the stream's time puts it.
    double BeatFrame(const TBeatGridState& grid, const TFrameTap* tap) const noexcept;

    // The frame from which a Start or Stop asked for at `nanos` takes a tick:
    // half a tick early still counts, so that a bar's first tick asked for
    // exactly (a Link session's start) lies within rounding of it. Asked for
    // by a MIDI message (`message`, whose moment is `nanos`), its own frame
    // counts, whatever the stream's time did since.
    double TransportFrame(int64_t nanos, const TFrameTap* message = nullptr) const noexcept
    {
        const double at = message && message->Nanos == nanos ? static_cast<double>(message->Frame) : FClock.FrameAt(nanos);
        return at - FRenderer.FramesPerTick() / 2;
    }

    // Whether a receiver was started (Start sent, no Stop since): the count
    // then keeps its bars and catches up more gently.
    void SetStarted(bool started) noexcept { FRenderer.SetStarted(started); }

    // The ticks go out `nanos` after the grid's (negative: before), for gear
    // with a latency of its own; a change is followed like a new grid.
    void Shift(int64_t nanos) noexcept { FShiftNanos = nanos; }

    // The ticks within frames first .. first + count - 1 as offsets from
    // `first`, following `grid`; `restart` forgets the last tick sent (the
    // clock was just switched on). Into `downbeats`, when given: whether each
    // tick is the first of a bar.
    size_t Render(const TBeatGridState& grid, const TFrameTap* tap, bool restart, int64_t first, uint32_t count,
                  uint32_t* offsets, size_t capacity, bool* downbeats = nullptr) noexcept;

    // The ticks can hold this many in one call when downbeats are asked for.
    static constexpr size_t kMaxTicks = 1024;

private:
    TCycleClock FClock;
    TMidiClockRenderer FRenderer;
    bool FFollowing = false;
    uint64_t FVersion = 0;
    uint64_t FMoves = 0;
    int64_t FShiftNanos = 0;
    int64_t FShiftFollowed = 0;
    int64_t FTicks[kMaxTicks] = {};
};

} // namespace pulsino
