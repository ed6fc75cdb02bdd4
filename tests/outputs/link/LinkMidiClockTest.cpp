// Pulsino as a bridge from a Link session to MIDI clock: the real window joins
// a session that a peer of the test's own holds, inside the network namespace
// that in_netns.sh made, and its clock goes through a JACK dummy server of the
// test's own to a recording client. The clock must take the session's tempo and
// beat on joining, and follow a tempo the peer sets. Waits are generous; the
// ticks are judged by their frames, never by how fast they came.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BeatGrid.h"
#include "JackPeer.h"
#include "JackServer.h"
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

constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr double kSampleRate = 48000;
constexpr int32_t kPeriod = 256;
constexpr int kWaitMs = 30000;
// Ticks judged at each tempo: four beats.
constexpr size_t kTicks = 96;
// How far a tick may lie from the session's subdivision of the beat. Pulsino
// ties frames to the monotonic clock through an anchor that it takes anew only
// once the two have parted by a millisecond, and JACK's time stamps that the
// recorder reads jitter too; a tick in the wrong place is off by anything up
// to half a tick (14 ms at 90 BPM).
constexpr double kPhaseToleranceMs = 2.5;

double FramesPerTick(double bpm) { return kSampleRate * 60 / bpm / 24; }

// Runs the window's events until `done` holds; false after `ms` without.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return test::WaitFor(done, ms); }

