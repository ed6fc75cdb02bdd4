// The click's sample positions, rendered without a device: exact across buffer
// boundaries, tempo changes and long runs, silent without a tempo to follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ClickRenderer.h"

namespace pulsino {
namespace {

constexpr double kRate = 48000;

// A clock on which frame 0 is heard at monotonic time 0.
TFrameClock ClockAtZero(double rate = kRate, uint64_t epoch = 1)
{
    TFrameClock clock;
    clock.SampleRate = rate;
    clock.Frame0Nanos = 0;
    clock.Epoch = epoch;
    return clock;
}

TBeatGridState Grid(double bpm, int64_t beatNanos, uint64_t version = 1)
{
    TBeatGridState grid;
    grid.Bpm = bpm;
    grid.BeatNanos = beatNanos;
    grid.Version = version;
    return grid;
}

// The frames where clicks begin: the one sample of a click at its full level.
std::vector<int64_t> Onsets(const std::vector<float>& mono, int64_t firstFrame = 0)
{
    std::vector<int64_t> onsets;
    for (size_t i = 0; i < mono.size(); ++i)
        if (mono[i] == TClickRenderer::kLevel)
            onsets.push_back(firstFrame + static_cast<int64_t>(i));
    return onsets;
}

// Renders `total` frames from `firstFrame` in buffers of `bufferFrames` (the
// last one shorter), stereo; answers the left channel after checking that the
// right one is the same. `gridAt(frame)` gives the grid for the buffer at frame.
template <class GridAt>
std::vector<float> RenderStream(TClickRenderer& renderer, int64_t firstFrame, int64_t total, unsigned bufferFrames,
                                GridAt gridAt, const TFrameClock& clock)
{
    std::vector<float> left;
    std::vector<float> buffer;
    for (int64_t done = 0; done < total;) {
        const auto frames = static_cast<unsigned>(std::min<int64_t>(bufferFrames, total - done));
        buffer.assign(static_cast<size_t>(frames) * 2, 1.0F); // garbage the renderer must overwrite
        renderer.Render(buffer.data(), 2, firstFrame + done, frames, gridAt(firstFrame + done), clock);
        for (unsigned i = 0; i < frames; ++i) {
            EXPECT_EQ(buffer[2 * i], buffer[2 * i + 1]);
            left.push_back(buffer[2 * i]);
        }
        done += frames;
    }
    return left;
}

std::vector<float> RenderStream(TClickRenderer& renderer, int64_t firstFrame, int64_t total, unsigned bufferFrames,
                                const TBeatGridState& grid, const TFrameClock& clock)
{
    return RenderStream(renderer, firstFrame, total, bufferFrames, [&](int64_t) { return grid; }, clock);
}

struct TSteadyCase {
    double Rate;
    double Bpm;
    unsigned BufferFrames;
    int64_t FirstFrame; // where the stream's rendering starts
};

class ClickRendererSteady : public ::testing::TestWithParam<TSteadyCase> {};

// Every click at anchor + round(k × frames per beat), whatever the buffers, and
// the samples the same as one buffer holding them all.
TEST_P(ClickRendererSteady, ClicksAtExactFramesAcrossBuffers)
{
    const TSteadyCase c = GetParam();
    const TFrameClock clock = ClockAtZero(c.Rate);
    // The grid's beat falls between frames, 1000.3 frames into the stream.
    const double beatFrame = static_cast<double>(c.FirstFrame) + 1000.3;
    const auto beatNanos = static_cast<int64_t>(std::floor(beatFrame * 1e9 / c.Rate));
    const TBeatGridState grid = Grid(c.Bpm, beatNanos);
    const double framesPerBeat = c.Rate * 60 / c.Bpm;
    const int64_t total = static_cast<int64_t>(framesPerBeat * 40) + 777;

    TClickRenderer split(c.Rate);
    const std::vector<float> samples = RenderStream(split, c.FirstFrame, total, c.BufferFrames, grid, clock);
    TClickRenderer whole(c.Rate);
    const std::vector<float> reference =
        RenderStream(whole, c.FirstFrame, total, static_cast<unsigned>(total), grid, clock);
    EXPECT_EQ(samples, reference);

    const std::vector<int64_t> onsets = Onsets(samples, c.FirstFrame);
    ASSERT_GE(onsets.size(), 40U);
    const int64_t anchor = std::llround(clock.FrameAt(beatNanos));
    for (size_t k = 0; k < onsets.size(); ++k)
        ASSERT_EQ(onsets[k], anchor + std::llround(static_cast<double>(k) * framesPerBeat)) << "click " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, ClickRendererSteady,
    ::testing::Values(TSteadyCase{48000, 120, 512, 0}, TSteadyCase{48000, 123.4, 512, 0},
                      TSteadyCase{48000, 123.4, 1, 0}, TSteadyCase{48000, 97.3, 7, 0},
                      TSteadyCase{44100, 133.3333, 333, 0}, TSteadyCase{48000, 20, 4096, 0},
                      TSteadyCase{48000, 999, 64, 0}, TSteadyCase{96000, 140, 1000, 0},
                      // Three days into a stream, the positions are as exact.
                      TSteadyCase{48000, 123.4, 512, 48000LL * 3600 * 24 * 3}));

TEST(ClickRenderer, ClickBegunAtTheEndOfABufferGoesOnInTheNext)
{
    const TFrameClock clock = ClockAtZero();
    TClickRenderer renderer(kRate);
    // A beat on the last frame of the first 512-frame buffer.
    const TBeatGridState grid = Grid(120, std::llround(511 * 1e9 / kRate));
    const std::vector<float> samples = RenderStream(renderer, 0, 1024, 512, grid, clock);
    const std::vector<float>& sound = renderer.Accent(); // the grid's beat 0: a bar's first
    ASSERT_LT(sound.size(), 512U);
    EXPECT_EQ(Onsets(samples), std::vector<int64_t>{511});
    for (size_t i = 0; i < sound.size(); ++i)
        ASSERT_EQ(samples[511 + i], sound[i]) << i;
    EXPECT_EQ(samples[511 + sound.size()], 0.0F);
}

TEST(ClickRenderer, SameLevelEveryBeat)
{
    const std::vector<float> sound = ClickSound(kRate);
    EXPECT_EQ(sound.front(), TClickRenderer::kLevel);
    for (const float s : sound)
        EXPECT_LE(std::abs(s), TClickRenderer::kLevel);
    // Dies away within its length: the next click starts from silence.
    EXPECT_LT(std::abs(sound.back()), TClickRenderer::kLevel / 100);
    // Shorter than half a beat at the fastest tempo, so clicks never overlap.
    EXPECT_LT(static_cast<double>(sound.size()), kRate * 60 / kMaxGridBpm / 2);
}

struct TSilentCase {
    const char* Name;
    double Bpm;
    bool ClockKnown;
};

class ClickRendererSilent : public ::testing::TestWithParam<TSilentCase> {};

TEST_P(ClickRendererSilent, NothingToFollowIsSilence)
{
    const TSilentCase c = GetParam();
    const TFrameClock clock = ClockAtZero(kRate, c.ClockKnown ? 1 : 0);
    TClickRenderer renderer(kRate);
    const std::vector<float> samples = RenderStream(renderer, 0, 96000, 512, Grid(c.Bpm, 0), clock);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0; })) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Grids, ClickRendererSilent,
                         ::testing::Values(TSilentCase{"no tempo", 0, true}, TSilentCase{"below 20", 19.99, true},
                                           TSilentCase{"above 999", 999.01, true},
                                           TSilentCase{"clock not known", 120, false}));

