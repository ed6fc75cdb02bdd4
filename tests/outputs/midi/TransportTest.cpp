// MIDI transport on the clock's ticks: where Start and Stop land for a grid,
// a bar, the moment they were asked for and the clock's offset, on a stream
// whose cycles wake exactly on time (ClockTimingTest covers late cycles).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BeatGrid.h"
#include "MidiClockFollower.h"
#include "MidiTransport.h"

namespace pulsino {
namespace {

constexpr double kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr int64_t kStartNanos = 1'000'000'000; // frame 0's moment
constexpr int64_t kBeatFrame = 96'000;         // the grid's beat
constexpr int64_t kBeat = 24'000;              // frames a beat at 120 BPM
constexpr int64_t kTick = 1'000;

int64_t NanosOf(double frame) { return kStartNanos + std::llround(frame * 1e9 / kRate); }

struct TSent {
    int64_t Frame;
    TTransportMessage Message;
};

// A Start (run) or Stop asked for the moment of frame `Asked`, heard by the
// first cycle after frame `Heard` (by default when it was asked; a Link
// session tells of its bar ahead of time).
struct TRequest {
    bool Run;
    int64_t Asked;
    int64_t Heard = -1;
    int64_t HeardAt() const { return Heard < 0 ? Asked : Heard; }
};

// Runs the follower and the transport from frame 0 to `end`, with `requests`
// in the order they are heard, and answers what went out besides the ticks;
// `ticks` counts the ticks.
std::vector<TSent> Play(const TBeatGridState& grid, const std::vector<TRequest>& requests, int64_t end,
                       int64_t offsetNanos = 0, size_t* ticks = nullptr)
{
    TMidiClockFollower follower(kRate);
    follower.Shift(offsetNanos);
    TMidiTransport transport;
    std::vector<TSent> sent;
    uint32_t offsets[16];
    bool downbeats[16];
    size_t next = 0;
    for (int64_t first = 0; first < end; first += kPeriod) {
        follower.Cycle(first, NanosOf(static_cast<double>(first)));
        const size_t n = follower.Render(grid, nullptr, first == 0, first, kPeriod, offsets, 16, downbeats);
        // A request is seen by the first cycle that starts after it.
        for (; next < requests.size() && requests[next].HeardAt() < first; ++next)
            transport.Request(requests[next].Run, follower.TransportFrame(NanosOf(static_cast<double>(requests[next].Asked))));
        for (size_t i = 0; i < n; ++i) {
            const int64_t frame = first + offsets[i];
            if (const TTransportMessage message = transport.Tick(frame, downbeats[i]); message != TTransportMessage::tmNone)
                sent.push_back({frame, message});
        }
        if (ticks)
            *ticks += n;
    }
    return sent;
}

TBeatGridState Grid(int64_t beat, int bar)
{
    TBeatGridState grid{120, NanosOf(kBeatFrame), 1};
    grid.Beat = beat;
    grid.Bar = bar;
    return grid;
}

TEST(MidiTransport, startsOnTheFirstTickOfTheNextBar)
{
    struct TCase {
        const char* What;
        int64_t Beat; // the number of the grid's beat
        int Bar;
        int64_t Asked; // frame
        int64_t Start; // frame
        int64_t Heard = -1;
    };
    for (const TCase& c : {
             TCase{"the fourth tap's beat, four a bar: the fifth beat", 3, 4, kBeatFrame + 100, kBeatFrame + kBeat},
             TCase{"three a bar: beat 3 is a bar's first, so the next is 6", 3, 3, kBeatFrame + 100, kBeatFrame + 3 * kBeat},
             TCase{"one a bar: every beat", 3, 1, kBeatFrame + 100, kBeatFrame + kBeat},
             TCase{"asked for on the bar's frame itself (a Link session)", 3, 4, kBeatFrame + kBeat, kBeatFrame + kBeat,
                   kBeatFrame},
             TCase{"half a tick late still takes it", 3, 4, kBeatFrame + kBeat + kTick / 2 - 1, kBeatFrame + kBeat,
                   kBeatFrame},
             TCase{"heard too late for the bar's tick: the bar after", 3, 4, kBeatFrame + kBeat, kBeatFrame + 5 * kBeat},
             TCase{"a tick late: the bar after", 3, 4, kBeatFrame + kBeat + kTick, kBeatFrame + 5 * kBeat},
             TCase{"negative beat numbers (a session's)", -1, 4, kBeatFrame + 100, kBeatFrame + kBeat},
             TCase{"sixteen a bar, asked before the grid's beat", 17, 16, kBeatFrame - 5 * kBeat,
                   kBeatFrame - kBeat},
         }) {
        const std::vector<TSent> sent = Play(Grid(c.Beat, c.Bar), {{true, c.Asked, c.Heard}}, kBeatFrame + 20 * kBeat);
        ASSERT_EQ(sent.size(), 1u) << c.What;
        EXPECT_EQ(sent[0].Message, TTransportMessage::tmStart) << c.What;
        EXPECT_EQ(sent[0].Frame, c.Start) << c.What;
    }
}

TEST(MidiTransport, stopsOnTheNextTickAndTheTwoTakeEachOtherBack)
{
    const TBeatGridState grid = Grid(0, 4);
    // Started on the next bar, stopped at the first tick after the request.
    std::vector<TSent> sent = Play(grid, {{true, kBeatFrame + 10}, {false, kBeatFrame + 6 * kBeat + 10}},
                                  kBeatFrame + 10 * kBeat);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Frame, kBeatFrame + 4 * kBeat);
    EXPECT_EQ(sent[1].Message, TTransportMessage::tmStop);
    EXPECT_EQ(sent[1].Frame, kBeatFrame + 6 * kBeat + kTick);

