// The tempo the outputs follow, from tables of tap times: runs and pauses,
// stray taps, changes of tempo, exact frames and hand jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RigTempo.h"

namespace pulsino {
namespace {

constexpr int64_t kMs = 1'000'000;
// Somewhere on the monotonic clock, not on a whole millisecond.
constexpr int64_t kOrigin = int64_t{86'400} * 1'000'000'000 + 123'457;

struct TRigCase {
    const char* Name;
    std::vector<int64_t> TapsMs; // since kOrigin
    double Bpm;                  // 0: nothing published
    int64_t BeatMs;              // the beat published, since kOrigin
};

class RigTempoTest : public ::testing::TestWithParam<TRigCase> {};

TEST_P(RigTempoTest, publishesTheTempoAndBeatOfTheRun)
{
    TRigTempo rig;
    for (const int64_t ms : GetParam().TapsMs)
        rig.Tap(kOrigin + ms * kMs);
    if (GetParam().Bpm == 0) {
        EXPECT_FALSE(rig.HasTempo());
        return;
    }
    ASSERT_TRUE(rig.HasTempo());
    EXPECT_NEAR(rig.Bpm(), GetParam().Bpm, 1e-9);
    EXPECT_EQ(rig.BeatNanos(), kOrigin + GetParam().BeatMs * kMs);
}

INSTANTIATE_TEST_SUITE_P(
    TapTimes, RigTempoTest,
    ::testing::Values(
        TRigCase{"oneTapPublishesNothing", {0}, 0, 0},
        TRigCase{"theSecondTapPublishes", {0, 400}, 150, 400},
        TRigCase{"aDoubleOfTheLastTapIsNoInterval", {0, 0, 500}, 120, 500},
        // Three taps at 100 BPM, five seconds of silence, one more tap.
        TRigCase{"theLoneTapAfterAPauseMovesNothing", {0, 600, 1200, 6200}, 100, 1200},
        TRigCase{"theTapAfterTheLoneTapPublishesANewRun", {0, 600, 1200, 6200, 6700}, 120, 6700},
        TRigCase{"aPauseOfTwoBeatsIsStillTheRun", {0, 1000, 2000, 3000, 5000}, 60, 5000},
        TRigCase{"aPauseBeyondTwoBeatsOfASlowRun", {0, 1000, 2000, 3000, 5100}, 60, 3000},
        TRigCase{"aPauseBelowTheFloorOfOneAndAHalfSeconds", {0, 500, 1000, 2200}, 120, 1000},
        TRigCase{"aPauseBeyondTheFloor", {0, 500, 1000, 2600}, 120, 1000},
        TRigCase{"aSecondTapAfterThreeSecondsOpensANewRun", {0, 3100, 3600}, 120, 3600},
        TRigCase{"slowTapsAreNoPause", {0, 2000, 4000, 6000}, 30, 6000},
        // 120 BPM with one tap 200 ms early, then on time again.
        TRigCase{"anEarlyTapMovesNeitherTempoNorBeat", {0, 500, 1000, 1500, 2000, 2300}, 120, 2000},
        TRigCase{"theTapAfterAnEarlyTapIsMeasuredFromTheBeat", {0, 500, 1000, 1500, 2000, 2300, 2500}, 120, 2500},
        TRigCase{"aLateTapMovesNeitherTempoNorBeat", {0, 500, 1000, 1500, 2000, 2700}, 120, 2000},
        TRigCase{"aLateTapThenTheRunGoesOn", {0, 500, 1000, 1500, 2000, 2700, 3000, 3500}, 120, 3500},
        TRigCase{"aSkippedBeatKeepsTheRun", {0, 500, 1000, 1500, 2000, 3000, 3500}, 120, 3500},
        // 120 then 150: followed from the second tap at 150.
        TRigCase{"aChangeTo150IsFollowedAtItsSecondTap", {0, 500, 1000, 1500, 2000, 2400, 2800}, 150, 2800},
        TRigCase{"theNewRunGoesOnAt150", {0, 500, 1000, 1500, 2000, 2400, 2800, 3200, 3600, 4000}, 150, 4000},
        TRigCase{"aChangeTo100", {0, 500, 1000, 1500, 2000, 2600, 3200}, 100, 3200},
        TRigCase{"aChangeToHalfTime", {0, 500, 1000, 1500, 2000, 3000, 4000}, 60, 4000},
        // Double time is a change once held for three intervals; two halves
        // of one beat are a stray and the beat.
        TRigCase{"aChangeToDoubleTime", {0, 500, 1000, 1500, 2000, 2250, 2500, 2750}, 240, 2750},
        TRigCase{"aStrayHalfwayThenTheBeatIsNoChange", {0, 500, 1000, 1500, 2000, 2250, 2500}, 120, 2500},
        TRigCase{"theRunGoesOnAfterAStrayHalfway", {0, 500, 1000, 1500, 2000, 2250, 2500, 3000}, 120, 3000},
        TRigCase{"aStrayOnAThirdThenTheBeat", {0, 500, 1000, 1500, 2000, 2167, 2500}, 120, 2500},
        TRigCase{"aStrayOnAQuarterThenTheBeat", {0, 500, 1000, 1500, 2000, 2125, 2500}, 120, 2500},
        TRigCase{"aStrayOnTwoThirdsThenTheBeat", {0, 500, 1000, 1500, 2000, 2333, 2500}, 120, 2500},
        // An early tap and a late one next to each other are no change.
        TRigCase{"anEarlyAndALateTapAreNoChange", {0, 500, 1000, 1500, 2000, 2350, 3000}, 120, 3000}),
    [](const auto& param) { return std::string(param.param.Name); });

// A drummer's kick (taps from sound): whole beats skipped in a row are
// skipped beats, while any other change is followed as from hands or notes.
struct TKickCase {
    const char* Name;
    std::vector<int64_t> TapsMs;
    double Bpm;
    int64_t BeatMs;
    int64_t BeatNumber; // of the beat published, in the run's count
};

class RigTempoKickTest : public ::testing::TestWithParam<TKickCase> {};

TEST_P(RigTempoKickTest, skippedBeatsOfAKickAreNoChange)
{
    TRigTempo rig;
    for (const int64_t ms : GetParam().TapsMs)
        rig.Tap(kOrigin + ms * kMs, {}, false, true);
    ASSERT_TRUE(rig.HasTempo());
    EXPECT_NEAR(rig.Bpm(), GetParam().Bpm, 1e-9);
    EXPECT_EQ(rig.BeatNanos(), kOrigin + GetParam().BeatMs * kMs);
    EXPECT_EQ(rig.BeatNumber(), GetParam().BeatNumber);
}

INSTANTIATE_TEST_SUITE_P(
    KickTimes, RigTempoKickTest,
    ::testing::Values(
        // Four on the floor, then 1 and 3 only: hands would halve the tempo here.
        TKickCase{"oneAndThreeKeepsTheTempo", {0, 500, 1000, 1500, 2000, 3000, 4000, 5000, 6000}, 120, 6000, 12},
        TKickCase{"oneThreeAndFourKeepsTheTempo", {0, 500, 1000, 1500, 2000, 3000, 3500, 4000, 5000, 5500}, 120, 5500, 11},
        TKickCase{"backOnEveryBeat", {0, 500, 1000, 1500, 2000, 3000, 4000, 4500, 5000}, 120, 5000, 10},
        TKickCase{"aChangeTo100IsFollowed", {0, 500, 1000, 1500, 2000, 2600, 3200}, 100, 3200, 2},
        TKickCase{"aChangeToDoubleTimeIsFollowed", {0, 500, 1000, 1500, 2000, 2250, 2500, 2750}, 240, 2750, 2}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(RigTempoRunTest, resetOpensANewRunAndKeepsWhatWasPublished)
{
    TRigTempo rig;
    for (const int64_t ms : {0, 500, 1000})
        rig.Tap(kOrigin + ms * kMs);
    rig.NewRun();
    EXPECT_EQ(rig.RunTaps(), 0u);
    EXPECT_EQ(rig.Bpm(), 120);
    EXPECT_FALSE(rig.Tap(kOrigin + 1300 * kMs)) << "the first tap of the new run";
    EXPECT_EQ(rig.Bpm(), 120);
    EXPECT_EQ(rig.BeatNanos(), kOrigin + 1000 * kMs);
    EXPECT_TRUE(rig.Tap(kOrigin + 1700 * kMs));
    EXPECT_EQ(rig.Bpm(), 150);
}

// The beats' numbers in the count the outputs keep, as the window publishes
// them: each tap taken its beats after the last one taken, a new run's first
// tap the running grid's nearest beat; bars start at a run's first tap while
// stopped and carry on while running. -1: the tap published nothing.
struct TNumberCase {
    const char* Name;
    std::vector<int64_t> TapsMs;
    bool Running;
    std::vector<int64_t> Numbers; // for each tap
    int64_t BarStart;             // of the last publication
};

class RigNumberingTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(RigNumberingTest, numbersEachBeatInOneCount)
{
    const TNumberCase& c = GetParam();
    ASSERT_EQ(c.TapsMs.size(), c.Numbers.size());
    TRigTempo rig;
    TBeatGridState grid;
    for (size_t i = 0; i < c.TapsMs.size(); ++i) {
        const bool published = rig.Tap(kOrigin + c.TapsMs[i] * kMs, grid, c.Running);
        EXPECT_EQ(published ? rig.BeatNumber() : -1, c.Numbers[i]) << "tap " << i;
        if (published)
            grid = {rig.Bpm(), rig.BeatNanos(), grid.Version + 1, rig.BeatNumber(), rig.BarStart(grid, c.Running)};
    }
    EXPECT_EQ(grid.BarStart, c.BarStart);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RigNumberingTest,
    ::testing::Values(
        TNumberCase{"aRunCountsFromZero", {0, 500, 1000, 1500}, false, {-1, 1, 2, 3}, 0},
        TNumberCase{"aSkippedBeatCountsTwo", {0, 500, 1000, 2000, 2500}, false, {-1, 1, 2, 4, 5}, 0},
        TNumberCase{"aStrayIsNoBeat", {0, 500, 1000, 1250, 1500}, false, {-1, 1, 2, -1, 3}, 0},
        // After a pause the first tap takes the nearest beat of the grid (7 at
        // 3400 ms, 6.8 beats on), the next one more.
        TNumberCase{"aRunAfterAPauseJoinsTheCount", {0, 500, 1000, 3400, 3900}, false, {-1, 1, 2, -1, 8}, 7},
        TNumberCase{"whileRunningTheBarsCarryOn", {0, 500, 1000, 3400, 3900}, true, {-1, 1, 2, -1, 8}, 0},
        // 120 then 150: the new run starts at the last tap before the two
        // shorter intervals (beat 4), and each of its notes is one beat on.
        TNumberCase{"aChangeOfTempoCountsOn", {0, 500, 1000, 1500, 2000, 2400, 2800, 3200}, false,
                    {-1, 1, 2, 3, 4, 5, 6, 7}, 4},
        // 150 then 100 while running: the note 1.5 old beats on is a stray
        // when it comes, then beat 4 of the new run that starts at beat 3; the
        // count is a beat ahead of it and has to bend back, so that a started
        // receiver keeps the band's bars.
        TNumberCase{"aChangeTo100WhileRunning", {0, 400, 800, 1200, 1800, 2400, 3000}, true,
                    {-1, 1, 2, 3, -1, 5, 6}, 0},
        // Stopped, the tap that first publishes takes the count's nearest beat
        // (6 at 2400), and its run's first tap starts the bars.
        TNumberCase{"aChangeTo100WhileStopped", {0, 400, 800, 1200, 1800, 2400, 3000}, false,
                    {-1, 1, 2, 3, -1, 6, 7}, 4},
        // A slower tempo after a pause while stopped: the run publishing at
        // 4900 takes the nearest beat there (4 + 2.9 s / 0.5 s = 9.8: 10);
        // running, its first tap at 4000 takes it (8), the next one more.
        TNumberCase{"aNewTempoAfterAPauseWhileStopped", {0, 500, 1000, 1500, 2000, 4000, 4900}, false,
                    {-1, 1, 2, 3, 4, -1, 10}, 9},
        TNumberCase{"aNewTempoAfterAPauseWhileRunning", {0, 500, 1000, 1500, 2000, 4000, 4900}, true,
                    {-1, 1, 2, 3, 4, -1, 9}, 0},
        // The beat moved a third late: the first late tap is a stray, the
        // second takes the run on from it at its nearest beat.
        TNumberCase{"aMovedBeat", {0, 500, 1000, 1667, 2167, 2667}, false, {-1, 1, 2, -1, 4, 5}, 3}),
    [](const auto& param) { return std::string(param.param.Name); });

// Notes a whole number of frames apart at 48 kHz, timed as frames are
// (nanoseconds rounded from the frame count since the first note).
struct TFrameCase {
    int64_t Frames;
    double Bpm;
};

class RigTempoFramesTest : public ::testing::TestWithParam<TFrameCase> {};

TEST_P(RigTempoFramesTest, notesAtExactFramesPublishTheirTempoExactly)
{
    constexpr double kRate = 48000;
    TRigTempo rig;
    for (int64_t i = 0; i < 12; ++i) {
        const int64_t nanos = kOrigin + std::llround(static_cast<double>(i * GetParam().Frames) * 1e9 / kRate);
        rig.Tap(nanos);
        if (i == 0)
            continue;
        ASSERT_DOUBLE_EQ(rig.Bpm(), GetParam().Bpm) << "after " << i + 1 << " notes";
        ASSERT_EQ(rig.BeatNanos(), nanos);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RigTempoFramesTest,
                         ::testing::Values(TFrameCase{22500, 128}, TFrameCase{28800, 100},
                                           TFrameCase{21600, 400.0 / 3}, TFrameCase{19200, 150}));

TEST(RigTempoFramesExactTest, twentyTwoThousandFiveHundredFramesAre128BpmToTheLastBit)
{
    TRigTempo rig;
    for (int64_t i = 0; i < 20; ++i)
        rig.Tap(kOrigin + i * 468'750'000);
    EXPECT_EQ(rig.Bpm(), 128.0);
}

// Taps by hand at 120 BPM, each up to 15 ms early or late.
std::vector<int64_t> JitteredTaps(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> jitter(-15 * kMs, 15 * kMs);
    std::vector<int64_t> taps;
    for (int i = 0; i < count; ++i)
        taps.push_back(kOrigin + i * 500 * kMs + jitter(random));
    return taps;
}

TEST(RigTempoJitterTest, handJitterAt120IsWithinHalfABpmAfterEightTaps)
{
    double squares = 0;
    constexpr unsigned kRuns = 200;
    for (unsigned seed = 1; seed <= kRuns; ++seed) {
        TRigTempo rig;
        int published = 0;
        for (const int64_t tap : JitteredTaps(seed, 8))
            published += rig.Tap(tap) ? 1 : 0;
        ASSERT_EQ(published, 7) << "seed " << seed << ": every tap from the second is taken";
        squares += (rig.Bpm() - 120) * (rig.Bpm() - 120);
    }
    EXPECT_LT(std::sqrt(squares / kRuns), 0.5) << "root mean square error after eight taps";
}

TEST(RigTempoJitterTest, handJitterNeverStartsANewRun)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        TRigTempo rig;
        for (const int64_t tap : JitteredTaps(seed, 40))
            rig.Tap(tap);
        ASSERT_EQ(rig.RunTaps(), 40u) << "seed " << seed;
        ASSERT_NEAR(rig.Bpm(), 120, 1.5) << "seed " << seed;
    }
}

} // namespace
} // namespace pulsino
