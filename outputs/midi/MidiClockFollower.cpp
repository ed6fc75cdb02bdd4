#include "MidiClockFollower.h"

namespace pulsino {

double TMidiClockFollower::BeatFrame(const TBeatGridState& grid, const TFrameTap* tap) const noexcept
{
    if (tap && tap->Nanos == grid.BeatNanos)
        return static_cast<double>(tap->Frame);
    return FClock.FrameAt(grid.BeatNanos);
}

size_t TMidiClockFollower::Render(const TBeatGridState& grid, const TFrameTap* tap, bool restart, int64_t first,
                                  uint32_t count, uint32_t* offsets, size_t capacity) noexcept
{
    if (restart)
        FRenderer.Restart();
    if (restart || !FFollowing || grid.Version != FVersion) {
        FRenderer.Follow(grid.Bpm, BeatFrame(grid, tap));
        FVersion = grid.Version;
        FFollowing = true;
        FMoves = FClock.Moves();
    } else if (FClock.Moves() != FMoves) {
        FRenderer.Steer(BeatFrame(grid, tap));
        FMoves = FClock.Moves();
    }
    return FRenderer.Render(first, count, offsets, capacity);
}

} // namespace pulsino
