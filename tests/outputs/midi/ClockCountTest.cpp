// The MIDI clock as a receiver counts it, over a table of tap sequences: the
// rig's rules (TRigTempo) and the grid as the window publishes it, the clock
// and its transport as the JACK callback runs them (TMidiClockFollower,
// TMidiTransport) on a stream of 256-frame cycles, and a model receiver that
// counts ticks from Start (ClockReceiver.h). Each sequence starts with four
// notes at 120 BPM and S, so that Start goes out on the fifth note's beat.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BeatGrid.h"
#include "ClockReceiver.h"
#include "FrameTapClock.h"
#include "MidiClockFollower.h"
#include "MidiTransport.h"
#include "RigTempo.h"

namespace pulsino {
namespace {

using test::JudgeCount;
using test::JudgeIntervals;
using test::TClockReceiver;
using test::TNote;
using test::TSequence;

constexpr double kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr int64_t kFirstFrame = 480'000;
constexpr int64_t kOrigin = 5'000'000'000; // the moment of kFirstFrame
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kPeriodNanos = kPeriod * 1'000'000'000LL / 48'000;
// The first note, a little into the stream.
constexpr int64_t kNotesFrom = kFirstFrame + 24'000;

// The rig without a window or a server: taps reach the rig a period after
// the cycle that carried them (the window's thread), the grid is read at each
// cycle's start, and the clock's ticks go to the receiver.
class TRigSim {
public:
    // A note at an exact frame (MIDI Tap In).
    void Note(int64_t frame) { FEvents.push_back({frame, TEvent::TKind::ekNote}); }
    // A tap by hand at a moment (a click or the T key); it lands on the frame
    // that the server's time then puts it on.
    void Hand(int64_t nanos) { FEvents.push_back({FrameOf(nanos), TEvent::TKind::ekHand, nanos}); }
    // S at `frame`, and again to stop.
    void Start(int64_t frame) { FEvents.push_back({frame, TEvent::TKind::ekStart}); }
    void Stop(int64_t frame) { FEvents.push_back({frame, TEvent::TKind::ekStop}); }
    // The clock's offset from `frame` on.
    void Offset(int64_t frame, int64_t nanos) { FEvents.push_back({frame, TEvent::TKind::ekOffset, nanos}); }
    // The server stalls at `frame` for `nanos` without skipping frames: from
    // then on its frames lag the time by that much more.
    void Stall(int64_t frame, int64_t nanos) { FEvents.push_back({frame, TEvent::TKind::ekStall, nanos}); }
    // A Link session's grid reaches the window at `frame`: `bpm`, its beat
    // `beat` at the moment of frame `beatFrame`.
    void Link(int64_t frame, double bpm, int64_t beatFrame, int64_t beat)
    {
        FEvents.push_back({frame, TEvent::TKind::ekLink, beatFrame, bpm, beat});
    }

    // The moment of `frame`, by the lag the server has when it plays it.
    int64_t TrueNanos(int64_t frame) const
    {
        return kOrigin + std::llround(static_cast<double>(frame - kFirstFrame) * 1e9 / kRate) + FLag;
    }
    int64_t FrameOf(int64_t nanos) const
    {
        return kFirstFrame + std::llround(static_cast<double>(nanos - kOrigin - FLag) * kRate / 1e9);
    }

