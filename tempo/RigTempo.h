#pragma once
// The tempo and beat that the outputs follow (MIDI clock, Link, the click),
// taken from taps by rules of their own, apart from what the window shows:
//
// - Runs. A run of taps publishes from its second tap. A tap after a pause
//   longer than two of the run's beats (at least kMinPauseNanos) opens a new
//   run, whatever came before; so do Reset and the auto-reset (NewRun).
// - Strays. A tap whose interval lies more than kOutlier away from the run's
//   interval is left out: it moves neither the tempo nor the beat. The tap
//   after a stray is measured from the last tap taken, so one early or late
//   tap costs nothing.
// - Changes. Two intervals in a row that agree with each other but both lie
//   more than kChange from the run's, on the same side, open a new run at the
//   tap before them: a new tempo is followed from its second tap. A stray
//   within the beat followed by a tap back on the run's next beat (a note
//   halfway between two beats) is no change: the tap is taken as the beat.
//   Taps of a drummer's kick (`wholeBeats`) that skip whole beats in a row
//   (a kick on 1 and 3 only) are skipped beats, never a change: a kick that
//   thins out says nothing of the band's tempo.
// - Tempo. The run's interval is fitted (least squares) to its last kFitTaps
//   taps taken, after the last kMedianIntervals intervals are checked against
//   their median: one more than kOutlier away is left out. The fit over a few
//   more taps than the median's window halves the error of hand jitter.
// - Beat: the last tap taken. Beats are numbered in one count across runs, so
//   that a receiver counting clock ticks finds each tapped beat where its
//   number says: each tap taken is its whole beats after the last one taken,
//   and a run joins the running count (the grid the outputs follow, handed in
//   with each tap; without one, its first tap is 0). While the transport runs
//   its first tap takes the nearest beat, so that a started receiver keeps
//   the band's bars; stopped, the tap that first publishes takes it, so that
//   the count has the least to catch up (a new tempo after a pause).
//
// Time is whatever the caller counts in nanoseconds (the monotonic clock, or
// frames turned into nanoseconds), unrounded: notes 22 500 frames apart at
// 48 kHz (468 750 000 ns) publish 128 BPM exactly.

#include <array>
#include <cstddef>
#include <cstdint>

#include "BeatGrid.h"

namespace pulsino {

class TRigTempo {
public:
    static constexpr int64_t kMinPauseNanos = 1'500'000'000;
    // A run of one tap has no beat yet: a pause longer than the slowest beat
    // the outputs follow (20 BPM) opens a new one.
    static constexpr int64_t kFirstPauseNanos = 3'000'000'000;
    static constexpr double kOutlier = 0.25;
    static constexpr double kChange = 0.10;
    static constexpr size_t kMedianIntervals = 4;
    static constexpr size_t kFitTaps = 8;

    // A tap at `nanos` (not before the last one); `running` is the grid the
    // outputs count now, which numbers a new run, and `transportRunning`
    // whether a receiver was started on it; `wholeBeats`: the tap is a
    // drummer's kick, whose skipped beats never make a change. True when it
    // changed the published tempo and beat.
    bool Tap(int64_t nanos, const TBeatGridState& running = {}, bool transportRunning = false,
             bool wholeBeats = false) noexcept;

    // Reset, Esc or the auto-reset: the next tap opens a new run. What was
    // published stays published.
    void NewRun() noexcept;

    // A tempo set by hand (doubled, halved, nudged, typed) from the beat
    // `beat` of the count at `beatNanos`: it is what was published now, and
    // the next tap opens a new run, which joins the count as any does.
    void Adopt(double bpm, int64_t beatNanos, int64_t beat) noexcept;

    // Whether a tempo was published, the tempo in BPM and its beat.
    bool HasTempo() const noexcept { return FBpm > 0; }
    double Bpm() const noexcept { return FBpm; }
    int64_t BeatNanos() const noexcept { return FBeatNanos; }
    // The beat's number in the count.
    int64_t BeatNumber() const noexcept { return FBeat; }
    // The number of the first tap of the run that published it.
    int64_t RunFirstBeat() const noexcept { return FRunFirst; }
    // The beat number that starts the bars of what was published: while the
    // transport runs (`running` a grid counted by a started receiver), the
    // bars carry on through new runs; stopped, a run's first tap is a bar's
    // first beat.
    int64_t BarStart(const TBeatGridState& running, bool transportRunning) const noexcept
    {
        return transportRunning && running.HasTempo() ? running.BarStart : FRunFirst;
    }

    // Taps taken into the open run (0: none open).
    size_t RunTaps() const noexcept { return FRunTaps; }

private:
    struct TTaken {
        int64_t Beat = 0; // beats since the run's first tap
        int64_t Nanos = 0;
    };

    void Open(int64_t nanos, const TBeatGridState& running) noexcept;
    void Take(int64_t nanos, double interval) noexcept;
    double RunInterval() const noexcept;
    double FittedInterval() const noexcept;
    void Publish(const TBeatGridState& running, bool transportRunning) noexcept;

    // The run's taps taken, a ring of the last kFitTaps.
    std::array<TTaken, kFitTaps> FTaken{};
    int64_t FRunBase = 0; // the count's number of the run's first tap
    bool FRunPublished = false;
    size_t FRunTaps = 0;
    // The intervals taken, per beat, a ring of the last kMedianIntervals.
    std::array<double, kMedianIntervals> FIntervals{};
    size_t FIntervalCount = 0;

    // The last tap of the run, taken or not, and the one before it.
    int64_t FLast = 0;
    bool FHasBeforeLast = false;
    int64_t FBeforeLast = 0;
    bool FLastStray = false;
    double FRunIntervalBeforeLast = 0; // the run's interval when the last tap came; 0: none

    double FBpm = 0;
    int64_t FBeatNanos = 0;
    int64_t FBeat = 0;
    int64_t FRunFirst = 0;
};

} // namespace pulsino
