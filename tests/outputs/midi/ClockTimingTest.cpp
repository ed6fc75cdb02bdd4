// The MIDI clock against a stream whose cycles are late, stall and skip, on
// purpose: where its frames lie in time (TCycleClock), how ticks glide back
// onto the beat (TMidiClockRenderer::Steer) and what happens to ticks among
// skipped frames, and the two together (TMidiClockFollower) after a stall.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "CycleClock.h"
#include "MidiClockFollower.h"
#include "MidiClockRenderer.h"

namespace pulsino {
namespace {

constexpr double kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr int64_t kMs = 1'000'000;

// A server's cycles: a cycle starting at frame F wakes at the true moment of F
// plus some lateness. The true moment of a frame moves when the server stalls
// without skipping frames (its count then lags the wall clock by the stall)
// and when its clock runs off the nominal rate (parts per million).
class TFakeServer {
public:
    explicit TFakeServer(uint32_t seed = 1, int64_t jitterNanos = 0) : FRandom(seed), FJitter(jitterNanos) {}

    // The true moment of `frame`, as of now.
    int64_t TrueNanos(int64_t frame) const
    {
        return FStart + FLag + std::llround(static_cast<double>(frame) * 1e9 / kRate * (1 - FPpm * 1e-6));
    }
    int64_t Frame() const { return FFrame; }
    // The frame at the true moment `nanos`, as of now.
    double FrameAtTrue(int64_t nanos) const
    {
        return static_cast<double>(nanos - FStart - FLag) * kRate / 1e9 / (1 - FPpm * 1e-6);
    }

    void Stall(int64_t nanos) { FLag += nanos; }
    void Skip(int64_t frames) { FFrame += frames; }
    void Drift(double ppm) { FPpm = ppm; }

