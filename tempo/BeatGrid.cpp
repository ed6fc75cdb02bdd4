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
    FState.Write(bpm, beatNanos);
}

TBeatGridState TBeatGrid::Read() const noexcept
{
    TBeatGridState state;
    FState.Read(state.Bpm, state.BeatNanos, state.Version);
    return state;
}

} // namespace pulsino
