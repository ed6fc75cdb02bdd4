/*
 * Renders clock ticks for a block of frames after bringing the renderer in line with the grid. The
 * version, shift and move count saved from earlier calls decide whether it is bent onto a changed
 * grid, glided after a move of the stream's time, or left alone.
 */
#include "MidiClockFollower.h"

#include <algorithm>

namespace pulsino {

double TMidiClockFollower::BeatFrame(const TBeatGridState& grid, const TFrameTap* tap) const noexcept
{
    if (tap && tap->Nanos == grid.BeatNanos)
        return static_cast<double>(tap->Frame);
    return FClock.FrameAt(grid.BeatNanos);
}

size_t TMidiClockFollower::Render(const TBeatGridState& grid, const TFrameTap* tap, bool restart, int64_t first,
                                  uint32_t count, uint32_t* offsets, size_t capacity, bool* downbeats) noexcept
{
    const auto beatFrame = [&] {
        return BeatFrame(grid, tap) + static_cast<double>(FShiftNanos) * FClock.SampleRate() / 1e9;
    };
    if (restart)
        FRenderer.Restart();
    if (restart || !FFollowing || grid.Version != FVersion || FShiftNanos != FShiftFollowed) {
        FRenderer.Follow(grid.Bpm, beatFrame(), grid.Beat, static_cast<double>(first));
        FVersion = grid.Version;
        FShiftFollowed = FShiftNanos;
        FFollowing = true;
        // Follow has just used the current stream time, so this move is spent; otherwise the next
        // call would steer for it again.
        FMoves = FClock.Moves();
    } else if (FClock.Moves() != FMoves) {
        FRenderer.Steer(beatFrame()); // the anchor stays on the beat it had: its number holds
        FMoves = FClock.Moves();
    }
    if (!downbeats)
        return FRenderer.Render(first, count, offsets, capacity);
    // FTicks bounds the call; ticks beyond it stay due in the renderer for the next call.
    const size_t ticks = FRenderer.Render(first, count, offsets, std::min(capacity, kMaxTicks), FTicks);
    for (size_t i = 0; i < ticks; ++i) {
        const int tickInBeat = BeatInBar(FTicks[i], TMidiClockRenderer::kTicksPerBeat);
        const int64_t beat = (FTicks[i] - tickInBeat) / TMidiClockRenderer::kTicksPerBeat;
        downbeats[i] = tickInBeat == 0 && grid.InBar(beat) == 0;
    }
    return ticks;
}

} // namespace pulsino
