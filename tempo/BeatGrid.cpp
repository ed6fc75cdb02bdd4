/*
 * Converts between monotonic time and beat numbers, and shares the current grid between threads.
 * Publish writes tempo, beat and bar start as one state; SetBar stores the bar length separately,
 * so Read can pair a new length with an older tempo.
 */
#include "BeatGrid.h"

#include <algorithm>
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

int64_t TBeatGridState::NearestBeat(int64_t nanos) const noexcept
{
    if (!HasTempo())
        return 0;
    // Rounds halves down: position 1.5 gives ceil(1.0) = 1, while 1.6 gives ceil(1.1) = 2.
    return Beat + static_cast<int64_t>(std::ceil(BeatAt(nanos) - 0.5));
}

TJoinedBeat JoinCount(const TBeatGridState& running, int64_t nanos, int64_t beat, int bar) noexcept
{
    const int64_t number = running.HasTempo() ? running.NearestBeat(nanos) : beat;
    // Steps back by the incoming beat's place in its bar: beat 6 in bars of 4 lies 2 in, so number
    // 42 gives bar start 40.
    return {number, number - BeatInBar(beat, bar)};
}

void TBeatGrid::Publish(double bpm, int64_t beatNanos, int64_t beat, int64_t barStart) noexcept
{
    const std::lock_guard lock(FWriters);
    FState.Write(bpm, beatNanos, beat, barStart);
}

void TBeatGrid::SetBar(int bar) noexcept
{
    FBar.store(std::clamp(bar, kMinBar, kMaxBar), std::memory_order_relaxed);
}

TBeatGridState TBeatGrid::Read() const noexcept
{
    TBeatGridState state;
    FState.Read(state.Version, state.Bpm, state.BeatNanos, state.Beat, state.BarStart);
    state.Bar = FBar.load(std::memory_order_relaxed);
    return state;
}

} // namespace pulsino