    void Run(int64_t until)
    {
        std::stable_sort(FEvents.begin(), FEvents.end(), [](const TEvent& a, const TEvent& b) { return a.Frame < b.Frame; });
        std::array<uint32_t, 64> offsets{};
        bool downbeats[64] = {};
        size_t next = 0;
        for (int64_t first = kFirstFrame; first < until; first += kPeriod) {
            // A note is the window's a period after the cycle that carried
            // it; a tap by hand a period after its moment.
            const auto due = [&](const TEvent& e) {
                return e.Kind == TEvent::TKind::ekHand ? TrueNanos(first) - e.Value > kPeriodNanos
                                                       : e.Frame + kPeriod < first;
            };
            for (; next < FEvents.size() && due(FEvents[next]); ++next)
                Handle(FEvents[next]);
            FFollower.Cycle(first, TrueNanos(first));
            FFollower.Shift(FOffset);
            FFollower.SetStarted(FTransport.Started());
            const size_t n = FFollower.Render(FGrid.Read(), FTapKnown ? &FTap : nullptr, first == kFirstFrame, first,
                                              kPeriod, offsets.data(), offsets.size(), downbeats);
            if (FRequest) {
                FTransport.Request(FRunning, FFollower.TransportFrame(FRequestNanos));
                FRequest = false;
            }
            for (size_t i = 0; i < n; ++i) {
                const int64_t frame = first + offsets[i];
                if (FTransport.Tick(frame, downbeats[i]) == TTransportMessage::tmStart) {
                    if (!Receiver.Started())
                        Receiver.Start();
                    if (StartFrame < 0)
                        StartFrame = frame;
                    Starts.push_back(frame);
                }
                Receiver.Tick(frame);
                Ticks.push_back(frame);
            }
        }
    }

    // A receiver that counts from the first Start, the ticks and every Start.
    TClockReceiver Receiver;
    std::vector<int64_t> Ticks;
    int64_t StartFrame = -1;
    std::vector<int64_t> Starts;

    // A receiver started at frame `start` that counts the ticks until `end`.
    TClockReceiver ReceiverFrom(int64_t start, int64_t end) const
    {
        TClockReceiver receiver;
        receiver.Start();
        for (const int64_t tick : Ticks)
            if (tick >= start && tick <= end)
                receiver.Tick(tick);
        return receiver;
    }

private:
    struct TEvent {
        enum class TKind { ekNote, ekHand, ekStart, ekStop, ekOffset, ekStall, ekLink };
        int64_t Frame;
        TKind Kind;
        int64_t Value = 0;
        double Bpm = 0;
        int64_t Beat = 0;
    };

    void Handle(const TEvent& e)
    {
        switch (e.Kind) {
        case TEvent::TKind::ekNote:
            // As the MIDI menu does: timed by its frames from its sequence's first.
            FTap = {e.Frame, FTapClock.TapNanos(e.Frame, FFollower.Clock().NanosAt(e.Frame), FTapKnown)};
            FTapKnown = true;
            Tap(FTap.Nanos);
            break;
        case TEvent::TKind::ekHand:
            Tap(e.Value);
            break;
        case TEvent::TKind::ekStart:
        case TEvent::TKind::ekStop:
            FRunning = e.Kind == TEvent::TKind::ekStart;
            FRequest = true;
            FRequestNanos = TrueNanos(e.Frame);
            break;
        case TEvent::TKind::ekOffset:
            FOffset = e.Value;
            break;
        case TEvent::TKind::ekStall:
            FLag += e.Value;
            break;
        case TEvent::TKind::ekLink: {
            // As the Link menu does: the session's beat joins the count.
            const TBeatGridState running = FGrid.Read();
            const int64_t nanos = TrueNanos(e.Value);
            const TJoinedBeat joined = JoinCount(running, nanos, e.Beat, running.Bar);
            FGrid.Publish(e.Bpm, nanos, joined.Beat, joined.BarStart);
            break;
        }
        }
    }

    // As the window does with every tap.
    void Tap(int64_t nanos)
    {
        const TBeatGridState running = FGrid.Read();
        if (FRig.Tap(nanos, running, FRunning))
            FGrid.Publish(FRig.Bpm(), FRig.BeatNanos(), FRig.BeatNumber(), FRig.BarStart(running, FRunning));
    }

