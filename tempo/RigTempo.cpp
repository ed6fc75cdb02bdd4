#include "RigTempo.h"

#include <algorithm>
#include <cmath>

namespace pulsino {

void TRigTempo::NewRun() noexcept
{
    FRunTaps = 0;
    FIntervalCount = 0;
    FHasBeforeLast = false;
    FLastStray = false;
    FRunIntervalBeforeLast = 0;
}

void TRigTempo::Adopt(double bpm, int64_t beatNanos, int64_t beat) noexcept
{
    NewRun();
    FBpm = bpm;
    FBeatNanos = beatNanos;
    FBeat = beat;
}

void TRigTempo::Open(int64_t nanos, const TBeatGridState& running) noexcept
{
    NewRun();
    FRunBase = running.NearestBeat(nanos);
    FRunPublished = false;
    FTaken[0] = {0, nanos};
    FRunTaps = 1;
    FLast = nanos;
}

void TRigTempo::Take(int64_t nanos, double interval) noexcept
{
    const TTaken& last = FTaken[(FRunTaps - 1) % kFitTaps];
    // Whole beats since the last tap taken: more than one after a stray only.
    const int64_t beats = std::max<int64_t>(1, std::llround(static_cast<double>(nanos - last.Nanos) / interval));
    FTaken[FRunTaps % kFitTaps] = {last.Beat + beats, nanos};
    ++FRunTaps;
    FIntervals[FIntervalCount % kMedianIntervals] = interval;
    ++FIntervalCount;
    FLastStray = false;
}

double TRigTempo::RunInterval() const noexcept
{
    const size_t count = std::min(FIntervalCount, kMedianIntervals);
    if (count == 0)
        return 0;
    std::array<double, kMedianIntervals> sorted = FIntervals;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count));
    return count % 2 == 1 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2;
}

void TRigTempo::Publish(const TBeatGridState& running, bool transportRunning) noexcept
{
    // Least squares of time against beat over the last taps taken, in whole
    // integers up to the one division, so that evenly spaced taps give their
    // spacing exactly.
    const size_t count = std::min(FRunTaps, kFitTaps);
    const size_t first = FRunTaps - count;
    const TTaken& origin = FTaken[first % kFitTaps];
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t sxx = 0;
    int64_t sxy = 0;
    for (size_t i = first; i < FRunTaps; ++i) {
        const TTaken& t = FTaken[i % kFitTaps];
        const int64_t x = t.Beat - origin.Beat;
        const int64_t y = t.Nanos - origin.Nanos;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const auto n = static_cast<int64_t>(count);
    const int64_t denominator = n * sxx - sx * sx; // beats²
    const int64_t numerator = n * sxy - sx * sy;   // beats · ns
    if (denominator <= 0 || numerator <= 0)
        return;
    // 60e9 · denominator / numerator, rounded once.
    FBpm = static_cast<double>(static_cast<long double>(60'000'000'000) * denominator / numerator);
    const TTaken& latest = FTaken[(FRunTaps - 1) % kFitTaps];
    if (!FRunPublished && !transportRunning && running.HasTempo())
        FRunBase = running.NearestBeat(latest.Nanos) - latest.Beat;
    FRunPublished = true;
    FBeatNanos = FTaken[(FRunTaps - 1) % kFitTaps].Nanos;
    FBeat = FRunBase + FTaken[(FRunTaps - 1) % kFitTaps].Beat;
    FRunFirst = FRunBase;
}

bool TRigTempo::Tap(int64_t nanos, const TBeatGridState& running, bool transportRunning, bool wholeBeats) noexcept
{
    if (FRunTaps == 0) {
        Open(nanos, running);
        return false;
    }
    if (nanos <= FLast)
        return false; // no interval at all: a double of the last tap
    const int64_t gap = nanos - FLast;
    const double run = RunInterval();
    const double beat = HasTempo() && FIntervalCount > 0 ? 60e9 / FBpm : run;
    const auto pause = beat > 0 ? std::max<int64_t>(kMinPauseNanos, static_cast<int64_t>(2 * beat)) : kFirstPauseNanos;
    if (gap > pause) {
        Open(nanos, running);
        return false;
    }

    bool taken = false;
    double runNow = run; // the run's interval as this tap came, for the next tap's change
    if (FIntervalCount == 0) {
        // The run's second tap: nothing yet to compare it with.
        Take(nanos, static_cast<double>(gap));
        taken = true;
    } else {
        const auto previous = static_cast<double>(FLast - FBeforeLast);
        const auto current = static_cast<double>(gap);
        const double before = FRunIntervalBeforeLast;
        const bool agree = std::abs(previous - current) <= kOutlier * (previous + current) / 2;
        const auto side = [before](double interval) {
            return interval > before * (1 + kChange) ? 1 : interval < before * (1 - kChange) ? -1 : 0;
        };
        const TTaken& last = FTaken[(FRunTaps - 1) % kFitTaps];
        const auto sinceTaken = static_cast<double>(nanos - last.Nanos);
        const double beats = std::max(1.0, std::round(sinceTaken / run));
        const bool onGrid = std::abs(sinceTaken - beats * run) <= kOutlier * run;
        // A stray within the beat and this tap back on the next one: the two
        // halves of a beat agree with each other, but nothing changed.
        const bool backOnTheBeat = FLastStray && onGrid && beats == 1;
        // A kick on 1 and 3: two intervals of whole beats, both skipping some.
        const auto skips = [run](double interval) {
            const double whole = std::round(interval / run);
            return whole >= 2 && std::abs(interval - whole * run) <= kOutlier * run;
        };
        const bool skipping = wholeBeats && skips(previous) && skips(current);
        if (FHasBeforeLast && before > 0 && agree && side(previous) != 0 && side(previous) == side(current) &&
            !backOnTheBeat && !skipping) {
            // A new tempo: the run starts again at the tap before these two.
            const int64_t start = FBeforeLast;
            const int64_t middle = FLast;
            Open(start, running);
            FLast = middle;
            Take(middle, previous);
            Take(nanos, current);
            runNow = RunInterval(); // the next change is one from the new tempo
            taken = true;
        } else if (onGrid) {
            Take(nanos, sinceTaken / beats);
            taken = true;
        } else if (FLastStray && std::abs(current - run) <= kOutlier * run) {
            // In time with the stray before it rather than with the run's last
            // tap: the beat moved. The fit starts again from the stray.
            const size_t intervals = FIntervalCount;
            const std::array<double, kMedianIntervals> kept = FIntervals;
            Open(FLast, running);
            FIntervals = kept;
            FIntervalCount = intervals;
            Take(nanos, current);
            taken = true;
        }
    }
    FRunIntervalBeforeLast = runNow;
    FBeforeLast = FLast;
    FHasBeforeLast = true;
    FLast = nanos;
    if (!taken) {
        FLastStray = true;
        return false;
    }
    Publish(running, transportRunning);
    return true;
}

} // namespace pulsino
