#include "MidiClockRenderer.h"

#include <algorithm>
#include <cmath>

#include "BeatGrid.h"

namespace pulsino {

namespace {

// A count that lies whole beats away from the grid it is given was numbered
// apart from it (a grid from elsewhere): it takes the grid's numbers instead
// of bending so far.
constexpr double kRenumberBeats = 2;

} // namespace

void TMidiClockRenderer::Follow(double bpm, double beatFrame, int64_t beat, double notBefore) noexcept
{
    const TBeatGridState range{bpm, 0, 0};
    if (!range.InRange() || !(FSampleRate > 0)) {
        FFramesPerTick = 0;
        FCounting = false;
        return;
    }
    // Where the count put its last tick, by the grid it followed until now.
    const bool counted = FCounting && FWritten > 0 && FFramesPerTick > 0;
    const double lastFrame = counted ? Position(FNextTick - 1) : 0;
    const bool catchingUp = counted && FNextTick < FPlanEnd;
    const double bend = FBend;
    const int64_t oldPlanEnd = FPlanEnd;
    FAnchor = beatFrame;
    FAnchorTick = beat * kTicksPerBeat;
    FFramesPerTick = FSampleRate * 60.0 / (bpm * kTicksPerBeat);
    if (!counted) {
        FCounting = false; // nothing sent yet: start on the new grid
        return;
    }
    const double beatFrames = FFramesPerTick * kTicksPerBeat;
    double error = Target(FNextTick - 1) - lastFrame;
    bool renumbered = false;
    if (std::abs(error) > kRenumberBeats * beatFrames) {
        renumbered = true;
        const int64_t beats = -std::llround(error / beatFrames);
        FNextTick += beats * kTicksPerBeat;
        error += static_cast<double>(beats) * beatFrames;
    }
    const double off = std::abs(error) / beatFrames;
    // An eighth of a beat per beat (a quarter with no receiver started), more
    // for a move that four beats at that pace would not make up.
    const double share = std::max(FStarted ? kCatchUpShare : kStoppedCatchUpShare, off / kMaxCatchUpBeats);
    const double beats = std::clamp(off / share, 1.0, double{kMaxCatchUpBeats});
    // The count lands that many beats after the grid's beat (the tap that
    // moved it, usually a few ticks back); a tap while the count catches up
    // the same way keeps the landing it had, so that taps on the way do not
    // put it off. Either only while the ticks left are at least half a beat
    // and need no interval to grow or shrink by more than kMaxSlower or
    // kMaxFaster; else the count lands that many beats from its last tick.
    const int64_t ticks = std::llround(beats * kTicksPerBeat);
    const double maxBend = error > 0 ? kMaxSlower : kMaxFaster;
    const auto fits = [&](int64_t left) {
        return left >= kTicksPerBeat / 2 && off * kTicksPerBeat / static_cast<double>(left) <= maxBend;
    };
    int64_t planned = ticks;
    if (const int64_t left = FAnchorTick + ticks - (FNextTick - 1); fits(left))
        planned = left;
    const bool sameWay = catchingUp && !renumbered && (error > 0) == (bend > 0);
    if (const int64_t kept = oldPlanEnd - (FNextTick - 1); sameWay && kept < planned && fits(kept))
        planned = kept;
    Plan(lastFrame, planned);
    // A faster pace may put the next tick among frames already sent (the
    // grid came late in the cycle): the bend starts from it, sent at once.
    if (planned > 1 && Position(FNextTick) < notBefore) {
        FPlanTick = FNextTick;
        FPlanFrame = notBefore;
        FBend = (Target(FPlanTick) - notBefore) / static_cast<double>(FPlanEnd - FPlanTick);
    }
}

void TMidiClockRenderer::Steer(double beatFrame) noexcept
{
    if (FFramesPerTick <= 0)
        return;
    const bool counted = FCounting && FWritten > 0;
    const double lastFrame = counted ? Position(FNextTick - 1) : 0;
    // The beat of the moved grid nearest the old one: a glide of at most half a beat.
    const double beatFrames = FFramesPerTick * kTicksPerBeat;
    FAnchor = beatFrame + std::round((FAnchor - beatFrame) / beatFrames) * beatFrames;
    if (!counted)
        return;
    const double distance = std::abs(Target(FNextTick - 1) - lastFrame);
    const double step = std::max(kGlideShare * FFramesPerTick, distance / kGlideTicks);
    Plan(lastFrame, std::max<int64_t>(1, static_cast<int64_t>(std::ceil(distance / step))));
}

void TMidiClockRenderer::Plan(double lastFrame, int64_t ticks) noexcept
{
    FPlanTick = FNextTick - 1;
    FPlanFrame = lastFrame;
    FPlanEnd = FPlanTick + ticks;
    FBend = (Target(FPlanTick) - lastFrame) / static_cast<double>(ticks);
}

void TMidiClockRenderer::Align(double from) noexcept
{
    // The first tick whose frame, rounded, is `from` or later.
    FNextTick = FAnchorTick + static_cast<int64_t>(std::ceil((from - 0.5 - FAnchor) / FFramesPerTick));
    FPlanTick = FPlanEnd = FNextTick;
    FCounting = true;
    FWritten = 0;
}

size_t TMidiClockRenderer::Render(int64_t first, uint32_t count, uint32_t* offsets, size_t capacity,
                                  int64_t* ticks) noexcept
{
    if (FFramesPerTick <= 0 || count == 0)
        return 0;
    const double halfTick = FFramesPerTick / 2;
    const auto spaced = [&] { return static_cast<int64_t>(std::ceil(static_cast<double>(FLast) + halfTick)); };
    const double maxLate = std::max(kMaxLateSeconds * FSampleRate, kTicksPerBeat * FFramesPerTick);
    if (!FCounting)
        Align(FHasLast ? std::max(static_cast<double>(first), static_cast<double>(spaced())) : static_cast<double>(first));
    else if (static_cast<double>(first) - Position(FNextTick) > maxLate)
        Align(static_cast<double>(first)); // the stream was gone too long to make up
    const int64_t end = first + count;
    size_t written = 0;
    while (written < capacity) {
        int64_t frame = std::max(static_cast<int64_t>(std::llround(Position(FNextTick))), first);
        if (FHasLast)
            frame = std::max(frame, spaced());
        if (frame >= end)
            break;
        if (ticks)
            ticks[written] = FNextTick;
        offsets[written++] = static_cast<uint32_t>(frame - first);
        FLast = frame;
        FHasLast = true;
        ++FNextTick;
        ++FWritten;
    }
    return written;
}

} // namespace pulsino
