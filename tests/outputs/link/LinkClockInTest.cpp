// Pulsino as a bridge from an incoming MIDI clock to a Link session: x42's
// jack_midi_clock plays a clock from JACK transport (a dummy server of the
// test's own, its transport started and stopped by the test) into the real
// window's tap_in with Follow MIDI Clock on; the window holds Link on, in a
// session that a peer of the test's own joined first, inside the network
// namespace that in_netns.sh made. The peer must hear the clock's tempo and
// find the session's beats (and bars) on the clock's, and the clock's Start
// and Stop must reach the session's play state. The clock's beats are judged
// where the server ran on time (TickJudge.h); a run in which it never did is
// skipped, naming how often it was late.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <jack/jack.h>
#include <jack/transport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "BeatGrid.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "MidiClockIn.h"
#include "MidiClockSender.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TLinkMenu.h"
#include "TMidiMenu.h"
#include "TestPeer.h"
#include "TickJudge.h"

namespace pulsino {
namespace {

using test::FrameSpan;
using test::MessageCollector;
using test::NearDisturbance;
using test::TJackPeer;
using test::TJackServer;
using test::TTestPeer;

constexpr double kSampleRate = 48000;
constexpr int32_t kPeriod = 256;
constexpr double kBpm = 123.45;
constexpr double kFramesPerTick = kSampleRate * 60 / kBpm / 24;
constexpr int kWaitMs = 30000;
constexpr const char* kSenderPort = test::TMidiClockSender::kPort;
// Beats after the peer heard the clock's tempo before any is judged (the fit
// and the session settle), and beats judged, all away from any lateness of
// the server.
constexpr int kSettleBeats = 4;
constexpr int kJudgedBeats = 16;

// How jack_midi_clock plays, and what the session can be held to then.
// Its -J jitters each interval by up to that share of a tick, independently
// of the one before: the ticks walk. At 5 % the sender's own tempo over 16
// beats (the line through its ticks) strays some 0.2 BPM from the one asked
// for and its beats up to 13 ms from that line; a follower reads the walk as
// tempo changes (MidiClockIn's new lines, some on a dozen ticks) and trails
// it by tens of milliseconds, more than a hundred where the server was late
// meanwhile. There the session is held to the clock leading it, its tempo
// near the sender's and its Start and Stop; where its beats lie is told.
struct TSenderCase {
    int Jitter = 0;                // jack_midi_clock -J
    double NominalBpm = 0;         // the session's tempo within this of 123.45
    double LineBpm = 0;            // and within this of the sender's own line's
    std::optional<double> BeatMs;  // its beats within this of the line's, and its bars the sender's
    int MaxCommits = 0;            // beats the rig may move the session at, of kJudgedBeats
    // Judged only where the server was on time since the sender's Start: in
    // runs where it was late, the rig's beat was seen a whole tick or two
    // off the sender's for good (a count that lost its place), which a
    // stretch on time later does not show to be the rig's.
    bool SinceStart = false;
};

void PrintTo(const TSenderCase& sender, std::ostream* out) { *out << "-J " << sender.Jitter; }

bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return test::WaitFor(done, ms); }

// After the server was late: the window's clock takes its cycles' times anew
// (0.1 s) and the next beats refit, and the session takes them; the rig's
// beat rests on the ticks of the window before it (16 beats), so those must
// have come on time too.
int32_t RecoveryFrames()
{
    return static_cast<int32_t>(static_cast<double>(TMidiClockIn::kWindowTicks + 24) * kFramesPerTick +
                                kSampleRate / 10 + 2 * kPeriod);
}

class LinkClockInTest : public ::testing::TestWithParam<TSenderCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        Recorder = std::make_unique<TJackPeer>("source");
        ASSERT_TRUE(Recorder->IsOpen());
        Sender = std::make_unique<test::TMidiClockSender>();
        ASSERT_TRUE(Sender->Start(123.45, GetParam().Jitter))
            << "jack_midi_clock (package jack-midi-clock) did not come up";
        // The port comes a moment before the client is active and takes connections.
        ASSERT_TRUE(WaitFor([&] { return Recorder->Connect(kSenderPort, Recorder->ClockPort()); }, 10000));
    }

    void TearDown() override
    {
        if (Recorder && Recorder->IsOpen())
            jack_transport_stop(Recorder->Client());
        Form.reset(); // leaves the session and closes its JACK client
        Sender.reset();
        Recorder.reset();
    }

    // The window as a user left it: MIDI Tap In from the sender (Follow MIDI
    // Clock on, as it is by default), Link on, a tempo of its own; it joins
    // the peer's session at 90.
    void JoinAt90(const TTestPeer& peer)
    {
        const auto path = std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
        std::ofstream(path, std::ios::binary) << "[SYNC]\r\nMIDITAP=1\r\nLINK=1\r\nTEMPO=120\r\nTAPFROM=" << kSenderPort
                                               << "\r\n";
        Form = std::make_unique<TForm1>(path);
        auto* link = Form->findChild<TLinkMenu*>();
        auto* midi = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(link, nullptr);
        ASSERT_NE(midi, nullptr);
        ASSERT_TRUE(midi->Item(TMidiFunction::mfTapIn)->isChecked()) << midi->Item(TMidiFunction::mfTapIn)->text().toStdString();
        ASSERT_TRUE(midi->FollowClockItem()->isChecked());
        ASSERT_TRUE(midi->Jack()->Connected(TMidiFunction::mfTapIn, kSenderPort));
        ASSERT_TRUE(WaitFor([&] { return link->Joined() && peer.Peers() == 1 && test::Near(Form->Grid().Read().Bpm, 90); }))
            << "grid at " << Form->Grid().Read().Bpm << ", session at " << peer.Tempo();
        QObject::connect(&Form->Rig(), &TRig::TempoMeasured, Form.get(),
                         [this] { Commits.push_back(TJackPeer::SteadyNow()); });
    }

    // The sender's Start or Continue last recorded, and its index.
    std::optional<size_t> LastStart() const
    {
        const std::vector<TJackPeer::TReceived> received = Recorder->Received();
        for (size_t i = received.size(); i-- > 0;)
            if (received[i].Bytes[0] == 0xFA || received[i].Bytes[0] == 0xFB)
                return i;
        return std::nullopt;
    }

    // Where the sender's count begins: its first Start (the transport rolls
    // from the top). A Continue after a Stop goes on with the count, also
    // where the server's lateness made the sender stop and go on by itself.
    std::optional<size_t> CountStart() const
    {
        const std::vector<TJackPeer::TReceived> received = Recorder->Received();
        for (size_t i = 0; i < received.size(); ++i)
            if (received[i].Bytes[0] == 0xFA)
                return received[i].TicksBefore;
        return std::nullopt;
    }

    // The sender's beats over kJudgedBeats of its ticks after `since`, all
    // away from any lateness of the server: each one's number in the
    // sender's count from its Start and its moment on the monotonic clock,
    // placed by the least-squares line through the stretch's ticks (the
    // jitter taken out). Frames go to time by the recorder's cycles around
    // each beat: their least lateness (a cycle wakes never early). The
    // stretch is left unjudged, and a later one sought, where the server fell
    // behind the time without a stall the recorder noticed (its cycles'
    // least lateness moved by more than kLagNanos), or where its own account
    // of when the cycles began (which Pulsino places frames by) was off its
    // wake-ups by as much: its filter still following an earlier stall.
    struct TBeats {
        std::vector<int64_t> Numbers;
        std::vector<int64_t> Nanos;
        double FramesPerTick = 0;
        int64_t FirstNanos = 0; // the stretch's first tick and last, by the recorder's cycles
        int64_t LastNanos = 0;
        double StrayMs = 0; // the farthest the sender's beats lie from its line
    };
    static constexpr int64_t kLagNanos = 1'500'000;
    static constexpr size_t kAround = 12; // ticks each side whose cycles place a beat: half a beat

    // The least lateness of the cycles of ticks [from, to) against the
    // nominal rate from `first`'s frame.
    static int64_t Lateness(const std::vector<uint32_t>& frames, const std::vector<int64_t>& nanos, size_t from,
                            size_t to, uint32_t first)
    {
        int64_t least = INT64_MAX;
        for (size_t i = from; i < to; ++i)
            least = std::min<int64_t>(least, nanos[i] - std::llround(FrameSpan(first, frames[i]) * 1e9 / kSampleRate));
        return least;
    }

    bool Settled(const std::vector<uint32_t>& frames, const std::vector<int64_t>& nanos,
                 const std::vector<int64_t>& account, size_t from, size_t to)
    {
        int64_t low = INT64_MAX;
        int64_t high = INT64_MIN;
        bool agreed = true;
        for (size_t i = from; i + kAround <= to; i += kAround) {
            const int64_t least = Lateness(frames, nanos, i, i + kAround, frames[from]);
            low = std::min(low, least);
            high = std::max(high, least);
            agreed = agreed && std::llabs(least - Lateness(frames, account, i, i + kAround, frames[from])) <= kLagNanos;
        }
        Unsettled += high - low <= kLagNanos && agreed ? 0 : 1;
        return high - low <= kLagNanos && agreed;
    }

    std::optional<TBeats> SenderBeats(uint32_t since, const TSenderCase& sender)
    {
        const size_t startTick = *CountStart();
        const int32_t recovery = RecoveryFrames();
        constexpr size_t kTicks = kJudgedBeats * 24 + 1;
        size_t from = 0;
        size_t to = 0;
        bool hopeless = false;
        const auto found = [&] {
            const std::vector<uint32_t> ticks = Recorder->Ticks();
            const std::vector<int64_t> nanos = Recorder->TickNanos();
            const std::vector<int64_t> account = Recorder->TickAccountNanos();
            const std::vector<uint32_t> late = Recorder->Disturbances();
            if (sender.SinceStart && startTick < ticks.size() &&
                std::any_of(late.begin(), late.end(), [&](uint32_t at) { return FrameSpan(ticks[startTick], at) >= -1024; }))
                return hopeless = true;
            // A run of whole beats, beginning at a beat, none of it near lateness.
            Unsettled = 0;
            from = startTick;
            to = from;
            for (size_t i = startTick; i < ticks.size() && to - from < kTicks; ++i) {
                const bool skip = FrameSpan(since, ticks[i]) < 0 || NearDisturbance(ticks[i], late, recovery);
                if (skip || (to == from && (i - startTick) % 24 != 0)) {
                    from = to = i + 1;
                    continue;
                }
                to = i + 1;
                if (to - from == kTicks && !Settled(ticks, nanos, account, from, to))
                    from = to = i + 1;
            }
            return to - from == kTicks && (ticks.size() > to || FrameSpan(ticks[to - 1], Recorder->Now()) > 2 * kPeriod);
        };
        if (!WaitFor(found, 2 * kWaitMs) || hopeless)
            return std::nullopt;
        const std::vector<uint32_t> frames = Recorder->Ticks();
        const std::vector<int64_t> nanos = Recorder->TickNanos();
        const uint32_t first = frames[from];
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const auto n = static_cast<double>(to - from);
        for (size_t i = from; i < to; ++i) {
            const auto x = static_cast<double>(i - from);
            const double y = FrameSpan(first, frames[i]);
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double at = (sy - slope * sx) / n;
        TBeats beats;
        beats.FramesPerTick = slope;
        beats.FirstNanos = nanos[from];
        beats.LastNanos = nanos[to - 1];
        for (size_t i = from; i < to; i += 24) {
            const double frame = at + slope * static_cast<double>(i - from);
            const size_t low = std::max(from, i - std::min(i, kAround));
            const size_t high = std::min(to, i + kAround + 1);
            beats.StrayMs = std::max(beats.StrayMs, std::abs(FrameSpan(first, frames[i]) - frame) * 1e3 / kSampleRate);
            beats.Numbers.push_back(static_cast<int64_t>(i - startTick) / 24);
            beats.Nanos.push_back(Lateness(frames, nanos, low, high, first) + std::llround(frame * 1e9 / kSampleRate));
        }
        return beats;
    }

    std::string LateServer() const
    {
        return "the server was late " + std::to_string(Recorder->Disturbances().size()) + " times in " +
               std::to_string(Recorder->Ticks().size()) + " ticks of the sender, its time unsettled " +
               std::to_string(Unsettled) + " times, too often for " +
               (GetParam().SinceStart ? "a run on time since the sender's Start and " : "") +
               std::to_string(kJudgedBeats) + " steady beats: the session's beat cannot be judged on this machine now";
    }

    QTemporaryDir FFolder;
    MessageCollector Messages;
    TJackServer Server;
    std::unique_ptr<TJackPeer> Recorder; // records the sender's clock; starts and stops the transport
    std::unique_ptr<test::TMidiClockSender> Sender;
    std::unique_ptr<TForm1> Form;
    std::vector<int64_t> Commits; // when the rig moved the session onto the clock's beat
    int Unsettled = 0;            // stretches passed over: the server's time moved within them
};

