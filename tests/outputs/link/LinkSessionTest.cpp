// Pulsino's window in a real Link session, with a peer of the test's own, in the
// network namespace that in_netns.sh made for this process. Nothing here is
// timed against a limit: each wait is generous, and the tap's way to the peer
// is printed for bench/link_latency.sh.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "BeatGrid.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TLinkMenu.h"
#include "TestPeer.h"

namespace pulsino {
namespace {

using test::Near;
using test::TTestPeer;

constexpr int kWaitMs = 10000;
constexpr double kBpmResolution = 1e-3;
// The grid is published anew once it lies 100 us off the session's beat; each
// side's clock conversion adds a few microseconds.
constexpr double kPhaseMicros = 200;

// Runs the window's events until `done` holds; false after `ms` without.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return test::WaitFor(done, ms); }

class LinkSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Form = std::make_unique<TForm1>(FDir.filePath(QStringLiteral("pulsino.ini")).toStdString());
        Menu = Form->findChild<TLinkMenu*>();
        ASSERT_NE(Menu, nullptr);
    }

    void TearDown() override
    {
        // Leaving by closing the window, joined or not, ends and returns.
        const int64_t closing = SteadyNanos();
        Form.reset();
        std::printf("link close: %.3f ms\n", static_cast<double>(SteadyNanos() - closing) / 1e6);
    }

    // `taps` taps `ms` apart, the last one now; returns its time.
    int64_t TapEvery(int64_t ms, int taps)
    {
        Form->ResetBtnClick();
        const int64_t last = SteadyNanos();
        for (int i = taps - 1; i >= 0; --i)
            Form->TapAt(last - i * ms * 1'000'000);
        return last;
    }

    double GridBpm() const { return Form->Grid().Read().Bpm; }

    bool Joined(size_t peers) const
    {
        return Menu->Joined() && Menu->Item()->text() == QStringLiteral("Link (%1 peer%2)").arg(peers).arg(peers == 1 ? "" : "s");
    }

    // How far the grid's beat lies from the peer's nearest beat, in microseconds.
    static double PhaseError(const TTestPeer& peer, const TBeatGridState& grid)
    {
        const double beat = peer.BeatAt(grid.BeatNanos);
        return std::abs(beat - std::round(beat)) * grid.NanosPerBeat() / 1e3;
    }

    std::unique_ptr<TForm1> Form;
    TLinkMenu* Menu = nullptr;

private:
    QTemporaryDir FDir;
};

TEST_F(LinkSessionTest, shouldSendTappedTempoToEveryPeer)
{
    TTestPeer peer(100);
    TTestPeer second(100);
    second.Age();
    Menu->SetLinked(true);
    ASSERT_TRUE(WaitFor([&] { return Joined(2) && peer.Peers() == 2; })) << Menu->Item()->text().toStdString();
    EXPECT_TRUE(Form->toolTip().contains(QStringLiteral("Link: 2 peers"))) << Form->toolTip().toStdString();
    ASSERT_NEAR(GridBpm(), 100, kBpmResolution); // joining adopted the session's tempo

    // Taps 500 ms apart as a person makes them: the peer hears each new tempo.
    Form->ResetBtnClick();
    double shown = 0;
    const int64_t first = SteadyNanos();
    for (int tap = 0; tap < 4; ++tap) {
        // Each tap on its own beat, however long the last wait took.
        WaitFor([&] { return SteadyNanos() >= first + tap * 500'000'000; });
        peer.Forget();
        const int64_t at = SteadyNanos();
        Form->TapAt(at);
        if (tap == 0)
            continue;
        const double before = shown;
        shown = Form->Rig().Bpm(); // the tempo the outputs are sent, not the field's rounding
        ASSERT_TRUE(WaitFor([&] { return Near(peer.Tempo(), shown) && Near(second.Tempo(), shown); }))
            << "tap " << tap << ": " << shown << " not heard, the peer is at " << peer.Tempo();
        if (shown != before)
            std::printf("link latency: %.3f ms from tap %d to the peer\n",
                        static_cast<double>(peer.HeardAt(shown) - at) / 1e6, tap + 1);
    }
    EXPECT_NEAR(shown, 120, 0.5);
    EXPECT_TRUE(Near(GridBpm(), shown));
    // The grid's beat is one of the session's beats, on the monotonic clock.
    EXPECT_LT(PhaseError(peer, Form->Grid().Read()), kPhaseMicros);
}