// Frames from `from` to `to` on JACK's 32-bit counter, which may wrap.
int32_t Span(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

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
        ASSERT_TRUE(Midi->Jack().Connected(kClockOut, Recorder->ClockPort()));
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

    // A stretch of recorded ticks, and the frames the server skipped meanwhile.
    struct TStretch {
        std::vector<uint32_t> Frames;
        std::vector<double> Micros; // on JACK's clock
        double Skipped = 0;
    };

    // The first kTicks ticks rendered wholly after the server's frame `since`
    // (the grid is read at the start of a period: two periods on, every tick
    // saw what was there at `since`), once they are in; the window's events
    // run meanwhile.
    TStretch TicksAfter(uint32_t since)
    {
        const int64_t skippedBefore = Recorder->SkippedFrames();
        const auto first = [&] {
            const std::vector<uint32_t> all = Recorder->Ticks();
            size_t i = 0;
            while (i < all.size() && Span(since, all[i]) < 2 * kPeriod)
                ++i;
            return i;
        };
        EXPECT_TRUE(WaitFor([&] { return Recorder->Ticks().size() >= first() + kTicks; }))
            << Recorder->Ticks().size() << " ticks";
        const size_t from = first();
        const std::vector<uint32_t> frames = Recorder->Ticks();
        const std::vector<double> micros = Recorder->TickMicros();
        const auto begin = static_cast<std::ptrdiff_t>(std::min(from, frames.size()));
        const auto end = static_cast<std::ptrdiff_t>(std::min(from + kTicks, frames.size()));
        return {{frames.begin() + begin, frames.begin() + end},
                {micros.begin() + begin, micros.begin() + end},
                static_cast<double>(Recorder->SkippedFrames() - skippedBefore)};
    }

    // JACK's clock (microseconds) to the monotonic one (nanoseconds): the
    // offset read between two monotonic readings.
    static int64_t JackToSteady()
    {
        const int64_t before = SteadyNanos();
        const auto jack = static_cast<int64_t>(jack_get_time());
        const int64_t after = SteadyNanos();
        return before + (after - before) / 2 - jack * 1000;
    }

    // Expects the ticks to run `framesPerTick` apart, each within a frame of
    // the grid the first one starts (none lost or doubled, no drift), and to
    // lie on the peer's 24 subdivisions of the session's beat. A busy machine
    // may make the server late: it then skips frames, and a tick that fell
    // among them comes late, at the first frame after them.
    static void ExpectSessionTicks(const TStretch& ticks, double framesPerTick, const TTestPeer& peer)
    {
        ASSERT_EQ(ticks.Frames.size(), kTicks);
        const int64_t offset = JackToSteady();
        double worstPhaseMs = 0;
        for (size_t i = 0; i < kTicks; ++i) {
            const double off = Span(ticks.Frames[0], ticks.Frames[i]) - static_cast<double>(i) * framesPerTick;
            if (ticks.Skipped == 0) {
                EXPECT_LE(std::abs(off), 1.0) << "tick " << i << " at " << ticks.Frames[i] << ", " << framesPerTick
                                              << " frames a tick from " << ticks.Frames[0];
                if (i > 0) {
                    EXPECT_NEAR(Span(ticks.Frames[i - 1], ticks.Frames[i]), framesPerTick, 1.0) << "tick " << i;
                }
            } else {
                EXPECT_TRUE(off > -1.0 - framesPerTick / 2 && off < ticks.Skipped + framesPerTick / 2)
                    << "tick " << i << " lost or doubled";
            }
            const double sub = peer.BeatAt(std::llround(ticks.Micros[i] * 1000) + offset) * 24;
            worstPhaseMs = std::max(worstPhaseMs, std::abs(sub - std::round(sub)) * framesPerTick / kSampleRate * 1e3);
        }
        std::printf("link midi clock: %.4f frames a tick, worst %.3f ms off the session's ticks, "
                    "%.0f frames skipped\n",
                    framesPerTick, worstPhaseMs, ticks.Skipped);
        EXPECT_LE(worstPhaseMs, kPhaseToleranceMs + ticks.Skipped / kSampleRate * 1e3);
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
    const TStretch at90 = TicksAfter(Recorder->Now());
    EXPECT_NEAR(peer.Tempo(), 90, 1e-3);
    EXPECT_EQ(Form->Grid().Read().Bpm, joined.Bpm);
    ASSERT_NO_FATAL_FAILURE(ExpectSessionTicks(at90, FramesPerTick(joined.Bpm), peer));

    // The peer sets 140: the clock follows from the next tick on.
    const size_t before = Recorder->Ticks().size();
    peer.SetTempo(140);
    ASSERT_TRUE(WaitFor([&] { return Near(GridBpm(), 140); })) << "grid at " << GridBpm();
    const uint32_t changed = Recorder->Now();
    const double newFramesPerTick = FramesPerTick(GridBpm());
    const TStretch at140 = TicksAfter(changed);
    ASSERT_NO_FATAL_FAILURE(ExpectSessionTicks(at140, newFramesPerTick, peer));

    // The change: every tick before it on the old grid, the first new one at
    // most a tick (and a period in which the grid was read) after the grid
    // changed and never closer than half a tick to the last one at 90, and
    // every one after it on the new grid.
    const std::vector<uint32_t> around = Recorder->Ticks();
    const auto onGrid = [](uint32_t anchor, uint32_t tick, double framesPerTick) {
        const double k = std::round(Span(anchor, tick) / framesPerTick);
        return std::abs(Span(anchor, tick) - k * framesPerTick) <= 1.0;
    };
    size_t firstNew = before;
    while (firstNew < around.size() && onGrid(at90.Frames[0], around[firstNew], FramesPerTick(joined.Bpm)))
        ++firstNew;
    ASSERT_LT(firstNew, around.size());
    ASSERT_GT(firstNew, 0u);
    EXPECT_LE(Span(changed, around[firstNew]), 2 * kPeriod + static_cast<int32_t>(std::ceil(newFramesPerTick)))
        << "the first tick at 140 came late";
    EXPECT_GE(Span(around[firstNew - 1], around[firstNew]), newFramesPerTick / 2);
    if (at140.Skipped == 0) {
        for (size_t i = firstNew; i < around.size() && Span(around[i], at140.Frames[0]) > 0; ++i)
            EXPECT_TRUE(onGrid(at140.Frames[0], around[i], newFramesPerTick)) << "tick " << i << " between grids";
    }

    EXPECT_NEAR(peer.Tempo(), 140, 1e-3);
    EXPECT_FALSE(Recorder->OtherMessages()) << "only Timing Clock is sent";
    EXPECT_TRUE(Messages.Messages.empty()) << Messages.Messages.front();
}

} // namespace
} // namespace pulsino
