#include "BeatGrid.h"

#include <chrono>
#include <cmath>

namespace pulsino {

int64_t SteadyNanos() noexcept
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double TBeatGridState::BeatAt(int64_t nanos) const noexcept
{
    // The difference is taken in integers first: a double holds it exactly for
    // centuries, where the two absolute times would lose their last digits.
    return static_cast<double>(nanos - BeatNanos) / NanosPerBeat();
}

int64_t TBeatGridState::NanosAt(double beat) const noexcept
{
    return BeatNanos + std::llround(beat * NanosPerBeat());
}

void TBeatGrid::Publish(double bpm, int64_t beatNanos) noexcept
{
    const std::lock_guard lock(FWriters);
    const uint64_t sequence = FSequence.load(std::memory_order_relaxed);
    FSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    FBpm.store(bpm, std::memory_order_relaxed);
    FBeatNanos.store(beatNanos, std::memory_order_relaxed);
    FSequence.store(sequence + 2, std::memory_order_release);
}

TBeatGridState TBeatGrid::Read() const noexcept
{
    TBeatGridState state;
    for (;;) {
        const uint64_t before = FSequence.load(std::memory_order_acquire);
        state.Bpm = FBpm.load(std::memory_order_relaxed);
        state.BeatNanos = FBeatNanos.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint64_t after = FSequence.load(std::memory_order_relaxed);
        if (before == after && (before & 1) == 0) {
            state.Version = before / 2;
            return state;
        }
    }
}

} // namespace pulsino
