// Pulsino as a bridge from a Link session to MIDI clock: the real window joins
// a session that a peer of the test's own holds, inside the network namespace
// that in_netns.sh made, and its clock goes through a JACK dummy server of the
// test's own to a recording client. The clock must take the session's tempo and
// beat on joining, follow a tempo the peer sets, and come back onto the
// session's beat after the server stalled. Waits are generous; the ticks are
// judged by their frames, never by how fast they came, and strictly only where
// the server ran on time (TickJudge.h).

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BeatGrid.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "TickJudge.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TLinkMenu.h"
#include "TMidiMenu.h"
#include "TestPeer.h"

namespace pulsino {
namespace {

using test::MessageCollector;
using test::TJackPeer;
using test::TJackServer;
using test::Near;
using test::TTestPeer;
using test::FrameSpan;
using test::JudgeTicks;
using test::NearDisturbance;

constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr double kSampleRate = 48000;
constexpr int32_t kPeriod = 256;
constexpr int kWaitMs = 30000;
// Ticks judged at each tempo: four beats, the server on time.
constexpr size_t kTicks = 96;
// How far the ticks may lie from the session's subdivision of the beat: the
// recorder times them by its cycles' wake-ups, never early, and takes the
// earliest of each beat's; Pulsino places frames in time the same way.
constexpr double kPhaseToleranceMs = 1.0;

double FramesPerTick(double bpm) { return kSampleRate * 60 / bpm / 24; }

// Runs the window's events until `done` holds; false after `ms` without.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return test::WaitFor(done, ms); }

int32_t Span(uint32_t from, uint32_t to) { return FrameSpan(from, to); }

// After the server was late: the backlog of late ticks, the moment the window
// sees the time moved (0.1 s), and four beats at `framesPerTick`.
// A new grid bends the clock's count onto it within four beats: the ticks
// from this many frames on lie on it.
uint32_t CatchUpFrames(double framesPerTick)
{
    return static_cast<uint32_t>(std::ceil(4 * 24 * framesPerTick)) + 2 * kPeriod;
}

int32_t RecoveryFrames(double framesPerTick)
{
    return static_cast<int32_t>(4 * 24 * framesPerTick + kSampleRate / 10 + 2 * kPeriod);
}

class LinkMidiClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        Recorder = std::make_unique<TJackPeer>("recorder");
        ASSERT_TRUE(Recorder->IsOpen());
    }

    void TearDown() override
    {
        Form.reset(); // leaves the session and closes its JACK client
        Recorder.reset();
    }

