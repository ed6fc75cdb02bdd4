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

size_t TMidiClockRenderer::Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity) noexcept
{
    if (FFramesPerTick <= 0 || count == 0)
        return 0;
    const int64_t end = first + count;
    const double minGap = FFramesPerTick / 2;
    size_t written = 0;
    // One tick before the buffer: the rounding may move it into the first frame.
    auto k = static_cast<int64_t>(std::floor((static_cast<double>(first) - FAnchor) / FFramesPerTick)) - 1;
    for (; written < capacity; ++k) {
        const auto frame = static_cast<int64_t>(std::llround(FAnchor + static_cast<double>(k) * FFramesPerTick));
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
