// An incoming clock as a receiver reads it: its count (Start, Song Position,
// Continue, none), the lock after a steady beat, the tempo and beat fitted
// through jittered ticks, a change of tempo, a stop of the ticks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "MidiClockIn.h"

namespace pulsino {
namespace {

using TKind = TClockInEvent::TKind;

constexpr double kRate = 48000;

double FramesPerTick(double bpm) { return kRate * 60 / (bpm * 24); }
double Bpm(double framesPerTick) { return kRate * 60 / (framesPerTick * 24); }

class MidiClockInTest : public ::testing::Test {
protected:
    // Ticks `count` ticks at `bpm` from `from` (ideal positions, rounded,
    // plus uniform jitter of up to `jitter` frames either way); answers the
    // ideal frame after the last.
    double Ticks(int count, double bpm, double from, double jitter = 0)
    {
        std::uniform_real_distribution<double> spread(-jitter, jitter);
        const double step = FramesPerTick(bpm);
        for (int i = 0; i < count; ++i) {
            const double ideal = from + i * step;
            Ideal.push_back(ideal);
            const auto frame = static_cast<int64_t>(std::llround(ideal + (jitter > 0 ? spread(Random) : 0)));
            Clock.Tick(frame);
            Clock.Idle(frame + 1);
            Collect();
        }
        return from + count * step;
    }

    void Collect()
    {
        TClockInEvent event;
        while (Clock.Next(event))
            Events.push_back(event);
    }

    std::vector<TClockInEvent> Of(TKind kind) const
    {
        std::vector<TClockInEvent> found;
        for (const auto& event : Events)
            if (event.Kind == kind)
                found.push_back(event);
        return found;
    }

