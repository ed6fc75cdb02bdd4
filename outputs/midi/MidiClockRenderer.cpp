#include "MidiClockRenderer.h"

#include <cmath>

#include "BeatGrid.h"

namespace pulsino {

void TMidiClockRenderer::Follow(double bpm, double beatFrame) noexcept
{
    const TBeatGridState range{bpm, 0, 0};
    if (!range.InRange() || !(FSampleRate > 0)) {
        FFramesPerTick = 0;
        return;
    }
    FAnchor = beatFrame;
    FFramesPerTick = FSampleRate * 60.0 / (bpm * kTicksPerBeat);
}

int64_t TMidiClockRenderer::TickFrame(int64_t k) const noexcept
{
    return static_cast<int64_t>(std::llround(FAnchor + static_cast<double>(k) * FFramesPerTick));
}

size_t TMidiClockRenderer::Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity) noexcept
{
    const bool skipped = FHasEnd && first > FEnd;
    const int64_t skippedFrom = FEnd;
    FEnd = first + count;
    FHasEnd = true;
    if (FFramesPerTick <= 0 || count == 0 || capacity == 0)
        return 0;
    const int64_t end = first + count;
    const double minGap = FFramesPerTick / 2;
    size_t written = 0;
    // One tick before the buffer: the rounding may move it into the first frame.
    auto k = static_cast<int64_t>(std::floor((static_cast<double>(first) - FAnchor) / FFramesPerTick)) - 1;
    if (skipped) {
        // The last tick before this buffer: if it fell in the skipped frames it
        // goes out now, unless that would crowd the next one.
        int64_t last = k + 2;
        while (TickFrame(last) >= first)
            --last;
        const int64_t missed = TickFrame(last);
        if (missed >= skippedFrom && (!FHasLast || missed > FLast) &&
            static_cast<double>(TickFrame(last + 1) - first) >= minGap) {
            offsets[written++] = 0;
            FLast = first;
            FHasLast = true;
        }
    }
    for (; written < capacity; ++k) {
        const int64_t frame = TickFrame(k);
        if (frame >= end)
            break;
        if (frame < first)
            continue;
        if (FHasLast && static_cast<double>(frame - FLast) < minGap)
            continue;
        offsets[written++] = static_cast<uint32_t>(frame - first);
        FLast = frame;
        FHasLast = true;
    }
    return written;
}

} // namespace pulsino