TEST_F(LinkSessionTest, shouldAdoptSessionTempoOnJoiningWithoutOverwritingIt)
{
    TTestPeer peer(90);
    peer.Age();
    TapEvery(500, 3); // the window's own tempo, 120, before it joins
    ASSERT_NEAR(GridBpm(), 120, kBpmResolution);

    Menu->SetLinked(true);
    ASSERT_TRUE(WaitFor([&] { return Joined(1) && Near(GridBpm(), 90); })) << GridBpm();
    // The grid, which the MIDI clock and the click read, is the session's.
    EXPECT_LT(PhaseError(peer, Form->Grid().Read()), kPhaseMicros);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_NEAR(peer.Tempo(), 90, kBpmResolution);
    EXPECT_NEAR(GridBpm(), 90, kBpmResolution);
    // The window still shows what was measured; the tooltip tells the session's.
    EXPECT_EQ(Form->TempoEdit->Text(), QStringLiteral("120.0000"));
    EXPECT_TRUE(Form->toolTip().contains(QStringLiteral("session tempo 90.0000 BPM"))) << Form->toolTip().toStdString();
}

TEST_F(LinkSessionTest, shouldFollowTempoChangesOfPeers)
{
    TTestPeer peer(90);
    peer.Age();
    Menu->SetLinked(true);
    ASSERT_TRUE(WaitFor([&] { return Joined(1) && Near(GridBpm(), 90); }));

    for (const double bpm : {133.5, 60.0, 998.0}) {
        peer.SetTempo(bpm);
        ASSERT_TRUE(WaitFor([&] { return Near(GridBpm(), bpm); })) << bpm << " not followed, grid at " << GridBpm();
        EXPECT_LT(PhaseError(peer, Form->Grid().Read()), kPhaseMicros) << bpm;
    }
}

TEST_F(LinkSessionTest, shouldLeaveAndRejoin)
{
    TTestPeer peer(90);
    peer.Age();
    Menu->SetLinked(true);
    ASSERT_TRUE(WaitFor([&] { return Joined(1) && peer.Peers() == 1; }));

    const int64_t leaving = SteadyNanos();
    Menu->SetLinked(false);
    std::printf("link leave: %.3f ms with one peer\n", static_cast<double>(SteadyNanos() - leaving) / 1e6);
    EXPECT_EQ(Menu->Item()->text(), QStringLiteral("Link"));
    EXPECT_FALSE(Form->toolTip().contains(QStringLiteral("Link")));
    ASSERT_TRUE(WaitFor([&] { return peer.Peers() == 0; }));
    // Alone again: a tap sets the grid and leaves the session alone.
    TapEvery(400, 2);
    EXPECT_NEAR(GridBpm(), 150, kBpmResolution);
    QThread::msleep(100);
    EXPECT_NEAR(peer.Tempo(), 90, kBpmResolution);

    Menu->SetLinked(true);
    ASSERT_TRUE(WaitFor([&] { return Joined(1) && peer.Peers() == 1 && Near(GridBpm(), 90); })) << GridBpm() << " peer " << peer.Tempo() << " " << Menu->Item()->text().toStdString();
    TapEvery(400, 2);
    ASSERT_TRUE(WaitFor([&] { return Near(peer.Tempo(), 150); })) << peer.Tempo();
}

TEST_F(LinkSessionTest, shouldMakeTheTapABeatOfASessionOfItsOwn)
{
    Menu->SetLinked(true);
    const int64_t lastTap = TapEvery(500, 3);
    const TBeatGridState grid = Form->Grid().Read();
    EXPECT_NEAR(grid.Bpm, 120, kBpmResolution);
    // To Link's microsecond, with both clock conversions on the way.
    const double offsetMicros = std::remainder(static_cast<double>(grid.BeatNanos - lastTap), grid.NanosPerBeat()) / 1e3;
    EXPECT_LT(std::abs(offsetMicros), 5.0);
}

} // namespace
} // namespace pulsino
