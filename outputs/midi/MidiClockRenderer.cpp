#include "MidiClockRenderer.h"

#include <algorithm>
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
    FStep = kGlideShare * FFramesPerTick;
    FAlign = true;
}

void TMidiClockRenderer::Steer(double beatFrame) noexcept
{
    if (FFramesPerTick <= 0)
        return;
    // The beat of the new grid nearest the old one: a glide of at most half a beat.
    const double beatFrames = FFramesPerTick * kTicksPerBeat;
    FAnchor = beatFrame + std::round((FAnchor - beatFrame) / beatFrames) * beatFrames;
    if (FAlign)
        return;
    const double distance = std::abs(FNext - Target(FNextIndex));
    FStep = std::max(kGlideShare * FFramesPerTick, distance / kGlideTicks);
}

void TMidiClockRenderer::Align(double from) noexcept
{
    // The first tick whose frame, rounded, is `from` or later.
    FNextIndex = static_cast<int64_t>(std::ceil((from - 0.5 - FAnchor) / FFramesPerTick));
    FNext = Target(FNextIndex);
    FAlign = false;
}

void TMidiClockRenderer::Advance() noexcept
{
    const double goal = Target(++FNextIndex);
    const double free = FNext + FFramesPerTick;
    const double gap = goal - free;
    FNext = std::abs(gap) <= FStep ? goal : free + std::copysign(FStep, gap);
}

size_t TMidiClockRenderer::Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity,
                                  int64_t* indices) noexcept
{
    if (FFramesPerTick <= 0 || count == 0)
        return 0;
    const double halfTick = FFramesPerTick / 2;
    const auto spaced = [&] { return static_cast<int64_t>(std::ceil(static_cast<double>(FLast) + halfTick)); };
    if (FAlign)
        Align(FHasLast ? std::max(static_cast<double>(first), static_cast<double>(spaced())) : static_cast<double>(first));
    else if (static_cast<double>(first) - FNext > kMaxLateTicks * FFramesPerTick)
        Align(static_cast<double>(first)); // the stream was gone for more than a beat
    const int64_t end = first + count;
    size_t written = 0;
    while (written < capacity) {
        int64_t frame = std::max(static_cast<int64_t>(std::llround(FNext)), first);
        if (FHasLast)
            frame = std::max(frame, spaced());
        if (frame >= end)
            break;
        if (indices)
            indices[written] = FNextIndex;
        offsets[written++] = static_cast<uint32_t>(frame - first);
        FLast = frame;
        FHasLast = true;
        Advance();
    }
    return written;
}

} // namespace pulsino