TEST(ClickRenderer, TempoArrivingLaterStartsAtItsNextBeat)
{
    const TFrameClock clock = ClockAtZero();
    TClickRenderer renderer(kRate);
    // No tempo for the first second, then 120 BPM with a beat at 0.9 s.
    const TBeatGridState none;
    const TBeatGridState grid = Grid(120, 900'000'000);
    const std::vector<float> samples =
        RenderStream(renderer, 0, 96000, 500, [&](int64_t frame) { return frame < 48000 ? none : grid; }, clock);
    // The first beat in a buffer not yet written: 1.4 s.
    EXPECT_EQ(Onsets(samples), (std::vector<int64_t>{67200, 91200}));
}

struct TChangeCase {
    const char* Name;
    double NewBpm;
    int64_t NewBeatFrame;  // the new grid's beat, in frames as heard
    int64_t ChangeFrame;   // the buffer from which the new grid is read
    int64_t FirstNewClick; // expected
};

class ClickRendererChange : public ::testing::TestWithParam<TChangeCase> {};

// Clicks of the old grid until the change, then the new grid's clicks from its
// next beat that is not yet written and half a beat clear of the last click.
TEST_P(ClickRendererChange, NewTempoFromTheNextBeat)
{
    const TChangeCase c = GetParam();
    const TFrameClock clock = ClockAtZero();
    const TBeatGridState before = Grid(120, 0, 1); // clicks at 0, 24000, 48000, ...
    const TBeatGridState after = Grid(c.NewBpm, std::llround(static_cast<double>(c.NewBeatFrame) * 1e9 / kRate), 2);
    TClickRenderer renderer(kRate);
    const std::vector<float> samples = RenderStream(
        renderer, 0, 480000, 256, [&](int64_t frame) { return frame < c.ChangeFrame ? before : after; }, clock);
    const std::vector<int64_t> onsets = Onsets(samples);

    std::vector<int64_t> expected;
    for (int64_t click = 0; click < c.ChangeFrame; click += 24000)
        expected.push_back(click);
    const double framesPerBeat = kRate * 60 / c.NewBpm;
    for (int64_t k = 0;; ++k) {
        const int64_t click = c.FirstNewClick + std::llround(static_cast<double>(k) * framesPerBeat);
        if (click >= 480000)
            break;
        expected.push_back(click);
    }
    EXPECT_EQ(onsets, expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ClickRendererChange,
    ::testing::Values(
        // A tap heard with the click at 96000: the new grid goes on 400 ms later.
        TChangeCase{"tap on the click", 150, 96000, 96000 + 2048, 96000 + 19200},
        // The new grid's next beat is a third of a beat after the last click:
        // too close, the one after it is the first.
        TChangeCase{"next beat too close", 90, 96000 + 8000 - 32000, 96000 + 256, 96000 + 8000 + 32000},
        // Its next beat more than half a new beat after the last click sounds.
        TChangeCase{"next beat far enough", 90, 96000 + 17000 - 32000, 96000 + 256, 96000 + 17000},
        // A faster tempo whose beat lies long before: its beats go on from the
        // first one not yet written.
        TChangeCase{"old beat, new tempo", 200.5, 1000, 100000, 1000 + std::llround(8 * 48000 * 60 / 200.5)}));

TEST(ClickRenderer, NewClockEpochAppliesFromTheNextBeat)
{
    TFrameClock rough = ClockAtZero(kRate, 1);
    TFrameClock settled = rough;
    settled.Epoch = 2;
    settled.Frame0Nanos = 100'000'000; // each frame is heard 100 ms later than first thought
    const TBeatGridState grid = Grid(120, 0);
    TClickRenderer renderer(kRate);
    std::vector<float> samples;
    std::vector<float> buffer(512 * 1);
    for (int64_t frame = 0; frame < 144000; frame += 512) {
        renderer.Render(buffer.data(), 1, frame, 512, grid, frame < 30000 ? rough : settled);
        samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
    // 0 and 24000 on the rough clock; then the settled clock's beats (at
    // 19200 + 24000 k), the next one half a beat clear of 24000 first.
    EXPECT_EQ(Onsets(samples), (std::vector<int64_t>{0, 24000, 43200, 67200, 91200, 115200, 139200}));
}

// A clock that moves later (the stream played dry) at a moment when the next
// beat's new frame is already written but its old one is not: that beat
// sounds at once, then the beats go on at their new frames, none skipped.
TEST(ClickRenderer, ClockMovedLaterPlaysTheBeatItWouldSkip)
{
    TFrameClock rough = ClockAtZero(kRate, 1);
    TFrameClock later = rough;
    later.Epoch = 2;
    later.Frame0Nanos = 50'000'000; // beat k now falls on frame 24000 k - 2400
    const TBeatGridState grid = Grid(120, 0);
    TClickRenderer renderer(kRate);
    std::vector<float> samples;
    std::vector<float> buffer(512);
    for (int64_t frame = 0; frame < 120832; frame += 512) {
        // The move is learnt at frame 46080: beat 2 lies at 45600 now, 48000 before.
        renderer.Render(buffer.data(), 1, frame, 512, grid, frame < 46080 ? rough : later);
        samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(Onsets(samples), (std::vector<int64_t>{0, 24000, 46080, 69600, 93600, 117600}));
    EXPECT_EQ(renderer.Clicks(), 6U);
}

// The bar's first beat sounds higher while a bar has more than one beat; the
// loudness scales every click; the offset moves them all against the grid.
TEST(ClickRenderer, AccentLoudnessAndOffset)
{
    const TFrameClock clock = ClockAtZero();
    const int64_t beatFrame = 1000; // 120 BPM: 24000 frames a beat
    struct TCase {
        const char* What;
        int64_t Beat; // the number of the grid's beat
        int Bar;
        int Loudness;
        int64_t OffsetMs;
        std::vector<bool> Accents; // of the first clicks
    };
    for (const TCase& c : {
             TCase{"three a bar, the grid's beat the third", 2, 3, 70, 0, {false, true, false, false, true, false}},
             TCase{"four a bar, negative numbers", -1, 4, 70, 0, {false, true, false, false, false, true}},
             TCase{"one a bar: no accent", 0, 1, 70, 0, {false, false, false}},
             TCase{"half as loud", 0, 2, 35, 0, {true, false, true}},
             TCase{"loudest", 0, 2, 100, 0, {true, false, true}},
             TCase{"silent", 0, 2, 0, 0, {}},
             TCase{"10 ms late", 0, 2, 70, 10, {true, false, true}},
             TCase{"100 ms early", 0, 2, 70, -100, {true, false, true}},
         }) {
        TClickRenderer renderer(kRate);
        renderer.SetLoudness(c.Loudness);
        renderer.SetOffset(c.OffsetMs * 1'000'000);
        TBeatGridState grid = Grid(120, std::llround(static_cast<double>(beatFrame) * 1e9 / kRate));
        grid.Beat = c.Beat;
        grid.Bar = c.Bar;
        const std::vector<float> samples = RenderStream(renderer, 0, 24000 * 7, 256, grid, clock);
        const float gain = static_cast<float>(c.Loudness) / TClickRenderer::kDefaultLoudness;
        // The first click is the grid's beat, or the one after it when the offset puts it before the stream.
        const int64_t shift = c.OffsetMs * 48;
        const int64_t first = beatFrame + shift >= 0 ? beatFrame + shift : beatFrame + shift + 24000;
        const size_t skipped = first == beatFrame + shift ? 0 : 1;
        if (c.Accents.empty()) {
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0F; })) << c.What;
            continue;
        }
        for (size_t k = 0; k < c.Accents.size() - skipped; ++k) {
            const int64_t onset = first + static_cast<int64_t>(k) * 24000;
            const std::vector<float>& sound = c.Accents[k + skipped] ? renderer.Accent() : renderer.Sound();
            for (size_t i = 0; i < sound.size(); ++i)
                ASSERT_EQ(samples[static_cast<size_t>(onset) + i], gain * sound[i]) << c.What << ", click " << k;
            EXPECT_EQ(samples[static_cast<size_t>(onset) - 1], 0.0F) << c.What << ", click " << k;
        }
    }
    // The accent is the higher tone: it crosses zero more often.
    const auto crossings = [](const std::vector<float>& sound) {
        int n = 0;
        for (size_t i = 1; i < sound.size(); ++i)
            n += (sound[i - 1] < 0) != (sound[i] < 0);
        return n;
    };
    TClickRenderer renderer(kRate);
    EXPECT_GT(crossings(renderer.Accent()), crossings(renderer.Sound()));
}

} // namespace
} // namespace pulsino