    TMidiClockIn Clock{kRate};
    std::vector<TClockInEvent> Events;
    std::vector<double> Ideal;
    std::mt19937 Random{1234};
};

TEST_F(MidiClockInTest, locksAfterASteadyBeatAndNumbersBeatsFromStart)
{
    Clock.Start();
    Ticks(24, 120, 0);
    EXPECT_FALSE(Clock.Locked()) << "24 ticks are 23 intervals, less than a beat";
    EXPECT_TRUE(Of(TKind::ckBeat).empty());
    Ticks(3 * 24 + 1, 120, 24000);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_EQ(beats.size(), 4u);
    for (size_t i = 0; i < beats.size(); ++i) {
        EXPECT_EQ(beats[i].Beat, static_cast<int64_t>(i + 1));
        EXPECT_NEAR(beats[i].Frame, 24000.0 * static_cast<double>(i + 1), 1e-6);
        EXPECT_NEAR(beats[i].FramesPerTick, 1000, 1e-9);
        EXPECT_EQ(beats[i].Renumbered, i == 0);
    }
    const auto starts = Of(TKind::ckStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Tick, 0);
    EXPECT_EQ(starts[0].Frame, 0);
}

// Where the count begins, and the first beat it numbers.
struct TCountCase {
    const char* Name;
    std::vector<uint8_t> Before; // messages before the first tick, each byte its own unless SPP
    int64_t FirstTick;           // the first tick's number
    bool Starts;                 // a Start or Continue event comes with it
};

class MidiClockInCount : public MidiClockInTest, public ::testing::WithParamInterface<TCountCase> {};

TEST_P(MidiClockInCount, numbersTheTicksAsAReceiverWould)
{
    const TCountCase& c = GetParam();
    Clock.Feed(c.Before.data(), c.Before.size(), 0);
    Ticks(4 * 24, 120, 100);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_FALSE(beats.empty());
    // The first tick is numbered FirstTick: a beat's first tick lies a whole
    // number of beats' ticks from it.
    for (const auto& beat : beats) {
        const double ticksFromFirst = (beat.Frame - 100) / 1000;
        EXPECT_NEAR(static_cast<double>(beat.Beat * 24 - c.FirstTick), ticksFromFirst, 1e-6) << c.Name;
    }
    EXPECT_EQ(Of(TKind::ckStart).size(), c.Starts ? 1u : 0u) << c.Name;
    if (c.Starts) {
        EXPECT_EQ(Of(TKind::ckStart)[0].Tick, c.FirstTick);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, MidiClockInCount,
    ::testing::Values(TCountCase{"no start: the first tick heard", {}, 0, false},
                      TCountCase{"start", {0xFA}, 0, true},
                      // Song Position 10 sixteenths: tick 60, half way through beat 2.
                      TCountCase{"song position then continue", {0xF2, 10, 0, 0xFB}, 60, true},
                      // 130 sixteenths: the position's high seven bits count.
                      TCountCase{"song position past 127", {0xF2, 2, 1, 0xFB}, 130 * 6, true},
                      TCountCase{"continue with no position", {0xFB}, 0, true}),
    [](const ::testing::TestParamInfo<TCountCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(MidiClockInTest, continueGoesOnFromWhereItStoppedWhileTicksRanOn)
{
    const uint8_t start = 0xFA, stop = 0xFC, resume = 0xFB;
    Clock.Feed(&start, 1, 0);
    double at = Ticks(30, 120, 0); // stops after tick 29: 30 is next
    Clock.Feed(&stop, 1, static_cast<int64_t>(at));
    at = Ticks(50, 120, at); // a stopped sender's clock runs on
    Events.clear();
    Clock.Feed(&resume, 1, static_cast<int64_t>(at));
    Ticks(3 * 24, 120, at);
    const auto starts = Of(TKind::ckStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Tick, 30);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_FALSE(beats.empty());
    EXPECT_TRUE(beats[0].Renumbered);
    EXPECT_EQ(beats[0].Beat, 2); // tick 48, 18 ticks after the first
    EXPECT_NEAR(beats[0].Frame, at + 18000, 1e-6);
}

TEST_F(MidiClockInTest, stopIsToldAtItsFrame)
{
    Ticks(30, 120, 0);
    const uint8_t stop = 0xFC;
    Clock.Feed(&stop, 1, 29500);
    Collect();
    ASSERT_EQ(Of(TKind::ckStop).size(), 1u);
    EXPECT_EQ(Of(TKind::ckStop)[0].Frame, 29500);
}

// Jitter as x42's jack_midi_clock makes it at 5 % (some 14 frames' spread):
// the fit is within its noise after four beats and closer the longer it runs,
// and its beats lie on the ideal ones.
TEST_F(MidiClockInTest, fitsTheTempoAndBeatThroughJitter)
{
    Clock.Start();
    Ticks(40 * 24 + 1, 123.45, 0, 24);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_EQ(beats.size(), 40u);
    EXPECT_NEAR(Bpm(beats[3].FramesPerTick), 123.45, 0.03) << "four beats";
    for (size_t i = 15; i < beats.size(); ++i) {
        EXPECT_NEAR(Bpm(beats[i].FramesPerTick), 123.45, 0.005) << "beat " << beats[i].Beat;
        EXPECT_NEAR(beats[i].Frame, Ideal[static_cast<size_t>(beats[i].Beat * 24)], 12) << "beat " << beats[i].Beat;
        EXPECT_GT(beats[i].FrameError, 0);
        EXPECT_LT(beats[i].FrameError, 6);
    }
}

// A new tempo breaks the line: the fit follows it within a beat or two
// rather than averaging the two.
TEST_F(MidiClockInTest, followsAChangeOfTempo)
{
    struct TCase {
        double From, To, Jitter;
    };
    for (const TCase c : {TCase{120, 150, 0}, TCase{150, 100, 0}, TCase{123.45, 126, 24}, TCase{128, 127, 0},
                          TCase{120, 60, 0}, TCase{90, 30, 0}}) {
        Clock.Reset();
        Events.clear();
        Ideal.clear();
        Clock.Start();
        const double at = Ticks(8 * 24, c.From, 0, c.Jitter);
        Events.clear();
        Ticks(8 * 24 + 1, c.To, at, c.Jitter);
        const auto beats = Of(TKind::ckBeat);
        ASSERT_GE(beats.size(), 8u);
        for (size_t i = 3; i < beats.size(); ++i)
            EXPECT_NEAR(Bpm(beats[i].FramesPerTick), c.To, c.Jitter > 0 ? 0.1 : 0.001)
                << c.From << " -> " << c.To << ", beat " << i << " after the change";
        EXPECT_TRUE(Clock.Locked());
    }
}

// A sender whose late cycle dropped ticks: the count takes them in, and its
// beats stay on the sender's beats.
TEST_F(MidiClockInTest, countsTicksLostOnTheWay)
{
    for (const int lost : {1, 2, 5, 23}) {
        Clock.Reset();
        Events.clear();
        Clock.Start();
        for (int tick = 0; tick < 8 * 24 + 1; ++tick) {
            if (tick >= 3 * 24 + 5 && tick < 3 * 24 + 5 + lost)
                continue;
            Clock.Tick(tick * 1000);
            Clock.Idle(tick * 1000 + 1);
            Collect();
        }
        const auto beats = Of(TKind::ckBeat);
        ASSERT_GE(beats.size(), 6u) << lost;
        for (const auto& beat : beats) {
            EXPECT_NEAR(beat.Frame, static_cast<double>(beat.Beat) * 24000, 1e-6) << lost << " lost, beat " << beat.Beat;
            EXPECT_NEAR(beat.FramesPerTick, 1000, 1e-9);
        }
        EXPECT_EQ(beats.back().Beat, 8) << lost;
    }
}

TEST_F(MidiClockInTest, isLostAfterTwoQuietBeatsOnly)
{
    Clock.Start();
    const double at = Ticks(3 * 24, 120, 0);
    const auto last = static_cast<int64_t>(at - 1000);
    Clock.Idle(last + 47000);
    Collect();
    EXPECT_TRUE(Of(TKind::ckLost).empty());
    EXPECT_TRUE(Clock.Locked());
    Clock.Idle(last + 48001);
    Collect();
    ASSERT_EQ(Of(TKind::ckLost).size(), 1u);
    EXPECT_EQ(Of(TKind::ckLost)[0].Frame, static_cast<double>(last));
    EXPECT_FALSE(Clock.Locked());
    // Ticks again: the count starts anew from the first, and locks after a beat.
    Events.clear();
    Ticks(2 * 24 + 1, 100, static_cast<double>(last) + 200000);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_FALSE(beats.empty());
    EXPECT_TRUE(beats[0].Renumbered);
    EXPECT_EQ(beats[0].Beat, 1);
}

TEST_F(MidiClockInTest, neverLocksOnTicksThatAreNoClock)
{
    std::uniform_real_distribution<double> interval(200, 1800);
    double frame = 0;
    for (int i = 0; i < 500; ++i) {
        frame += interval(Random);
        Clock.Tick(static_cast<int64_t>(frame));
    }
    Collect();
    EXPECT_FALSE(Clock.Locked());
    EXPECT_TRUE(Of(TKind::ckBeat).empty());
}

TEST_F(MidiClockInTest, aGapStartsANewLineAndTheCountGoesOn)
{
    Clock.Start();
    double at = Ticks(3 * 24 + 10, 120, 0); // ticks 0..81
    // 40 ms without ticks (ticks lost on the way), less than two beats.
    at += 40000;
    Events.clear();
    Ticks(3 * 24, 120, at);
    const auto beats = Of(TKind::ckBeat);
    ASSERT_FALSE(beats.empty());
    // Relocked a beat after the gap; numbered on from 82, the first tick after it.
    EXPECT_EQ(beats[0].Beat, (82 + 24 + 23) / 24);
    EXPECT_NEAR(beats[0].FramesPerTick, 1000, 1e-9);
}

} // namespace
} // namespace pulsino