    // The next cycle: its first frame and the moment it woke up.
    std::pair<int64_t, int64_t> Next()
    {
        const int64_t late = FJitter > 0 && FRandom() % 4 != 0
                                 ? static_cast<int64_t>(FRandom() % static_cast<uint64_t>(FJitter))
                                 : 0;
        const std::pair<int64_t, int64_t> cycle{FFrame, TrueNanos(FFrame) + late};
        FFrame += kPeriod;
        return cycle;
    }

private:
    std::mt19937_64 FRandom;
    int64_t FJitter;
    int64_t FStart = 1'000 * kMs;
    int64_t FLag = 0;
    double FPpm = 0;
    int64_t FFrame = 480'000;
};

// Runs `cycles` cycles of `server` through `clock`.
void RunCycles(TCycleClock& clock, TFakeServer& server, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        const auto [frame, woke] = server.Next();
        clock.Cycle(frame, woke);
    }
}

constexpr int kSecond = static_cast<int>(kRate / kPeriod) + 1; // cycles in a second

TEST(CycleClock, jitteringWakeUpsLeaveTheFramesWhereTheyAre)
{
    TFakeServer server(7, 400'000); // three cycles in four up to 0.4 ms late
    TCycleClock clock(kRate);
    RunCycles(clock, server, kSecond);
    ASSERT_TRUE(clock.Known());
    for (int i = 0; i < 10 * kSecond; ++i) {
        RunCycles(clock, server, 1);
        ASSERT_LE(std::llabs(clock.NanosAt(server.Frame()) - server.TrueNanos(server.Frame())), kMs / 10) << i;
    }
    EXPECT_EQ(clock.Moves(), 0u);
}

TEST(CycleClock, aStallOrAJumpOfTheFramesMovesTheMappingOnlyWhenTheTimeMoved)
{
    struct TCase {
        const char* Name;
        int64_t StallNanos; // the count falls behind the time by this (negative: runs ahead)
        int64_t SkipFrames; // the count jumps ahead by this
        uint64_t Moves;
    } cases[] = {
        {"tinyStallWithinTolerance", kMs / 4, 0, 0},
        {"stallOf2ms", 2 * kMs, 0, 1},
        {"stallOf100ms", 100 * kMs, 0, 1},
        // A real server's xrun: it was late, then skipped the frames its lateness took.
        {"xrunSkipsWithTheTime", 0, 4608, 0},
        {"countJumpsAheadOfTheTime", -100 * kMs, 4800, 1},
    };
    for (const TCase& c : cases) {
        TFakeServer server(3, 50'000);
        TCycleClock clock(kRate);
        RunCycles(clock, server, kSecond);
        server.Stall(c.StallNanos);
        server.Skip(c.SkipFrames);
        RunCycles(clock, server, kSecond);
        EXPECT_EQ(clock.Moves(), c.Moves) << c.Name;
        EXPECT_LE(std::llabs(clock.NanosAt(server.Frame()) - server.TrueNanos(server.Frame())), kMs) << c.Name;
    }
}

TEST(CycleClock, tinyPeriodsFillTheWindowWithTheRingItself)
{
    // 8 frames at 96 kHz: 1200 cycles in a window, more than the ring holds.
    TCycleClock clock(96000);
    int64_t frame = 0;
    for (int i = 0; i < 12000; ++i, frame += 8)
        clock.Cycle(frame, 5'000 * kMs + frame * 1'000'000'000 / 96000 + (i % 3 ? 30'000 : 0));
    ASSERT_TRUE(clock.Known());
    EXPECT_LE(std::llabs(clock.NanosAt(frame) - (5'000 * kMs + frame * 1'000'000'000 / 96000)), 1'000);
}

TEST(CycleClock, aRunOfLateCyclesIsNotTakenForTheTime)
{
    // Several 60 ms of cycles each 3 ms late (a busy machine), shorter than the window.
    TFakeServer server(5, 100'000);
    TCycleClock clock(kRate);
    RunCycles(clock, server, kSecond);
    for (int burst = 0; burst < 5; ++burst) {
        for (int i = 0; i < 11; ++i) {
            const auto [frame, woke] = server.Next();
            clock.Cycle(frame, woke + 3 * kMs);
        }
        RunCycles(clock, server, kSecond / 2);
    }
    EXPECT_EQ(clock.Moves(), 0u);
    EXPECT_LE(std::llabs(clock.NanosAt(server.Frame()) - server.TrueNanos(server.Frame())), kMs / 10);
}

TEST(CycleClock, aSoundCardsDriftIsFollowedInSmallMoves)
{
    for (const double ppm : {62.0, -62.0, 200.0}) {
        TFakeServer server(9, 100'000);
        server.Drift(ppm);
        TCycleClock clock(kRate);
        RunCycles(clock, server, kSecond);
        for (int s = 0; s < 60; ++s) {
            RunCycles(clock, server, kSecond);
            ASSERT_LE(std::llabs(clock.NanosAt(server.Frame()) - server.TrueNanos(server.Frame())), 600'000)
                << ppm << " ppm after " << s << " s";
        }
        // Each move about the tolerance: 60 s of 62 ppm is 3.7 ms, some seven moves.
        EXPECT_GE(static_cast<double>(clock.Moves()), std::abs(ppm) * 60e-6 / 0.6e-3) << ppm;
        EXPECT_LE(static_cast<double>(clock.Moves()), std::abs(ppm) * 60e-6 / 0.5e-3 + 1) << ppm;
    }
}

// Renders frames [from, to) in buffers of kPeriod; every tick's frame.
std::vector<int64_t> Render(TMidiClockRenderer& renderer, int64_t from, int64_t to)
{
    std::vector<int64_t> ticks;
    uint32_t offsets[64];
    for (int64_t first = from; first < to; first += kPeriod) {
        const size_t n = renderer.Render(first, kPeriod, offsets, 64);
        for (size_t i = 0; i < n; ++i)
            ticks.push_back(first + offsets[i]);
    }
    return ticks;
}

double FramesPerTick(double bpm) { return kRate * 60 / bpm / 24; }

TEST(MidiClockRenderer, steeringGlidesOntoTheMovedBeatWithinThreeBeats)
{
    struct TCase {
        double Bpm;
        double MoveMs; // how far the beat moved
    } cases[] = {{120, 2}, {120, -2}, {120, 30}, {120, 100}, {60, 100}, {174, 100}, {174, -100}, {999, 20}, {20, 400}};
    for (const TCase& c : cases) {
        const double fpt = FramesPerTick(c.Bpm);
        const double move = c.MoveMs * kRate / 1000;
        TMidiClockRenderer renderer(kRate);
        renderer.Follow(c.Bpm, 100.25);
        std::vector<int64_t> ticks = Render(renderer, 0, 48128);
        const int64_t steered = 48128;
        renderer.Steer(100.25 + move + 5 * 24 * fpt); // a later beat of the moved grid
        const std::vector<int64_t> after = Render(renderer, steered, steered + static_cast<int64_t>(fpt * 24 * 8));
        ticks.insert(ticks.end(), after.begin(), after.end());
        const size_t first = ticks.size() - after.size();
        // Each interval within its share of the tick (2 %, or what three beats need), and a frame of rounding.
        const double step = std::max(0.02 * fpt, std::abs(move) / TMidiClockRenderer::kGlideTicks);
        for (size_t i = first; i < ticks.size(); ++i)
            ASSERT_LE(std::abs(static_cast<double>(ticks[i] - ticks[i - 1]) - fpt), step + 1)
                << c.Bpm << " BPM, " << c.MoveMs << " ms: tick " << i;
        // Every tick keeps its place in the count: within three beats, tick i of
        // the stream is tick i of the moved grid, to the frame.
        const double firstIndex = std::round((static_cast<double>(ticks[0]) - 100.25) / fpt);
        for (size_t i = first + TMidiClockRenderer::kGlideTicks; i < ticks.size(); ++i) {
            const double target = 100.25 + move + (firstIndex + static_cast<double>(i)) * fpt;
            ASSERT_EQ(ticks[i], std::llround(target)) << c.Bpm << " BPM, " << c.MoveMs << " ms: tick " << i;
        }
        EXPECT_FALSE(renderer.Gliding());
    }
}

TEST(MidiClockRenderer, aSmallMoveGlidesAtTwoPercent)
{
    // 2 ms at 120 BPM: 96 frames, at most 20 a tick: five ticks, evenly.
    TMidiClockRenderer renderer(kRate);
    renderer.Follow(120, 0);
    Render(renderer, 0, 48128);
    renderer.Steer(96);
    const std::vector<int64_t> ticks = Render(renderer, 48128, 56320);
    EXPECT_EQ(ticks, (std::vector<int64_t>{49019, 50038, 51058, 52077, 53096, 54096, 55096, 56096}));
}

// Renders frames [0, to) in buffers of kPeriod, leaving out those that start at
// the frames from `skipFrom` up to `skipTo` (the server skipped them).
std::vector<int64_t> RenderSkipping(TMidiClockRenderer& renderer, int64_t to, int64_t skipFrom, int64_t skipTo)
{
    std::vector<int64_t> ticks;
    uint32_t offsets[64];
    for (int64_t first = 0; first < to; first += kPeriod) {
        if (first >= skipFrom && first < skipTo)
            continue;
        const size_t n = renderer.Render(first, kPeriod, offsets, 64);
        for (size_t i = 0; i < n; ++i)
            ticks.push_back(first + offsets[i]);
    }
    return ticks;
}

TEST(MidiClockRenderer, ticksAmongSkippedFramesAreSentLateNeverLostOrDoubled)
{
    struct TCase {
        const char* Name;
        double Bpm;
        int64_t SkipFrom, SkipTo;
        std::vector<int64_t> Around; // the ticks from the last before the gap to the first on the grid again
    } cases[] = {
        {"oneTick", 120, 4864, 5120, {4000, 5120, 6000}},
        {"nothingSkipped", 120, 5120, 5376, {4000, 5000, 6000}},
        {"twoBuffers", 120, 4864, 5376, {4000, 5376, 6000}},
        {"fourTicksCatchUpAtHalfATick", 120, 4864, 8960, {4000, 8960, 9460, 9960, 10460, 10960, 11460, 11960, 12460, 13000}},
        {"fastTempoKeepsHalfATick", 999, 4864, 5120, {4805, 5120, 5181, 5242, 5303, 5405}},
    };
    for (const TCase& c : cases) {
        TMidiClockRenderer renderer(kRate);
        renderer.Follow(c.Bpm, 0);
        const std::vector<int64_t> ticks = RenderSkipping(renderer, 20480, c.SkipFrom, c.SkipTo);
        const auto from = std::find(ticks.begin(), ticks.end(), c.Around.front());
        ASSERT_NE(from, ticks.end()) << c.Name;
        ASSERT_GE(ticks.end() - from, static_cast<std::ptrdiff_t>(c.Around.size())) << c.Name;
        EXPECT_EQ(std::vector<int64_t>(from, from + static_cast<std::ptrdiff_t>(c.Around.size())), c.Around) << c.Name;
        // As many ticks as the grid has: none lost or doubled.
        const double fpt = FramesPerTick(c.Bpm);
        EXPECT_EQ(ticks.size(), static_cast<size_t>(std::floor((20480 - 0.5) / fpt)) + 1) << c.Name;
    }
}

TEST(MidiClockRenderer, aGapOfHalfASecondIsMadeUpOneOfMoreThanTwoSecondsIsNot)
{
    // 30720 frames (0.64 s): every tick of the gap goes out late, none lost.
    TMidiClockRenderer renderer(kRate);
    renderer.Follow(120, 0);
    std::vector<int64_t> ticks = RenderSkipping(renderer, 96000, 10240, 40960);
    EXPECT_EQ(ticks.size(), 96u);
    // 129760 frames (2.7 s): the count starts again on the grid after it.
    TMidiClockRenderer gone(kRate);
    gone.Follow(120, 0);
    ticks = RenderSkipping(gone, 200000, 10240, 140000);
    const auto after = std::find_if(ticks.begin(), ticks.end(), [](int64_t t) { return t >= 140000; });
    ASSERT_NE(after, ticks.end());
    for (auto it = after; it != ticks.end(); ++it)
        EXPECT_EQ(*it % 1000, 0) << *it;
    EXPECT_EQ(*after, 141000); // the first on the grid in the first buffer after the gap
}

// The follower behind a server that stalls for 100 ms without skipping frames:
// after four beats every tick is within a millisecond of the grid's, in true
// time, and no tick was lost or doubled on the way.
TEST(MidiClockFollower, afterAStallTheTicksAreBackOnTheBeatWithinFourBeats)
{
    for (const double bpm : {60.0, 120.0, 174.0}) {
        TFakeServer server(11, 200'000);
        TMidiClockFollower follower(kRate);
        const double nanosPerTick = 60e9 / bpm / 24;
        const TBeatGridState grid{bpm, 1'234 * kMs, 1};
        struct TTick {
            int64_t Frame;
            int64_t TrueNanos;
        };
        std::vector<TTick> ticks;
        uint32_t offsets[64];
        int64_t stalledAt = 0;
        for (int cycle = 0; cycle < 20 * kSecond; ++cycle) {
            if (cycle == 5 * kSecond) {
                server.Stall(100 * kMs);
                stalledAt = server.TrueNanos(server.Frame());
            }
            const auto [frame, woke] = server.Next();
            follower.Cycle(frame, woke);
            const size_t n = follower.Render(grid, nullptr, cycle == 0, frame, kPeriod, offsets, 64);
            for (size_t i = 0; i < n; ++i)
                ticks.push_back({frame + offsets[i], server.TrueNanos(frame + offsets[i])});
        }
        // Four beats after the stall was seen (a window after it): on the grid.
        const int64_t settled = stalledAt + TCycleClock::kWindowNanos + std::llround(4 * 24 * nanosPerTick);
        size_t checked = 0;
        for (const TTick& tick : ticks) {
            const double k = static_cast<double>(tick.TrueNanos - grid.BeatNanos) / nanosPerTick;
            const double off = (k - std::round(k)) * nanosPerTick;
            if (tick.TrueNanos < stalledAt - kMs || tick.TrueNanos > settled) {
                ASSERT_LE(std::abs(off), kMs / 2.0) << bpm << " BPM, tick at " << tick.TrueNanos;
                ++checked;
            }
        }
        EXPECT_GT(checked, ticks.size() / 2);
        // The count: ticks in true time span the grid's ticks, none lost or doubled.
        const double span = static_cast<double>(ticks.back().TrueNanos - ticks.front().TrueNanos) / nanosPerTick;
        EXPECT_EQ(static_cast<double>(ticks.size() - 1), std::round(span)) << bpm;
        // No interval more than the glide allows: 100 ms over three beats.
        const double step = std::max(0.02, 100.0 * kMs / nanosPerTick / TMidiClockRenderer::kGlideTicks);
        for (size_t i = 1; i < ticks.size(); ++i) {
            const double interval = static_cast<double>(ticks[i].Frame - ticks[i - 1].Frame) / (nanosPerTick * kRate / 1e9);
            ASSERT_NEAR(interval, 1, step + 0.01) << bpm << " BPM, tick " << i;
        }
    }
}

TEST(MidiClockFollower, aBeatTappedByANoteLiesOnItsFrameWhateverTheWakeUps)
{
    // 128 BPM: 937.5 frames a tick. The grid's beat is the note's moment.
    TFakeServer server(13, 900'000);
    TMidiClockFollower follower(kRate);
    for (int cycle = 0; cycle < kSecond; ++cycle) {
        const auto [frame, woke] = server.Next();
        follower.Cycle(frame, woke + (cycle % 7 == 0 ? 2 * kMs : 0));
    }
    const TFrameTap tap{server.Frame() - 1000, follower.Clock().NanosAt(server.Frame() - 1000) + 37'000};
    const TBeatGridState grid{128, tap.Nanos, 1};
    std::vector<int64_t> ticks;
    uint32_t offsets[64];
    for (int cycle = 0; cycle < 5 * kSecond; ++cycle) {
        const auto [frame, woke] = server.Next();
        follower.Cycle(frame, woke + (cycle % 7 == 0 ? 2 * kMs : 0));
        const size_t n = follower.Render(grid, &tap, cycle == 0, frame, kPeriod, offsets, 64);
        for (size_t i = 0; i < n; ++i)
            ticks.push_back(frame + offsets[i]);
    }
    ASSERT_GT(ticks.size(), 100u);
    for (const int64_t tick : ticks) {
        const double k = std::round(static_cast<double>(tick - tap.Frame) / 937.5);
        ASSERT_LE(std::abs(static_cast<double>(tick - tap.Frame) - k * 937.5), 0.5) << tick;
    }
}

} // namespace
} // namespace pulsino