TEST_P(LinkClockInTest, theSessionTakesTheClocksTempoBeatAndStartStop)
{
    const TSenderCase& sender = GetParam();
    TTestPeer peer(90);
    peer.Age(); // older than Pulsino's own session, so that Link keeps it
    ASSERT_NO_FATAL_FAILURE(JoinAt90(peer));

    // The transport rolls: Start, then ticks; the clock leads once locked.
    jack_transport_start(Recorder->Client());
    ASSERT_TRUE(WaitFor([&] { return CountStart().has_value(); })) << "jack_midi_clock sent no Start";
    ASSERT_TRUE(WaitFor([&] { return Form->Rig().ClockLeads() && std::abs(peer.Tempo() - kBpm) <= sender.NominalBpm; }))
        << "session at " << peer.Tempo() << ", grid at " << Form->Grid().Read().Bpm
        << (Form->Rig().ClockLeads() ? ", the clock leads" : ", the clock never led");
    EXPECT_TRUE(Form->windowTitle().contains(sender.NominalBpm <= 0.01 ? QStringLiteral("123.45 BPM \u2190 MIDI clock")
                                                                       : QStringLiteral(" BPM \u2190 MIDI clock")))
        << Form->windowTitle().toStdString();
    // The sender's Start reaches the session (on a bar of its own: the
    // clock's tempo is not known yet then).
    EXPECT_TRUE(WaitFor([&] { return peer.Playing(); })) << "the session never heard of the Start";
    EXPECT_TRUE(Form->Running());

    // The session's beats on the sender's, its bars on the sender's bars.
    const uint32_t heard = Recorder->Now();
    const auto judged =
        SenderBeats(heard + static_cast<uint32_t>(std::ceil(kSettleBeats * 24 * kFramesPerTick)), sender);
    // Where the server was too late for the beat to be judged, the rest still is.
    if (judged) {
        const auto commits = std::count_if(Commits.begin(), Commits.end(), [&](int64_t at) {
            return at >= judged->FirstNanos && at <= judged->LastNanos;
        });
        // The session's tempo once the rig had the stretch's last beat.
        test::WaitFor([] { return false; }, 150);
        const double tempo = peer.Tempo();
        const double line = kSampleRate * 60 / (24 * judged->FramesPerTick);
        EXPECT_NEAR(tempo, kBpm, sender.NominalBpm);
        EXPECT_NEAR(tempo, line, sender.LineBpm) << "the sender's own tempo over the beats judged";
        const double msPerBeat = 60e3 / tempo;
        double worst = 0;
        double sum = 0;
        double gridWorst = 0; // Pulsino's own grid against the sender, told beside the session's
        const TBeatGridState grid = Form->Grid().Read();
        for (size_t i = 0; i < judged->Numbers.size(); ++i) {
            const double beat = peer.BeatAt(judged->Nanos[i]);
            const double off = (beat - std::round(beat)) * msPerBeat;
            sum += off;
            const double own = grid.BeatAt(judged->Nanos[i]);
            gridWorst = std::max(gridWorst, std::abs(own - std::round(own)) * grid.NanosPerBeat() / 1e6);
            worst = std::max(worst, std::abs(off));
            if (!sender.BeatMs)
                continue;
            EXPECT_LE(std::abs(off), *sender.BeatMs) << "the sender's beat " << judged->Numbers[i] << " is the session's "
                                                     << beat;
            EXPECT_EQ(BeatInBar(std::llround(beat), 4), BeatInBar(judged->Numbers[i], 4))
                << "the sender's beat " << judged->Numbers[i] << " is the session's " << beat;
        }
        // A steady clock moves the session only now and then, not at every beat.
        EXPECT_LE(commits, sender.MaxCommits) << "the session was moved " << commits << " times in " << kJudgedBeats
                                              << " beats";
        std::printf("link clock in -J %d: session at %.5f BPM, the sender's line at %.5f; its beat %+.3f ms off the "
                    "sender's on average, worst %.3f ms over %zu beats (the sender's beats up to %.3f ms off it, the grid's %.3f ms); %td commits while %d beats went; %zu times late, %d stretches unsettled, %zu transport messages\n",
                    sender.Jitter, tempo, line, sum / static_cast<double>(judged->Numbers.size()), worst,
                    judged->Numbers.size(), judged->StrayMs, gridWorst, commits, kJudgedBeats, Recorder->Disturbances().size(),
                    Unsettled, Recorder->Received().size());
    }

    // Stop, then Continue from the transport: the session's play state follows.
    jack_transport_stop(Recorder->Client());
    EXPECT_TRUE(WaitFor([&] { return !peer.Playing(); })) << "the session never heard of the Stop";
    EXPECT_FALSE(Form->Running());
    const size_t starts = *LastStart();
    jack_transport_start(Recorder->Client());
    ASSERT_TRUE(WaitFor([&] { return LastStart() > starts; })) << "jack_midi_clock sent no Continue";
    EXPECT_TRUE(WaitFor([&] { return peer.Playing(); })) << "the session never heard of the Continue";
    EXPECT_TRUE(Form->Running());
    EXPECT_TRUE(Messages.Messages.empty()) << Messages.Messages.front();
    if (!judged)
        GTEST_SKIP() << LateServer();
}

INSTANTIATE_TEST_SUITE_P(Jitter, LinkClockInTest,
                         ::testing::Values(TSenderCase{0, 0.01, 0.01, 1.0, kJudgedBeats / 2, true},
                                           TSenderCase{5, 3.0, 3.0, std::nullopt, kJudgedBeats, false}),
                         [](const ::testing::TestParamInfo<TSenderCase>& sender) {
                             return "J" + std::to_string(sender.param.Jitter);
                         });

} // namespace
} // namespace pulsino