    std::vector<TEvent> FEvents;
    TBeatGrid FGrid;
    TRigTempo FRig;
    TFrameTapClock FTapClock{kRate};
    TFrameTap FTap;
    bool FTapKnown = false;
    TMidiClockFollower FFollower{kRate};
    TMidiTransport FTransport;
    bool FRunning = false;
    bool FRequest = false;
    int64_t FRequestNanos = 0;
    int64_t FOffset = 0;
    int64_t FLag = 0;
};

// Four notes at 120 and S half a beat after the fourth: Start on the fifth
// note's beat (beat 4), the first of the second bar, still at 120.
TSequence Prelude() { return TSequence().Steady(120, 5); }
constexpr int64_t kStartBeat = 4;

enum class TTaps { ttNotes, ttHands };

struct TCountCase {
    const char* Name;
    std::function<void(TSequence&)> Then;
    TTaps Taps = TTaps::ttNotes;
    int64_t JitterNanos = 0;       // hands only
    int64_t StallNanos = 0;        // at the sixth note after the Start
};

class ClockCountTest : public ::testing::TestWithParam<TCountCase> {};

TEST_P(ClockCountTest, theReceiversBeatIsEachTappedBeat)
{
    const TCountCase& c = GetParam();
    TSequence sequence = Prelude();
    c.Then(sequence);
    sequence.Steady(sequence.Bpm(), 8); // and the tempo held, to see the count settle
    const std::vector<TNote>& notes = sequence.Notes();

    TRigSim sim;
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> jitter(-c.JitterNanos, c.JitterNanos);
    std::vector<double> frames;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (c.StallNanos && i == kStartBeat + 6)
            sim.Stall(kNotesFrom + std::llround(notes[i].Seconds * kRate) - 12000, c.StallNanos);
        if (c.Taps == TTaps::ttNotes) {
            const int64_t frame = kNotesFrom + std::llround(notes[i].Seconds * kRate);
            sim.Note(frame);
            frames.push_back(static_cast<double>(frame));
        } else {
            // A hand keeps time in the room, not in the server's frames.
            const int64_t lag = c.StallNanos && i >= kStartBeat + 6 ? c.StallNanos : 0;
            const int64_t nanos = sim.TrueNanos(kNotesFrom) + std::llround(notes[i].Seconds * 1e9) + jitter(random);
            sim.Hand(nanos);
            frames.push_back(static_cast<double>(kNotesFrom) + static_cast<double>(nanos - sim.TrueNanos(kNotesFrom) - lag) * kRate / 1e9);
        }
    }
    sim.Start(kNotesFrom + 3 * 24'000 + 12'000);
    sim.Run(static_cast<int64_t>(frames.back()) + 24'000);

    ASSERT_TRUE(sim.Receiver.Started());
    EXPECT_NEAR(static_cast<double>(sim.StartFrame), frames[kStartBeat], c.JitterNanos ? 24'000 / 8 : 1.0)
        << "Start on the fifth note's beat";
    EXPECT_EQ(JudgeCount(sim.Receiver, notes, frames, kStartBeat, c.Taps == TTaps::ttNotes), "") << c.Name;
    EXPECT_EQ(JudgeIntervals(sim.Ticks, notes, frames, 0.7, 1.45), "") << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ClockCountTest,
    ::testing::Values(
        TCountCase{"aSteadyTempo", [](TSequence& s) { s.Steady(120, 8); }},
        TCountCase{"fivePercentFaster", [](TSequence& s) { s.Steady(126, 8); }},
        TCountCase{"fivePercentSlower", [](TSequence& s) { s.Steady(114, 8); }},
        // The first note of the new tempo is taken as a beat of the old, a
        // quarter off; the second confirms the change, the count a little
        // more off by then.
        TCountCase{"aQuarterFaster", [](TSequence& s) { s.Change(150, 0.35); }},
        TCountCase{"aQuarterSlower", [](TSequence& s) { s.Change(96, 0.35); }},
        TCountCase{"120To150To100",
                   [](TSequence& s) {
                       s.Change(150, 0.35).Steady(150, 6);
                       s.Change(100, 1.02);
                   }},
        TCountCase{"theBeatMovedAQuarterLate", [](TSequence& s) { s.Steady(120, 2).Move(0.25); }},
        TCountCase{"theBeatMovedAThirdLate", [](TSequence& s) { s.Steady(120, 2).Move(1.0 / 3); }},
        TCountCase{"theBeatMovedHalfABeatLate", [](TSequence& s) { s.Steady(120, 2).Move(0.5); }},
        TCountCase{"theBeatMovedAThirdEarly", [](TSequence& s) { s.Steady(120, 2).Move(-1.0 / 3); }},
        TCountCase{"aStrayHalfway", [](TSequence& s) { s.Steady(120, 2).Stray(0.5).Steady(120, 2); }},
        TCountCase{"aStrayOnAThird", [](TSequence& s) { s.Steady(120, 2).Stray(1.0 / 3).Steady(120, 2); }},
        TCountCase{"aStrayOnAQuarter", [](TSequence& s) { s.Steady(120, 2).Stray(0.25 - 0.01).Steady(120, 2); }},
        TCountCase{"aSkippedBeat", [](TSequence& s) { s.Steady(120, 2).Skip().Steady(120, 2); }},
        TCountCase{"handsWithin15ms", [](TSequence& s) { s.Steady(120, 24); }, TTaps::ttHands, 15 * kMs},
        TCountCase{"aStallOf100msUnderNotes", [](TSequence& s) { s.Steady(120, 16); }, TTaps::ttNotes, 0, 100 * kMs},
        TCountCase{"aStallOf100msUnderHands", [](TSequence& s) { s.Steady(120, 16); }, TTaps::ttHands, 0,
                   100 * kMs},
        // The sequence a band plays: creeping up, a jump in tempo, a stray, a
        // beat moved a third late, and a slower tempo.
        TCountCase{"aSet",
                   [](TSequence& s) {
                       s.Steady(126, 8);
                       s.Change(150, 0.35).Steady(150, 4).Stray(0.5).Steady(150, 4);
                       s.Move(1.0 / 3).Steady(150, 4);
                       s.Change(100, 1.02);
                   }}),
    [](const auto& param) { return std::string(param.param.Name); });

// Sends the prelude's notes (four at 120, S, a fifth), and more notes at 120
// up to `notes` in all; answers their frames.
std::vector<double> PlayPrelude(TRigSim& sim, int notes)
{
    std::vector<double> frames;
    for (int i = 0; i < notes; ++i) {
        sim.Note(kNotesFrom + i * 24'000);
        frames.push_back(static_cast<double>(kNotesFrom + i * 24'000));
    }
    sim.Start(kNotesFrom + 3 * 24'000 + 12'000);
    return frames;
}

// A Link session leads after the prelude (the notes stop): a peer moves its
// tempo to 130 keeping the beat, then forces a new phase a third of a beat
// later. The receiver counts on: each of the session's beats is its number in
// the count, within a frame four beats after each change.
TEST(ClockCountLinkTest, aPeersTempoAndPhaseBendTheCount)
{
    TRigSim sim;
    std::vector<double> frames = PlayPrelude(sim, 6); // beats 0 .. 5 at 120
    std::vector<TNote> beats;
    for (int64_t i = 0; i < 6; ++i)
        beats.push_back({0, i});
    // The session's beats, numbered its own way (from 1000), from beat 6 on.
    const double at130 = 48000.0 * 60 / 130;
    double frame = static_cast<double>(kNotesFrom + 5 * 24'000);
    sim.Link(kNotesFrom + 5 * 24'000 + 3'000, 130, kNotesFrom + 5 * 24'000, 1005);
    int64_t beat = 5;
    for (int i = 0; i < 8; ++i) {
        frame += at130;
        frames.push_back(frame);
        beats.push_back({0, ++beat, i == 0 ? TNote::TKind::nkChange : TNote::TKind::nkBeat, 0.1});
    }
    // Phase forced: the session's beats a third of a beat later from here.
    const double moved = frame + at130 / 3;
    sim.Link(static_cast<int64_t>(frame) + 2'000, 130, std::llround(moved), 1021);
    frame = moved;
    for (int i = 0; i < 10; ++i) {
        frame += at130;
        frames.push_back(frame);
        beats.push_back({0, ++beat, i == 0 ? TNote::TKind::nkChange : TNote::TKind::nkBeat, 0.36});
    }
    sim.Run(static_cast<int64_t>(frame) + 24'000);
    ASSERT_TRUE(sim.Receiver.Started());
    EXPECT_EQ(JudgeCount(sim.Receiver, beats, frames, kStartBeat, true), "");
    EXPECT_EQ(JudgeIntervals(sim.Ticks, beats, frames, 0.7, 1.45), "");
}

// The clock's offset moves its ticks against the beats: 30 ms later from the
// start, then 20 ms earlier. The count bends to the new place and goes on.
TEST(ClockCountOffsetTest, anOffsetMovesTheCountWithoutATickLostOrDoubled)
{
    TRigSim sim;
    sim.Offset(kFirstFrame, 30 * kMs);
    std::vector<double> frames = PlayPrelude(sim, 20);
    sim.Offset(kNotesFrom + 9 * 24'000 + 12'000, -20 * kMs);
    std::vector<TNote> beats;
    for (int64_t i = 0; i < 20; ++i) {
        // Where the receiver should count the beat: the note's frame moved by the offset.
        frames[static_cast<size_t>(i)] += (i < 10 ? 30 : -20) * 48.0;
        beats.push_back({0, i, i == 10 ? TNote::TKind::nkChange : TNote::TKind::nkBeat, 0.12});
    }
    sim.Run(kNotesFrom + 20 * 24'000);
    ASSERT_TRUE(sim.Receiver.Started());
    EXPECT_EQ(sim.StartFrame, kNotesFrom + 4 * 24'000 + 30 * 48);
    EXPECT_EQ(JudgeCount(sim.Receiver, beats, frames, kStartBeat, true), "");
    EXPECT_EQ(JudgeIntervals(sim.Ticks, beats, frames, 0.7, 1.45), "");
}

// Songs of musical taps as bench/clock_count.sh's soak plays them, one after
// another with a pause between (each at a new tempo): four notes, Start on
// the fifth, then tempos that creep and change, strays, moved and skipped
// beats, and Stop. Every song starts on its bar and the receiver finds each
// beat where the rules allow.
TEST(ClockCountSongsTest, aReceiverFollowsEverySong)
{
    std::mt19937 random(11);
    TRigSim sim;
    struct TSong {
        std::vector<TNote> Notes;
        std::vector<double> Frames;
    };
    std::vector<TSong> songs;
    int64_t from = kNotesFrom;
    for (int song = 0; song < 100; ++song) {
        TSong s{test::RandomSong(random, 40 + static_cast<int>(random() % 80)), {}};
        for (const TNote& note : s.Notes) {
            const int64_t frame = from + std::llround(note.Seconds * kRate);
            sim.Note(frame);
            s.Frames.push_back(static_cast<double>(frame));
        }
        sim.Start(std::llround((s.Frames[3] + s.Frames[4]) / 2));
        sim.Stop(static_cast<int64_t>(s.Frames.back()) + 24'000);
        from = static_cast<int64_t>(s.Frames.back()) + 4 * 48'000; // a pause: a run of its own
        songs.push_back(std::move(s));
    }
    sim.Run(from);
    for (size_t i = 0; i < songs.size(); ++i) {
        const TSong& s = songs[i];
        ASSERT_LT(i, sim.Starts.size());
        EXPECT_NEAR(static_cast<double>(sim.Starts[i]), s.Frames[4], 1.0) << "song " << i << ": Start on its bar";
        const TClockReceiver receiver = sim.ReceiverFrom(sim.Starts[i], static_cast<int64_t>(s.Frames.back()) + 24'000);
        EXPECT_EQ(JudgeCount(receiver, s.Notes, s.Frames, kStartBeat, true), "") << "song " << i;
        EXPECT_EQ(JudgeIntervals(receiver.Ticks(), s.Notes, s.Frames, 0.7, 1.45), "") << "song " << i;
    }
}

} // namespace
} // namespace pulsino
