// When a stream's frames are heard, from the server's timing reports: known
// after a window, steady through jitter, coarse reports and wild ones, moved
// only when the reports agree it strayed.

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
    // Jitter both ways of up to 2 ms around +50 µs.
    int64_t at = kFrame0 + 1'000'000'000;
    for (size_t i = 0; i < TStreamClock::kWindow; ++i, at += 40'000'000) {
        const int64_t jitter = 50'000 + (i % 2 == 0 ? 1 : -1) * static_cast<int64_t>(i) * 130'000;
        const TFrameClock& c = clock.Report(at, HeardAt(at, jitter));
        EXPECT_EQ(c.Known(), i + 1 == TStreamClock::kWindow) << i;
    }
    EXPECT_EQ(clock.Clock().Epoch, 1U);
    EXPECT_NEAR(static_cast<double>(clock.Clock().Frame0Nanos - kFrame0), 50'000, 140'000);
    EXPECT_EQ(clock.Moves(), 0U);
}

// After the first placing: which runs of reports move the clock.
TEST(StreamClock, movesOnlyWhenTheReportsAgreeItStrayed)
{
    struct TCase {
        const char* Name;
        int64_t Shift;    // every later report's error
        int64_t Sawtooth; // and on top, an error running from 0 down to this over 7 reports
        int64_t Wild;     // one report among them this far off (0: none)
        bool Moves;
    };
    const TCase cases[] = {
        {"steady", 0, 0, 0, false},
        {"within the tolerance", TStreamClock::kToleranceNanos - 50'000, 0, 0, false},
        {"one wild report", 0, 0, 90'000'000, false},
        {"strayed late", 2'000'000, 0, 0, true},
        {"strayed early", -700'000, 0, 0, true},
        // A server that tells its position by periods of 5.3 ms.
        {"coarse reports", 0, -5'300'000, 0, false},
        {"coarse reports, strayed", 12'000'000, -5'300'000, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStreamClock clock(kRate);
        int64_t at = kFrame0;
        for (size_t i = 0; i < TStreamClock::kWindow; ++i, at += 40'000'000)
            clock.Report(at, HeardAt(at, c.Sawtooth / 2));
        ASSERT_NEAR(static_cast<double>(clock.Clock().Frame0Nanos - kFrame0), static_cast<double>(c.Sawtooth / 2), 1000);
        for (size_t i = 0; i < 3 * TStreamClock::kWindow; ++i, at += 250'000'000) {
            const int64_t error = i == 7 && c.Wild != 0 ? c.Wild : c.Shift + c.Sawtooth * static_cast<int64_t>(i % 7) / 6;
            clock.Report(at, HeardAt(at, error));
        }
        EXPECT_EQ(clock.Moves(), c.Moves ? 1U : 0U);
        const int64_t expected = c.Moves ? kFrame0 + c.Shift + c.Sawtooth / 2 : kFrame0 + c.Sawtooth / 2;
        EXPECT_NEAR(static_cast<double>(clock.Clock().Frame0Nanos), static_cast<double>(expected),
                    static_cast<double>(1000 - c.Sawtooth / 4));
    }
}

} // namespace
} // namespace pulsino
