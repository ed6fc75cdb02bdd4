#include "ClickRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pulsino {

namespace {

constexpr double kDecaySeconds = 0.0012; // the level falls to 1/e in 1.2 ms
constexpr double kLengthSeconds = 0.006;

} // namespace

double TFrameClock::FrameAt(int64_t nanos) const noexcept
{
    // The difference first, in integers: absolute times lose digits as doubles.
    return static_cast<double>(nanos - Frame0Nanos) * SampleRate / 1e9;
}

double TFrameClock::NanosSince(int64_t originNanos, int64_t frame) const noexcept
{
    return static_cast<double>(Frame0Nanos - originNanos) + static_cast<double>(frame) * 1e9 / SampleRate;
}

std::vector<float> ClickSound(double sampleRate, double toneHz)
{
    const auto length = static_cast<size_t>(std::lround(kLengthSeconds * sampleRate));
    std::vector<float> sound(std::max<size_t>(length, 1));
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        sound[i] = static_cast<float>(TClickRenderer::kLevel * std::cos(2 * std::numbers::pi * toneHz * t) *
                                      std::exp(-t / kDecaySeconds));
    }
    return sound;
}

TClickRenderer::TClickRenderer(double sampleRate)
    : FSound(ClickSound(sampleRate)), FAccent(ClickSound(sampleRate, kAccentHz)), FSampleRate(sampleRate)
{
}

void TClickRenderer::SetLoudness(int percent) noexcept
{
    FGain.store(static_cast<float>(std::clamp(percent, 0, 100)) / kDefaultLoudness, std::memory_order_relaxed);
}

void TClickRenderer::Render(float* out, unsigned channels, int64_t firstFrame, unsigned frames,
                            const TBeatGridState& unshifted, const TFrameClock& clock) noexcept
{
    std::fill(out, out + static_cast<size_t>(frames) * channels, 0.0F);
    const int64_t end = firstFrame + frames;
    const float gain = FGain.load(std::memory_order_relaxed);
    // The last click may have begun in an earlier buffer.
    if (FHasLastClick)
        Draw(out, channels, firstFrame, frames, FLastClick, FLastAccent, gain);

    if (!unshifted.InRange() || !clock.Known()) {
        FFollowing = false;
        return;
    }
    const int64_t offset = FOffsetNanos.load(std::memory_order_relaxed);
    const TBeatGridState grid = unshifted.Shifted(offset);
    if (!FFollowing || grid.Version != FGridVersion || clock.Epoch != FClockEpoch || offset != FOffsetFollowed)
        Follow(firstFrame, grid, clock);
    FOffsetFollowed = offset;
    if (FCatchUp >= 0 && FCatchUp < end) {
        FLastAccent = Accented(grid, FLastGridBeat);
        Draw(out, channels, firstFrame, frames, FCatchUp, FLastAccent, gain);
        FLastClick = FCatchUp;
        FHasLastClick = true;
        ++FClicks;
        FCatchUp = -1;
    }

    for (;;) {
        const int64_t click = FAnchor + std::llround(static_cast<double>(FNextBeat) * FFramesPerBeat);
        if (click >= end)
            break;
        if (click >= firstFrame) {
            FLastAccent = Accented(grid, FBeatBase + FNextBeat);
            Draw(out, channels, firstFrame, frames, click, FLastAccent, gain);
            FLastClick = click;
            FHasLastClick = true;
            FLastGridBeat = FBeatBase + FNextBeat;
            ++FClicks;
        }
        ++FNextBeat;
    }
}

void TClickRenderer::Follow(int64_t firstFrame, const TBeatGridState& grid, const TFrameClock& clock) noexcept
{
    // Only the clock moved: the same grid's beats go on where they were.
    const bool sameGrid = FFollowing && grid.Version == FGridVersion && FHasLastClick;
    FCatchUp = -1;
    FFollowing = true;
    FGridVersion = grid.Version;
    FClockEpoch = clock.Epoch;
    FFramesPerBeat = FSampleRate * 60 / grid.Bpm;
    FNextBeat = 0;
    // The next beat not yet written, and not so close to the last click that
    // the two would sound as one.
    int64_t earliest = firstFrame;
    if (FHasLastClick)
        earliest = std::max(earliest, FLastClick + static_cast<int64_t>(std::ceil(FFramesPerBeat / 2)));
    const double beatFrame = clock.FrameAt(grid.BeatNanos); // the grid's own beat, as heard
    double beat = std::ceil(clock.NanosSince(grid.BeatNanos, earliest) / grid.NanosPerBeat());
    FAnchor = std::llround(beatFrame + beat * FFramesPerBeat);
    if (FAnchor < earliest) { // rounding put it a frame early
        ++beat;
        FAnchor = std::llround(beatFrame + beat * FFramesPerBeat);
    }
    FBeatBase = static_cast<int64_t>(beat);
    // The beat after the last click fell among frames already written: it
    // sounds now, late by less than the move, and the next one on its place.
    if (sameGrid && FBeatBase == FLastGridBeat + 2 && static_cast<double>(FAnchor - earliest) >= FFramesPerBeat / 2) {
        FCatchUp = earliest;
        FLastGridBeat = FBeatBase - 1;
    }
}

void TClickRenderer::Draw(float* out, unsigned channels, int64_t firstFrame, unsigned frames, int64_t click,
                          bool accent, float gain) const noexcept
{
    const std::vector<float>& sound = accent ? FAccent : FSound;
    const int64_t from = std::max(firstFrame, click);
    const int64_t to = std::min(firstFrame + static_cast<int64_t>(frames), click + static_cast<int64_t>(sound.size()));
    for (int64_t frame = from; frame < to; ++frame) {
        const float sample = gain * sound[static_cast<size_t>(frame - click)];
        float* at = out + static_cast<size_t>(frame - firstFrame) * channels;
        for (unsigned c = 0; c < channels; ++c)
            at[c] = sample;
    }
}

} // namespace pulsino
