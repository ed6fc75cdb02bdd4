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
//   tap before them: a new tempo is followed from its second tap.
// - Tempo. The run's interval is fitted (least squares) to its last kFitTaps
//   taps taken, after the last kMedianIntervals intervals are checked against
//   their median: one more than kOutlier away is left out. The fit over a few
//   more taps than the median's window halves the error of hand jitter.
// - Beat: the last tap taken, numbered by the beats since the run's first tap,
//   which is a bar's first beat.
//
// Time is whatever the caller counts in nanoseconds (the monotonic clock, or
// frames turned into nanoseconds), unrounded: notes 22 500 frames apart at
// 48 kHz (468 750 000 ns) publish 128 BPM exactly.

#include <array>
#include <cstddef>
#include <cstdint>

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

    // A tap at `nanos` (not before the last one). True when it changed the
    // published tempo and beat.
    bool Tap(int64_t nanos) noexcept;

    // Reset, Esc or the auto-reset: the next tap opens a new run. What was
    // published stays published.
    void NewRun() noexcept;

    // Whether a tempo was published, the tempo in BPM and its beat.
    bool HasTempo() const noexcept { return FBpm > 0; }
    double Bpm() const noexcept { return FBpm; }
    int64_t BeatNanos() const noexcept { return FBeatNanos; }
    // The beat's number: beats since the first tap of the run that published it.
    int64_t BeatNumber() const noexcept { return FBeat; }

    // Taps taken into the open run (0: none open).
    size_t RunTaps() const noexcept { return FRunTaps; }

private:
    struct TTaken {
        int64_t Beat = 0; // beats since the run's first tap
        int64_t Nanos = 0;
    };

    void Open(int64_t nanos) noexcept;
    void Take(int64_t nanos, double interval) noexcept;
    double RunInterval() const noexcept;
    double FittedInterval() const noexcept;
    void Publish() noexcept;

    // The run's taps taken, a ring of the last kFitTaps.
    std::array<TTaken, kFitTaps> FTaken{};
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
};

} // namespace pulsino