    // The window as a user left it: MIDI clock out to the recorder, Link on, and
    // a tempo of its own (120) that joining must not impose on the session.
    void OpenWindow()
    {
        const auto path = std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
        std::ofstream(path, std::ios::binary) << "[SYNC]\r\nMIDICLOCK=1\r\nLINK=1\r\nTEMPO=120\r\nCLOCKTO="
                                               << Recorder->ClockPort() << "\r\n";
        Form = std::make_unique<TForm1>(path);
        Link = Form->findChild<TLinkMenu*>();
        Midi = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Link, nullptr);
        ASSERT_NE(Midi, nullptr);
        ASSERT_TRUE(Midi->Item(kClockOut)->isChecked()) << Midi->Item(kClockOut)->text().toStdString();
        ASSERT_TRUE(Midi->Jack()->Connected(kClockOut, Recorder->ClockPort()));
    }

    double GridBpm() const { return Form->Grid().Read().Bpm; }

    // Joins the peer's session at 90, as the window starts with Link on.
    void JoinAt90(const TTestPeer& peer)
    {
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_TRUE(WaitFor([&] { return Link->Joined() && peer.Peers() == 1 && Near(GridBpm(), 90); }))
            << "grid at " << GridBpm() << ", session at " << peer.Tempo() << ", "
            << Link->Item()->text().toStdString();
    }

    // A stretch of recorded ticks and where the server was late meanwhile.
    struct TStretch {
        std::vector<uint32_t> Frames;
        std::vector<int64_t> Nanos; // SteadyNanos, by the recorder's wake-ups
        std::vector<uint32_t> Disturbances;
    };

    // The ticks rendered wholly after the server's frame `since` (the grid is
    // read at the start of a period: two periods on, every tick saw what was
    // there at `since`) up to the kTicks-th that came away from any lateness
    // of the server, once they are in; the window's events run meanwhile.
    // None when the server was late so often that no such stretch came in the
    // wait: the beat cannot be judged then (LateServer says why), and the
    // test ends there rather than blame the clock.
    std::optional<TStretch> TicksAfter(uint32_t since, double framesPerTick)
    {
        const int32_t recovery = RecoveryFrames(framesPerTick);
        size_t from = 0;
        size_t to = 0;
        const auto found = [&] {
            const std::vector<uint32_t> all = Recorder->Ticks();
            const std::vector<uint32_t> late = Recorder->Disturbances();
            from = 0;
            while (from < all.size() && Span(since, all[from]) < 2 * kPeriod)
                ++from;
            size_t onTime = 0;
            for (to = from; to < all.size() && onTime < kTicks; ++to)
                onTime += NearDisturbance(all[to], late, recovery) ? 0 : 1;
            // The last one must be seen to be on time: no disturbance after it yet.
            return onTime == kTicks && (all.size() > to || Span(all[to - 1], Recorder->Now()) > 2 * kPeriod);
        };
        if (!WaitFor(found, 2 * kWaitMs))
            return std::nullopt;
        const std::vector<uint32_t> frames = Recorder->Ticks();
        const std::vector<int64_t> nanos = Recorder->TickNanos();
        to = std::min(to, frames.size());
        from = std::min(from, to);
        return TStretch{
            {frames.begin() + static_cast<std::ptrdiff_t>(from), frames.begin() + static_cast<std::ptrdiff_t>(to)},
            {nanos.begin() + static_cast<std::ptrdiff_t>(from), nanos.begin() + static_cast<std::ptrdiff_t>(to)},
            Recorder->Disturbances()};
    }

    // Why a stretch could not be judged: how often the server was late.
    std::string LateServer() const
    {
        return "the server was late " + std::to_string(Recorder->Disturbances().size()) + " times in " +
               std::to_string(Recorder->Ticks().size()) +
               " ticks, too often for four steady beats: the clock's beat cannot be judged on this machine now";
    }

    // Expects the ticks to run `framesPerTick` apart where the server was on
    // time (none lost or doubled; the clock follows the session's time, so an
    // interval may glide by 2 % while it steers onto it), and their beats to
    // lie on the peer's 24 subdivisions of the session's beat: of each steady
    // beat's ticks (every interval into them a whole tick, ±1 frame, the server
    // on time) the earliest against the session (the recorder's wake-ups are
    // never early) within `toleranceMs`. Returns the worst, in ms; none when
    // the server was late so often that no two beats came steadily (the
    // clock steering back each time): the beat cannot be judged then.
    static std::optional<double> ExpectSessionTicks(const TStretch& ticks, double framesPerTick, const TTestPeer& peer,
                                     double toleranceMs = kPhaseToleranceMs)
    {
        const int32_t recovery = RecoveryFrames(framesPerTick);
        EXPECT_EQ(JudgeTicks(ticks.Frames, framesPerTick, ticks.Disturbances, recovery, std::nullopt, 0.02), "");
        const double msPerTick = framesPerTick / kSampleRate * 1e3;
        double worst = 0;
        double best = 1e9;   // the earliest of the present beat's ticks
        bool steady = false; // and whether all of them came steadily
        int64_t beat = INT64_MIN;
        size_t judgedBeats = 0;
        const auto endBeat = [&] {
            if (beat != INT64_MIN && steady) {
                worst = std::max(worst, std::abs(best));
                ++judgedBeats;
            }
        };
        for (size_t i = 1; i < ticks.Frames.size(); ++i) {
            const double sub = peer.BeatAt(ticks.Nanos[i]) * 24;
            const auto index = static_cast<int64_t>(std::llround(sub));
            const int64_t tickBeat = (index - (((index % 24) + 24) % 24)) / 24;
            if (tickBeat != beat) {
                endBeat();
                beat = tickBeat;
                best = 1e9;
                steady = true;
            }
            steady = steady && !NearDisturbance(ticks.Frames[i], ticks.Disturbances, recovery) &&
                     std::abs(Span(ticks.Frames[i - 1], ticks.Frames[i]) - framesPerTick) <= 1.0;
            best = std::min(best, (sub - static_cast<double>(index)) * msPerTick);
        }
        endBeat();
        std::printf("link midi clock: %.4f frames a tick, worst %.3f ms off the session's beat over %zu steady "
                    "beats, %zu times late\n",
                    framesPerTick, worst, judgedBeats, ticks.Disturbances.size());
        if (judgedBeats < 2 && !ticks.Disturbances.empty())
            return std::nullopt;
        EXPECT_GE(judgedBeats, 2u) << "the clock never ran steadily";
        EXPECT_LE(worst, toleranceMs);
        return worst;
    }

    QTemporaryDir FFolder;
    MessageCollector Messages;
    TJackServer Server;
    std::unique_ptr<TJackPeer> Recorder; // records Pulsino's clock
    std::unique_ptr<TForm1> Form;
    TLinkMenu* Link = nullptr;
    TMidiMenu* Midi = nullptr;
};

