#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TapClock.h"

namespace pulsino {
namespace {

struct TTap {
    uint64_t EventTime; // 0: the event brings no time
    uint32_t Now;       // the tick source when the tap is handled
    bool Opens;         // no sequence is open
    uint32_t Tick;      // the tick the tap is timed by
};

struct TCase {
    const char* Name;
    std::vector<TTap> Taps;
};

// Handling runs late by a different amount each time; the event clock runs
// 9000 ms ahead of the tick source.
const TCase kCases[] = {
    {"timed taps keep their event times, however late they are handled",
     {{10000, 1040, true, 10000}, {10500, 1580, false, 10500}, {11000, 2003, false, 11000}}},
    {"event times wrap at 2^32 as the tick does",
     {{4294967000u, 50, true, 4294967000u}, {(1ull << 32) + 204, 560, false, 204}}},
    {"untimed taps before any event time use the tick source",
     {{0, 1000, true, 1000}, {0, 1500, false, 1500}}},
    {"an untimed tap among timed ones is moved onto the event clock",
     {{10000, 1040, true, 10000}, {0, 1540, false, 10500}, {11000, 2010, false, 11000}}},
    {"a sequence opened on the tick source stays on it; the next one takes the event clock",
     {{0, 1000, true, 1000}, {10540, 1540, false, 1540}, {11000, 2100, false, 2100},
      {20000, 11030, true, 20000}, {0, 11530, false, 20500}}},
};

TEST(TapClock, oneSequenceNeverMixesTheTwoClocks)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        TTapClock clock;
        for (const TTap& tap : c.Taps)
            EXPECT_EQ(clock.TapTick(tap.EventTime, tap.Now, tap.Opens), tap.Tick) << "event time " << tap.EventTime;
    }
}

} // namespace
} // namespace pulsino