    // A Stop before the bar came takes the Start back: nothing goes out.
    sent = Play(grid, {{true, kBeatFrame + 10}, {false, kBeatFrame + 2 * kBeat}}, kBeatFrame + 10 * kBeat);
    EXPECT_TRUE(sent.empty());
    // A Stop while stopped sends nothing either.
    sent = Play(grid, {{false, kBeatFrame + 10}}, kBeatFrame + 10 * kBeat);
    EXPECT_TRUE(sent.empty());
    // A Start after a Stop not yet sent: it stays running, no Stop goes out.
    sent = Play(grid, {{true, kBeatFrame + 10}, {false, kBeatFrame + 6 * kBeat + 10}, {true, kBeatFrame + 6 * kBeat + 20}},
               kBeatFrame + 10 * kBeat);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Message, TTransportMessage::tmStart);
}

TEST(MidiTransport, theClockOffsetMovesTicksAndStartAlike)
{
    for (const int64_t offsetMs : {-100, -7, 0, 10, 100}) {
        const int64_t shift = offsetMs * 48; // frames
        size_t ticks = 0;
        const std::vector<TSent> sent =
            Play(Grid(3, 4), {{true, kBeatFrame + 100}}, kBeatFrame + 8 * kBeat, offsetMs * 1'000'000, &ticks);
        ASSERT_EQ(sent.size(), 1u) << offsetMs;
        EXPECT_EQ(sent[0].Frame, kBeatFrame + kBeat + shift) << offsetMs;
        EXPECT_GT(ticks, 0u);
    }
}

// Asked for by a MIDI message, its own frame counts even when the stream's
// time moved since (a stall): the Stop goes out on the first tick from it.
TEST(MidiTransport, aMessagesOwnFrameCountsWhateverTheTimeDid)
{
    TMidiClockFollower follower(kRate);
    uint32_t offsets[16];
    for (int64_t first = 0; first < 48000; first += kPeriod) {
        follower.Cycle(first, NanosOf(static_cast<double>(first)));
        follower.Render(Grid(0, 4), nullptr, first == 0, first, kPeriod, offsets, 16);
    }
    // The message came at frame 30000, then the frames fell 12 ms behind the time.
    const TFrameTap message{30'000, NanosOf(30'000)};
    for (int64_t first = 48000; first < 96000; first += kPeriod)
        follower.Cycle(first, NanosOf(static_cast<double>(first)) + 12'000'000);
    EXPECT_EQ(follower.TransportFrame(message.Nanos, &message), 30'000 - kTick / 2);
    EXPECT_NEAR(follower.TransportFrame(message.Nanos), 30'000 - 576 - kTick / 2, 1) << "by the time alone";
    const TFrameTap other{30'000, message.Nanos + 1};
    EXPECT_NEAR(follower.TransportFrame(message.Nanos, &other), 30'000 - 576 - kTick / 2, 1) << "another moment";
}

} // namespace
} // namespace pulsino