TEST_F(LinkMidiClockTest, clockTakesTheSessionItJoinsAndFollowsTheTempoOfAPeer)
{
    TTestPeer peer(90);
    peer.Age(); // older than Pulsino's own session, so that Link keeps it
    // Joining adopts the session's 90 and its beat; the 120 stays Pulsino's own.
    ASSERT_NO_FATAL_FAILURE(JoinAt90(peer));
    const TBeatGridState joined = Form->Grid().Read();
    const auto at90 = TicksAfter(Recorder->Now() + CatchUpFrames(FramesPerTick(joined.Bpm)), FramesPerTick(joined.Bpm));
    EXPECT_NEAR(peer.Tempo(), 90, 1e-3);
    EXPECT_EQ(Form->Grid().Read().Bpm, joined.Bpm);
    if (!at90)
        GTEST_SKIP() << LateServer();
    std::optional<double> worst;
    ASSERT_NO_FATAL_FAILURE(worst = ExpectSessionTicks(*at90, FramesPerTick(joined.Bpm), peer));
    if (!worst)
        GTEST_SKIP() << LateServer();

    // The peer sets 140: the clock's count bends onto it, keeping the beat,
    // and lies on the session's ticks four beats later.
    const size_t before = Recorder->Ticks().size();
    peer.SetTempo(140);
    ASSERT_TRUE(WaitFor([&] { return Near(GridBpm(), 140); })) << "grid at " << GridBpm();
    const uint32_t changed = Recorder->Now();
    const double newFramesPerTick = FramesPerTick(GridBpm());
    const auto late140 = TicksAfter(changed + CatchUpFrames(newFramesPerTick), newFramesPerTick);
    if (!late140)
        GTEST_SKIP() << LateServer();
    const TStretch& at140 = *late140;
    ASSERT_NO_FATAL_FAILURE(worst = ExpectSessionTicks(at140, newFramesPerTick, peer));
    if (!worst)
        GTEST_SKIP() << LateServer();

    // On the way every interval is the new tempo's, but for the bend of a
    // catch-up (an eighth of a beat per beat), where the server was on time:
    // no tick lost or doubled, none jumped onto the new grid.
    const std::vector<uint32_t> around = Recorder->Ticks();
    const int32_t recovery = RecoveryFrames(newFramesPerTick);
    for (size_t i = before + 1; i < around.size() && Span(around[i], at140.Frames[0]) > 0; ++i) {
        if (Span(changed, around[i]) > 2 * kPeriod && !NearDisturbance(around[i], at140.Disturbances, recovery)) {
            EXPECT_NEAR(Span(around[i - 1], around[i]) / newFramesPerTick, 1.0, 0.13) << "tick " << i;
        }
    }

    EXPECT_NEAR(peer.Tempo(), 140, 1e-3);
    EXPECT_FALSE(Recorder->OtherMessages()) << "only Timing Clock is sent";
    EXPECT_TRUE(Messages.Messages.empty()) << Messages.Messages.front();
}

