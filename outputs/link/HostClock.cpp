/*
 * Both conversions sample the offset between the two clocks through RawOffset, then add it on the
 * way to steady time and subtract it on the way back.
 */
#include "HostClock.h"

#include <ctime>
#include <limits>

#include "BeatGrid.h"

namespace pulsino {

namespace {

int64_t RawOffset()
{
    return ClockOffset([] { return SteadyNanos(); }, [] { return RawNanos(); });
}

} // namespace

int64_t ClockOffset(const std::function<int64_t()>& steady, const std::function<int64_t()>& other)
{
    int64_t best = 0;
    int64_t bestWindow = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < 3; ++i) {
        const int64_t before = steady();
        const int64_t time = other();
        const int64_t after = steady();
        if (after - before < bestWindow) {
            bestWindow = after - before;
            // Halving the window first keeps the sum small: steady reads of 1000 and 1040 around
            // an other of 300 give 1000 + 20 - 300 = 720.
            best = before + (after - before) / 2 - time;
        }
    }
    return best;
}

int64_t RawNanos() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t HostMicrosToSteady(int64_t micros) { return micros * 1000 + RawOffset(); }

int64_t SteadyToHostMicros(int64_t nanos)
{
    // Rounded to the nearest microsecond, Link's unit.
    const int64_t raw = nanos - RawOffset();
    // Integer division cuts toward zero, so half a unit goes on away from zero first: 1500 gives
    // 2, -1500 gives -2.
    return (raw >= 0 ? raw + 500 : raw - 500) / 1000;
}

} // namespace pulsino
