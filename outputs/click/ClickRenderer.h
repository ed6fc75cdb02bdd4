#pragma once
// The click as sample frames: where each click of the beat grid falls in an
// output stream and what it sounds like. Plain C++, no device: the audio
// callback hands each buffer in, tests hand in their own.

#include <atomic>
#include <cstdint>
#include <vector>

#include "BeatGrid.h"

namespace pulsino {

// Ties a stream's frame count to the monotonic clock: when frame 0 is heard.
struct TFrameClock {
    double SampleRate = 48000;
    int64_t Frame0Nanos = 0; // the monotonic time (SteadyNanos) at which frame 0 is heard
    uint64_t Epoch = 0;      // 0: not known yet; a new epoch re-places the clicks from the next beat

    bool Known() const noexcept { return Epoch != 0; }
    // The stream frame heard at `nanos`, fractional.
    double FrameAt(int64_t nanos) const noexcept;
    // The monotonic time at which `frame` is heard, relative to `originNanos`.
    double NanosSince(int64_t originNanos, int64_t frame) const noexcept;
};

// One click: a tone (2 kHz; the bar's first beat 2.5 kHz) that starts at its
// peak and dies away within 6 ms, so its first sample is its onset and every
// click has the same level.
inline constexpr double kClickHz = 2000;
inline constexpr double kAccentHz = 2500;
std::vector<float> ClickSound(double sampleRate, double toneHz = kClickHz);

class TClickRenderer {
public:
    // The click's peak level at the default loudness, full scale = 1.
    static constexpr float kLevel = 0.5F;
    // Loudness in percent: kDefaultLoudness gives kLevel, 100 about 0.71.
    static constexpr int kDefaultLoudness = 70;

    explicit TClickRenderer(double sampleRate);

    // Writes frames [firstFrame, firstFrame + frames) of the stream into `out`
    // (interleaved, `channels` the same): silence with a click on each beat of
    // `grid` as heard through `clock`. Click k of a grid falls on
    // anchor + round(k × frames per beat), the anchor being the grid's first beat
    // not yet written; a new grid or clock epoch applies from its next beat, at
    // least half a beat after the last click. A clock epoch that puts the
    // grid's next beat among frames already written (its frames are heard
    // later than thought) plays that beat at once rather than skip it. The
    // bar's first beat sounds higher while the bar has more than one beat.
    // No tempo, a tempo outside the
    // grid's range, or an unknown clock: silence. Buffers must follow on from
    // each other. Never allocates: safe in an audio callback.
    void Render(float* out, unsigned channels, int64_t firstFrame, unsigned frames, const TBeatGridState& grid,
                const TFrameClock& clock) noexcept;

    // Loudness 0 to 100 (clamped), and how far the clicks sound after the grid's
    // beats (negative: before), for speakers with a latency of their own. Any
    // thread; taken from the next buffer, a new offset from the next beat.
    void SetLoudness(int percent) noexcept;
    void SetOffset(int64_t nanos) noexcept { FOffsetNanos.store(nanos, std::memory_order_relaxed); }

    const std::vector<float>& Sound() const noexcept { return FSound; }
    const std::vector<float>& Accent() const noexcept { return FAccent; }
    // Clicks begun since this renderer was made.
    uint64_t Clicks() const noexcept { return FClicks; }

private:
    void Follow(int64_t firstFrame, const TBeatGridState& grid, const TFrameClock& clock) noexcept;
    // Whether the beat `beat` beats after the grid's own is a bar's first, to be accented.
    static bool Accented(const TBeatGridState& grid, int64_t beat) noexcept
    {
        return grid.Bar > 1 && grid.Downbeat(beat);
    }
    void Draw(float* out, unsigned channels, int64_t firstFrame, unsigned frames, int64_t click, bool accent,
              float gain) const noexcept;

    std::vector<float> FSound;
    std::vector<float> FAccent;
    double FSampleRate;
    std::atomic<float> FGain{1.0F};
    std::atomic<int64_t> FOffsetNanos{0};
    int64_t FOffsetFollowed = 0;
    bool FLastAccent = false;
    bool FFollowing = false;
    uint64_t FGridVersion = 0;
    uint64_t FClockEpoch = 0;
    int64_t FAnchor = 0;          // frame of the grid's click 0
    double FFramesPerBeat = 0;
    int64_t FNextBeat = 0;        // index of the next click not yet written
    int64_t FBeatBase = 0;        // the grid's beat (from its BeatNanos) of click 0
    int64_t FLastGridBeat = 0;    // the grid's beat of the last click written
    int64_t FCatchUp = -1;        // a frame to play a beat at once, or -1
    bool FHasLastClick = false;
    int64_t FLastClick = 0;       // frame of the last click written
    uint64_t FClicks = 0;
};

} // namespace pulsino