// Start and Stop shared with the session: a peer's Start starts the MIDI
// transport on the session's bar, and Pulsino's Stop and Start reach the peer
// on a bar.
TEST_F(LinkMidiClockTest, startAndStopTravelWithTheSessionOnItsBars)
{
    TTestPeer peer(90);
    peer.Age();
    ASSERT_NO_FATAL_FAILURE(JoinAt90(peer));
    // The count on the session's beat: four beats after joining.
    ASSERT_TRUE(WaitFor([&] { return Recorder->Ticks().size() > 4 * 24 + 24; }));

    peer.SetPlaying(true);
    ASSERT_TRUE(WaitFor([&] { return Form->Running(); })) << "the window never heard of the peer's start";
    ASSERT_TRUE(WaitFor([&] {
        const auto received = Recorder->Received();
        return received.size() >= 2 && Recorder->Ticks().size() > received[1].TicksBefore;
    }));
    const std::vector<TJackPeer::TReceived> received = Recorder->Received();
    ASSERT_EQ(received[0].Bytes, (std::array<uint8_t, 3>{0xF2, 0x00, 0x00}));
    ASSERT_EQ(received[1].Bytes[0], 0xFA);
    const std::vector<uint32_t> ticks = Recorder->Ticks();
    const std::vector<int64_t> nanos = Recorder->TickNanos();
    const size_t at = received[1].TicksBefore;
    EXPECT_EQ(ticks[at], received[1].Frame) << "Start with a Timing Clock";
    // The tick's moment by the recorder's wake-up: never early, late by that
    // cycle's lateness, so judged where the server was on time.
    const int32_t recovery = RecoveryFrames(FramesPerTick(GridBpm()));
    if (!NearDisturbance(ticks[at], Recorder->Disturbances(), recovery)) {
        const double beat = peer.BeatAt(nanos[at]);
        EXPECT_NEAR(beat, peer.PlayingBeat(), 0.01) << "at the session's time for the start";
        EXPECT_NEAR(std::remainder(peer.PlayingBeat(), 4), 0, 1e-6) << "on the bar";
    }

    // Pulsino's Stop and Start reach the peer, each on a bar, and go out as
    // MIDI at that bar.
    Form->ToggleTransport(SteadyNanos());
    EXPECT_FALSE(Form->Running());
    ASSERT_TRUE(WaitFor([&] { return !peer.Playing(); }));
    EXPECT_NEAR(std::remainder(peer.PlayingBeat(), 4), 0, 1e-6);
    ASSERT_TRUE(WaitFor([&] { return Recorder->Received().size() >= 3; }));
    EXPECT_EQ(Recorder->Received()[2].Bytes[0], 0xFC);
    Form->ToggleTransport(SteadyNanos());
    ASSERT_TRUE(WaitFor([&] { return peer.Playing(); }));
    EXPECT_NEAR(std::remainder(peer.PlayingBeat(), 4), 0, 1e-6);
    ASSERT_TRUE(WaitFor([&] { return Recorder->Received().size() >= 5; }));
    EXPECT_EQ(Recorder->Received()[4].Bytes[0], 0xFA);
    EXPECT_TRUE(Messages.Messages.empty()) << Messages.Messages.front();
}

TEST_F(LinkMidiClockTest, afterTheServerStallsTheClockIsBackOnTheSessionsBeatWithinFourBeats)
{
    TTestPeer peer(90);
    peer.Age();
    ASSERT_NO_FATAL_FAILURE(JoinAt90(peer));
    const double framesPerTick = FramesPerTick(GridBpm());
    const auto joined = TicksAfter(Recorder->Now() + CatchUpFrames(framesPerTick), framesPerTick);
    if (!joined)
        GTEST_SKIP() << LateServer();
    if (!ExpectSessionTicks(*joined, framesPerTick, peer))
        GTEST_SKIP() << LateServer();

    // jackd stops for 100 ms; its dummy backend then runs on from where it
    // was, its frames 100 ms behind the time for good.
    const uint32_t stalled = Recorder->Now();
    const size_t before = Recorder->Ticks().size();
    Server.Pause(100);
    // Four beats later (and the window's look at the time) every beat is back.
    const auto recovered = TicksAfter(stalled + static_cast<uint32_t>(RecoveryFrames(framesPerTick)), framesPerTick);
    if (!recovered)
        GTEST_SKIP() << LateServer();
    const TStretch& after = *recovered;
    if (!ExpectSessionTicks(after, framesPerTick, peer, 1.0))
        GTEST_SKIP() << LateServer();
    // On the way back no interval is off by more than the glide allows: 100 ms
    // over three beats at most, where the server was not late again.
    const std::vector<uint32_t> ticks = Recorder->Ticks();
    std::vector<uint32_t> others;
    for (const uint32_t at : Recorder->Disturbances())
        if (Span(stalled, at) < -2 * kPeriod || Span(stalled, at) > 8 * kPeriod)
            others.push_back(at);
    const double step = std::max(0.02, 100.0 / (framesPerTick / kSampleRate * 1e3) / 72);
    for (size_t i = before + 1; i < ticks.size() && Span(ticks[i], after.Frames.front()) > 0; ++i) {
        if (!NearDisturbance(ticks[i], others, RecoveryFrames(framesPerTick))) {
            EXPECT_NEAR(Span(ticks[i - 1], ticks[i]) / framesPerTick, 1.0, step + 1.0 / framesPerTick)
                << "tick " << i;
        }
    }
}

} // namespace
} // namespace pulsino
