// When a stream's frames are heard, from the server's timing reports: known
// after a window, steady through jitter and single wild reports, moved only
// when the reports agree it strayed.

#include <gtest/gtest.h>

#include <cstdint>

#include "StreamClock.h"

namespace pulsino {
namespace {

constexpr double kRate = 48000;
constexpr int64_t kFrame0 = 5'000'000'000; // when frame 0 is heard, in truth

// A report at `nanos` of the frame heard then, `errorNanos` off the truth.
double HeardAt(int64_t nanos, int64_t errorNanos = 0)
{
    return static_cast<double>(nanos - kFrame0 - errorNanos) * kRate / 1e9;
}

TEST(StreamClock, unknownUntilAWindowThenTheMedian)
{
    TStreamClock clock(kRate);
    // Jitter both ways of up to 2 ms, as a server's block size gives.
    const int64_t jitter[] = {2'000'000, -1'500'000, 300'000, -200'000, 0, 1'000'000, -2'000'000, 100'000, 50'000};
    static_assert(std::size(jitter) == TStreamClock::kWindow);
    int64_t at = kFrame0 + 1'000'000'000;
    for (size_t i = 0; i < std::size(jitter); ++i, at += 40'000'000) {
        const TFrameClock& c = clock.Report(at, HeardAt(at, jitter[i]));
        EXPECT_EQ(c.Known(), i + 1 == std::size(jitter)) << i;
    }
    EXPECT_EQ(clock.Clock().Epoch, 1U);
    EXPECT_NEAR(static_cast<double>(clock.Clock().Frame0Nanos - kFrame0), 50'000, 1000); // the median's error
    EXPECT_EQ(clock.Moves(), 0U);
}

// After the first placing: which runs of reports move the clock.
TEST(StreamClock, movesOnlyWhenTheReportsAgreeItStrayed)
{
    struct TCase {
        const char* Name;
        int64_t Error;    // every later report's error
        int64_t Wild;     // one report among them this far off (0: none)
        bool Moves;
    };
    const TCase cases[] = {
        {"steady", 0, 0, false},
        {"within the tolerance", TStreamClock::kToleranceNanos - 50'000, 0, false},
        {"one wild report", 0, 90'000'000, false},
        {"strayed late", 2'000'000, 0, true},
        {"strayed early", -700'000, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStreamClock clock(kRate);
        int64_t at = kFrame0;
        for (size_t i = 0; i < TStreamClock::kWindow; ++i, at += 40'000'000)
            clock.Report(at, HeardAt(at));
        ASSERT_EQ(clock.Clock().Frame0Nanos, kFrame0);
        for (size_t i = 0; i < 3 * TStreamClock::kWindow; ++i, at += 250'000'000)
            clock.Report(at, HeardAt(at, i == 7 ? c.Wild : c.Error));
        EXPECT_EQ(clock.Moves(), c.Moves ? 1U : 0U);
        EXPECT_EQ(clock.Clock().Epoch, c.Moves ? 2U : 1U);
        const int64_t expected = c.Moves ? kFrame0 + c.Error : kFrame0;
        EXPECT_NEAR(static_cast<double>(clock.Clock().Frame0Nanos), static_cast<double>(expected), 1000);
    }
}

} // namespace
} // namespace pulsino
