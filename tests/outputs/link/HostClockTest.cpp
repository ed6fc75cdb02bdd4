// Link's host time and the monotonic clock: the offset read between them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BeatGrid.h"
#include "HostClock.h"

namespace pulsino {
namespace {

// A clock that answers the given times in turn.
struct TScriptedClock {
    std::vector<int64_t> Times;
    size_t Next = 0;
    int64_t operator()() { return Times.at(Next++); }
};

TEST(ClockOffsetTest, shouldTakeTheMiddleOfTheTightestRead)
{
    // Three reads of steady/other/steady: windows of 200, 20 and 60 ns.
    TScriptedClock steady{{1000, 1200, 2000, 2020, 3000, 3060}};
    TScriptedClock other{{50, 500, 900}};
    EXPECT_EQ(ClockOffset(std::ref(steady), std::ref(other)), 2010 - 500);
}

TEST(ClockOffsetTest, shouldConvertBetweenLinkTimeAndMonotonicTimeBothWays)
{
    const int64_t now = SteadyNanos();
    const int64_t micros = SteadyToHostMicros(now);
    // Both clocks count from boot and part by the system's slewing (about 0.1 s
    // an hour here), so a conversion that took one for the other is caught.
    EXPECT_LE(std::llabs(micros * 1000 - RawNanos()), 1'000'000);
    EXPECT_LE(std::llabs(HostMicrosToSteady(micros) - now), 20'000); // rounding, and two reads of the offset
}

} // namespace
} // namespace pulsino
