// The rig without a window: taps reach the grid or a session that takes them,
// the transport goes through a session's commit, and the outputs' states make
// the caption's parts and the status lines.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <utility>
#include <filesystem>
#include <vector>

#include "TClickRig.h"
#include "TMidiRig.h"
#include "TRig.h"

namespace pulsino {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// Four taps half a second apart from `start`.
void TapAt120(TRig& rig, int64_t start)
{
    for (int i = 0; i < 4; ++i)
        rig.Tap(start + i * kSecond / 2);
}

TEST(RigTest, tapsPublishTheirTempoOnTheGridAndSayItOnce)
{
    TRig rig;
    std::vector<double> measured;
    QObject::connect(&rig, &TRig::TempoMeasured, [&](double bpm, qint64) { measured.push_back(bpm); });
    TapAt120(rig, 10 * kSecond);
    const TBeatGridState grid = rig.Grid().Read();
    ASSERT_TRUE(grid.HasTempo());
    EXPECT_DOUBLE_EQ(grid.Bpm, 120);
    EXPECT_EQ(grid.BeatNanos, 10 * kSecond + 3 * kSecond / 2);
    ASSERT_FALSE(measured.empty());
    EXPECT_DOUBLE_EQ(measured.back(), 120);
}

TEST(RigTest, aSessionThatTakesTheTempoLeavesTheGridToIt)
{
    TRig rig;
    std::vector<int> beatsInBar;
    rig.SetTempoCommit([&](double, int64_t, int beatInBar) {
        beatsInBar.push_back(beatInBar);
        return true;
    });
    TapAt120(rig, 10 * kSecond);
    EXPECT_FALSE(rig.Grid().Read().HasTempo()) << "the session publishes, not the rig";
    ASSERT_FALSE(beatsInBar.empty());

    // A session that declines: the rig publishes itself.
    rig.SetTempoCommit([](double, int64_t, int) { return false; });
    rig.NewRun();
    TapAt120(rig, 20 * kSecond);
    EXPECT_TRUE(rig.Grid().Read().HasTempo());
}

// A clock coming in: beats of 120 BPM (a beat every half second) from `from`,
// numbered on from `first`, each off its place by `wobble` ns in turn.
void ClockBeats(TRig& rig, int64_t from, int64_t first, int count, int64_t wobble = 0, double bpm = 120)
{
    const auto beat = static_cast<int64_t>(60e9 / bpm);
    for (int i = 0; i < count; ++i)
        rig.ClockBeat(bpm, from + i * beat + (i % 2 ? wobble : -wobble), first + i, i == 0, 0.001, 30'000);
}

TEST(RigTest, aClockComingInLeadsAndJoinsTheCountWithItsBars)
{
    TRig rig;
    TapAt120(rig, 10 * kSecond); // the taps' grid: beat 3 at 11.5 s
    const int64_t tapped = rig.Grid().Read().Beat;
    // The sender's beat 6 (its bar's third) five eighths of a beat after the taps' last.
    ClockBeats(rig, 12 * kSecond + kSecond / 8, 6, 4);
    ASSERT_TRUE(rig.ClockLeads());
    const TBeatGridState grid = rig.Grid().Read();
    EXPECT_DOUBLE_EQ(grid.Bpm, 120);
    EXPECT_EQ(grid.BeatNanos, 12 * kSecond + kSecond / 8) << "a steady clock keeps its first beat";
    EXPECT_EQ(grid.NanosAt(3), 12 * kSecond + kSecond / 8 + 3 * kSecond / 2) << "and lies on its later ones";
    EXPECT_EQ(grid.Beat, tapped + 1) << "its first beat took the nearest of the count";
    EXPECT_EQ(grid.InBar(grid.Beat), 2) << "the sender's bars";
}

TEST(RigTest, aSteadyClockMovesTheGridOnlyBeyondItsNoise)
{
    TRig rig;
    std::vector<double> measured;
    QObject::connect(&rig, &TRig::TempoMeasured, [&](double bpm, qint64) { measured.push_back(bpm); });
    // A tenth of a millisecond either way: noise, one publish for the lock.
    ClockBeats(rig, 10 * kSecond, 0, 16, 100'000);
    EXPECT_EQ(measured.size(), 1u);
    // A millisecond late from now on: moved.
    rig.ClockBeat(120, 10 * kSecond + 16 * kSecond / 2 + 1'000'000, 16, false, 0.001, 30'000);
    EXPECT_EQ(measured.size(), 2u);
    // A tempo off by more than three times its error: moved.
    rig.ClockBeat(120.01, 10 * kSecond + 17 * kSecond / 2 + 1'000'000, 17, false, 0.001, 30'000);
    EXPECT_EQ(measured.size(), 3u);
    EXPECT_DOUBLE_EQ(rig.Grid().Read().Bpm, 120.01);
}

TEST(RigTest, whileAClockLeadsTapsAndHandsWaitAndAfterItTheyLeadFromItsTempo)
{
    TRig rig;
    ClockBeats(rig, 10 * kSecond, 0, 4, 0, 100);
    const TBeatGridState led = rig.Grid().Read();
    TapAt120(rig, 20 * kSecond);
    EXPECT_FALSE(rig.DoubleTempo(22 * kSecond));
    EXPECT_FALSE(rig.SetTempo(94, 22 * kSecond));
    EXPECT_EQ(rig.Grid().Read().Version, led.Version) << "nothing moved the clock's grid";

    rig.ClockLost();
    EXPECT_FALSE(rig.ClockLeads());
    EXPECT_DOUBLE_EQ(rig.Bpm(), 100) << "the taps go on from the clock's tempo";
    EXPECT_TRUE(rig.NudgeTempo(1, 30 * kSecond));
    EXPECT_DOUBLE_EQ(rig.Grid().Read().Bpm, 101);
    rig.NewRun();
    TapAt120(rig, 40 * kSecond);
    EXPECT_DOUBLE_EQ(rig.Grid().Read().Bpm, 120);
}

TEST(RigTest, aClocksBeatsAndTransportGoThroughASession)
{
    TRig rig;
    std::vector<int> beatsInBar;
    rig.SetTempoCommit([&](double, int64_t, int beatInBar) {
        beatsInBar.push_back(beatInBar);
        return true;
    });
    bool asked = false;
    rig.SetTransportCommit([&](bool run, int64_t) { return asked = run; });
    ClockBeats(rig, 10 * kSecond, 4, 1); // the sender's beat 4: a bar's first
    ASSERT_EQ(beatsInBar.size(), 1u);
    EXPECT_EQ(beatsInBar[0], 0);
    rig.ClockTransport(true, 10 * kSecond);
    EXPECT_TRUE(asked) << "the session starts on the sender's bar";
}

TEST(RigTest, theTransportGoesThroughASessionThatTakesIt)
{
    TRig rig;
    std::vector<bool> changes;
    QObject::connect(&rig, &TRig::TransportChanged, [&](bool run, qint64) { changes.push_back(run); });
    rig.ToggleTransport(kSecond);
    rig.ToggleTransport(2 * kSecond);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    bool asked = false;
    rig.SetTransportCommit([&](bool run, int64_t) { return asked = run; });
    rig.ToggleTransport(3 * kSecond);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(rig.Running()) << "the session says when";
    rig.SetTransport(true, 4 * kSecond); // it does
    EXPECT_TRUE(rig.Running());
}

TEST(RigTest, outputsStatesMakeTheCaptionsPartsAndTheStatusLines)
{
    TRig rig;
    int captions = 0;
    QObject::connect(&rig, &TRig::CaptionChanged, [&] { ++captions; });
    EXPECT_FALSE(rig.AnyOutputOn());
    rig.SetOutputOn(QStringLiteral("Click"), true);
    rig.SetOutputOn(QStringLiteral("Click"), true);
    EXPECT_TRUE(rig.AnyOutputOn());
    rig.SetOutputOn(QStringLiteral("Click"), false);
    EXPECT_FALSE(rig.AnyOutputOn());
    EXPECT_GE(captions, 3);

    // Two functions waiting for the same server show it once, in the order first told.
    rig.SetOutputWaiting(QStringLiteral("MIDI Tap In"), QStringLiteral("waiting for JACK"));
    rig.SetOutputWaiting(QStringLiteral("Click"), QStringLiteral("Click: no sound server"));
    rig.SetOutputWaiting(QStringLiteral("MIDI Clock Out"), QStringLiteral("waiting for JACK"));
    EXPECT_EQ(rig.Waits(), (QStringList{QStringLiteral("waiting for JACK"), QStringLiteral("Click: no sound server")}));
    rig.SetOutputWaiting(QStringLiteral("MIDI Tap In"), {});
    rig.SetOutputWaiting(QStringLiteral("MIDI Clock Out"), {});
    EXPECT_EQ(rig.Waits(), QStringList{QStringLiteral("Click: no sound server")});

    rig.SetLinkPeers(2);
    EXPECT_EQ(rig.LinkPeers(), 2);
    EXPECT_TRUE(rig.AnyOutputOn()) << "Link on is an output on";
    rig.SetLinkPeers(-1);
    EXPECT_FALSE(rig.AnyOutputOn());

    int statuses = 0;
    QObject::connect(&rig, &TRig::StatusChanged, [&] { ++statuses; });
    rig.SetStatus(QStringLiteral("Link"), QStringLiteral("Link: joining"));
    rig.SetStatus(QStringLiteral("Click"), QStringLiteral("Click: on"));
    rig.SetStatus(QStringLiteral("Link"), QStringLiteral("Link: 1 peer"));
    rig.SetStatus(QStringLiteral("Link"), QStringLiteral("Link: 1 peer")); // the same: nothing to tell
    ASSERT_EQ(rig.StatusLines().size(), 2u);
    EXPECT_EQ(rig.StatusLines()[0].second, QStringLiteral("Link: 1 peer")) << "kept in its first place";
    rig.SetStatus(QStringLiteral("Link"), {});
    EXPECT_EQ(rig.StatusLines().size(), 1u);
    EXPECT_EQ(statuses, 4);
}

TEST(RigTest, theStoredTempoAndBarResumeAndTheGridsTempoIsSaved)
{
    TRig rig;
    TSyncSettings stored;
    stored.Tempo = 97.5;
    stored.Bar = 3;
    rig.Restore(stored);
    EXPECT_DOUBLE_EQ(rig.Grid().Read().Bpm, 97.5);
    EXPECT_EQ(rig.Grid().Read().Bar, 3);
    TapAt120(rig, 10 * kSecond);
    EXPECT_DOUBLE_EQ(rig.ForSaving().Tempo, 120);
}

// Hands on the tempo: each move takes over at the grid's next beat, in the
// same count, so that a receiver counting the clock keeps its beats.
TEST(RigTest, movesTakeOverAtTheNextBeatInTheSameCount)
{
    TRig rig;
    TapAt120(rig, 10 * kSecond); // beats every 0.5 s, the last at 11.5 s
    const TBeatGridState before = rig.Grid().Read();
    struct TCase {
        const char* Name;
        std::function<bool(TRig&, int64_t)> Move;
        double Bpm;
    } cases[] = {
        {"double", [](TRig& r, int64_t at) { return r.DoubleTempo(at); }, 240},
        {"halve", [](TRig& r, int64_t at) { return r.HalveTempo(at); }, 60},
        {"set 94", [](TRig& r, int64_t at) { return r.SetTempo(94, at); }, 94},
        {"nudge up 1", [](TRig& r, int64_t at) { return r.NudgeTempo(1, at); }, 121},
    };
    for (const TCase& c : cases) {
        TRig moved;
        TapAt120(moved, 10 * kSecond);
        // A moment between the beats at 12.0 and 12.5 s.
        ASSERT_TRUE(c.Move(moved, 12 * kSecond + 200'000'000)) << c.Name;
        const TBeatGridState after = moved.Grid().Read();
        EXPECT_DOUBLE_EQ(after.Bpm, c.Bpm) << c.Name;
        EXPECT_EQ(after.BeatNanos, 12 * kSecond + kSecond / 2) << c.Name << ": the old grid's next beat";
        EXPECT_EQ(after.Beat, before.Beat + 2) << c.Name << ": the same count";
        EXPECT_EQ(after.BarStart, before.BarStart) << c.Name;
        EXPECT_DOUBLE_EQ(moved.Bpm(), c.Bpm) << c.Name << ": the rig's tempo too";
    }
    // Doubled, every second beat is an old one.
    TRig doubled;
    TapAt120(doubled, 10 * kSecond);
    doubled.DoubleTempo(12 * kSecond);
    const TBeatGridState d = doubled.Grid().Read();
    for (int k = 0; k < 8; k += 2)
        EXPECT_NEAR(d.BeatAt(before.BeatNanos + static_cast<int64_t>(k) * kSecond / 2) - d.BeatAt(before.BeatNanos),
                    2.0 * k, 1e-9);
}

TEST(RigTest, nudgesAddUpExactlyAndOutOfRangeMovesNothing)
{
    TRig rig;
    EXPECT_FALSE(rig.DoubleTempo(kSecond)) << "no tempo yet";
    EXPECT_FALSE(rig.NudgeTempo(0.1, kSecond));
    TapAt120(rig, 10 * kSecond);
    for (int i = 0; i < 10; ++i)
        rig.NudgeTempo(0.1, 12 * kSecond + i * kSecond);
    EXPECT_EQ(rig.Grid().Read().Bpm, 121.0);
    for (int i = 0; i < 10; ++i)
        rig.NudgeTempo(-0.1, 30 * kSecond + i * kSecond);
    EXPECT_EQ(rig.Grid().Read().Bpm, 120.0);
    EXPECT_FALSE(rig.SetTempo(1000, 50 * kSecond));
    EXPECT_FALSE(rig.SetTempo(19.99, 50 * kSecond));
    EXPECT_EQ(rig.Grid().Read().Bpm, 120.0);
    rig.SetTempo(999, 50 * kSecond);
    EXPECT_FALSE(rig.DoubleTempo(60 * kSecond));
    EXPECT_EQ(rig.Grid().Read().Bpm, 999.0);

    // A typed tempo with none yet starts now, as the count's first beat.
    TRig fresh;
    ASSERT_TRUE(fresh.SetTempo(94, 5 * kSecond));
    EXPECT_EQ(fresh.Grid().Read().BeatNanos, 5 * kSecond);
    EXPECT_DOUBLE_EQ(fresh.Grid().Read().Bpm, 94);
}

TEST(RigTest, aSessionTakesAMovedTempoWithItsPlaceInTheBar)
{
    TRig rig;
    TapAt120(rig, 10 * kSecond);
    std::vector<std::pair<double, int>> committed;
    rig.SetTempoCommit([&](double bpm, int64_t, int beatInBar) {
        committed.emplace_back(bpm, beatInBar);
        return true;
    });
    rig.DoubleTempo(12 * kSecond + 200'000'000);
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_DOUBLE_EQ(committed[0].first, 240);
    EXPECT_DOUBLE_EQ(rig.Grid().Read().Bpm, 120) << "the session publishes, not the rig";
    const TBeatGridState grid = rig.Grid().Read();
    EXPECT_EQ(committed[0].second, BeatInBar(grid.Beat + 2 - grid.BarStart, grid.Bar));
}

// The outputs' lives with no server anywhere: a JACK server by a name nobody
// runs, no PipeWire or sound server in a runtime folder of the test's own.
class RigWithoutServers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "rig_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        const std::filesystem::path runtime = std::filesystem::temp_directory_path() / "pulsino-rig-test-runtime";
        std::filesystem::create_directories(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-rig-test-no-such-server", 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-rig-test/native", 1);
    }
};

TEST_F(RigWithoutServers, storedMidiFunctionsWaitAndAHandStartIsRefusedWithItsReason)
{
    TRig rig;
    rig.Sync().MidiClock = true;
    rig.Midi().Restore();
    EXPECT_TRUE(rig.Midi().Waiting(TMidiFunction::mfClockOut));
    EXPECT_EQ(rig.Waits(), QStringList{QStringLiteral("waiting for JACK")});
    ASSERT_EQ(rig.StatusLines().size(), 1u);
    EXPECT_EQ(rig.StatusLines()[0].second, QStringLiteral("MIDI Clock Out: waiting for JACK"));
    EXPECT_EQ(rig.Midi().Jack(), nullptr) << "no libjack is loaded while no server runs";

    // The user turns Tap In on: refused, with the reason, and not kept.
    EXPECT_EQ(rig.Midi().SetEnabled(TMidiFunction::mfTapIn, true, true), "no JACK or PipeWire server");
    EXPECT_FALSE(rig.Sync().MidiTap);
    EXPECT_TRUE(rig.Midi().Waiting(TMidiFunction::mfClockOut)) << "the other one goes on waiting";

    // Off: nothing waits any more.
    rig.Midi().SetEnabled(TMidiFunction::mfClockOut, false, true);
    EXPECT_FALSE(rig.Sync().MidiClock);
    EXPECT_TRUE(rig.Waits().isEmpty());
}

TEST_F(RigWithoutServers, theStoredAudioTapWaitsAndItsSensitivityIsKeptMeanwhile)
{
    TRig rig;
    rig.Sync().AudioTap = true;
    rig.Sync().AudioFrom = "system:capture_1";
    rig.Midi().Restore();
    EXPECT_TRUE(rig.Midi().Waiting(TMidiFunction::mfAudioTapIn));
    EXPECT_EQ(rig.Waits(), QStringList{QStringLiteral("waiting for JACK")});
    ASSERT_EQ(rig.StatusLines().size(), 1u);
    EXPECT_EQ(rig.StatusLines()[0].second, QStringLiteral("Audio Tap In: waiting for JACK"));

    // Chosen while it waits, kept for the client to come; beyond the range, its end.
    rig.Midi().SetSensitivity(-36);
    EXPECT_EQ(rig.Sync().AudioLevel, -36);
    rig.Midi().SetSensitivity(-90);
    EXPECT_EQ(rig.Midi().Sensitivity(), kMinAudioLevel);
    EXPECT_TRUE(rig.Midi().Waiting(TMidiFunction::mfAudioTapIn));

    rig.Midi().SetEnabled(TMidiFunction::mfAudioTapIn, false, true);
    EXPECT_FALSE(rig.Sync().AudioTap);
    EXPECT_EQ(rig.Sync().AudioFrom, "system:capture_1") << "its port is kept for the next turn-on";
    EXPECT_TRUE(rig.Waits().isEmpty());
}

TEST_F(RigWithoutServers, theStoredClickWaitsAndAHandStartIsRefused)
{
    TRig rig;
    rig.Sync().Click = true;
    rig.Click().Restore();
    EXPECT_TRUE(rig.Click().Waiting());
    EXPECT_EQ(rig.Waits(), QStringList{QStringLiteral("Click: no sound server")});
    EXPECT_FALSE(rig.AnyOutputOn());

    rig.Click().Toggle(); // off by hand
    EXPECT_FALSE(rig.Click().Wanted());
    EXPECT_FALSE(rig.Sync().Click);
    EXPECT_TRUE(rig.Waits().isEmpty());

    EXPECT_FALSE(rig.Click().Toggle().empty()) << "a hand turn-on without a server says why";
    EXPECT_FALSE(rig.Sync().Click);
    EXPECT_FALSE(rig.Click().Wanted());
}

} // namespace
} // namespace pulsino
