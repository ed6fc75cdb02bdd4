#pragma once
// Link keeps its host times on its own clock (CLOCK_MONOTONIC_RAW on Linux);
// the beat grid keeps them on the monotonic clock (SteadyNanos). The two tick
// at slightly different rates (the system slews CLOCK_MONOTONIC, by at most
// 500 ppm, never RAW), so their offset is sampled afresh for every conversion
// instead of once.

#include <cstdint>
#include <functional>

namespace pulsino {

// The offset to add to a time of `other` to get the same moment on `steady`,
// both in nanoseconds. Reads steady, other, steady back to back a few times and
// keeps the tightest read, taking the middle of its two steady times, so the
// result is off by at most half of that read's window (tens of ns).
int64_t ClockOffset(const std::function<int64_t()>& steady, const std::function<int64_t()>& other);

// The nanoseconds of CLOCK_MONOTONIC_RAW, the clock of Link's host times.
int64_t RawNanos() noexcept;

// Link host time (microseconds of CLOCK_MONOTONIC_RAW) <-> SteadyNanos, with
// the offset sampled now.
int64_t HostMicrosToSteady(int64_t micros);
int64_t SteadyToHostMicros(int64_t nanos);

} // namespace pulsino
