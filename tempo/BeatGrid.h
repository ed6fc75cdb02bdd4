#pragma once
// The beat grid that every output follows (MIDI clock, click, Link): a tempo and
// the moment of one beat on the monotonic clock (std::chrono::steady_clock, in
// nanoseconds; CLOCK_MONOTONIC on Linux). JACK's own times are on another clock
// (jackd2 on Linux: CLOCK_MONOTONIC_RAW, some 100 ms apart here and drifting by
// parts per billion): its users convert (outputs/jack/JackMidi.h).
//
// The window's thread (and at most a few others) writes it; real-time threads
// read it without locks or allocation. A reader gets one consistent state: the
// tempo and the beat of the same write.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "SeqLocked.h"

namespace pulsino {

// The monotonic clock's present time in nanoseconds.
int64_t SteadyNanos() noexcept;

// Tempos the outputs can follow; a grid outside them sends nothing.
inline constexpr double kMinGridBpm = 20;
inline constexpr double kMaxGridBpm = 999;

// Beats per bar: the bar's first beat starts MIDI transport and sounds the
// click's accent.
inline constexpr int kMinBar = 1;
inline constexpr int kMaxBar = 16;
inline constexpr int kDefaultBar = 4;

// Where `beat` lies in a bar of `bar` beats counted from beat 0: 0 on the bar's
// first beat, also for negative beats.
constexpr int BeatInBar(int64_t beat, int bar) noexcept
{
    const int64_t in = beat % bar;
    return static_cast<int>(in < 0 ? in + bar : in);
}

// One state of the grid, a plain value that a reader may keep.
struct TBeatGridState {
    double Bpm = 0;         // 0: no tempo yet
    int64_t BeatNanos = 0;  // the monotonic time of one beat
    uint64_t Version = 0;   // grows with every write, so a reader sees a change
    // The number of the beat at BeatNanos in the count the outputs keep: each
    // write numbers its beat on from the last, so that a receiver counting
    // ticks finds every beat where its number says.
    int64_t Beat = 0;
    // A beat number that is a bar's first: the beat k beats after BeatNanos is
    // a bar's first when (Beat + k - BarStart) is a multiple of Bar.
    int64_t BarStart = 0;
    int Bar = kDefaultBar;  // beats per bar; set apart from the tempo, not counted in Version

    bool HasTempo() const noexcept { return Bpm > 0; }
    // Whether an output may follow it: a tempo within kMinGridBpm..kMaxGridBpm.
    bool InRange() const noexcept { return Bpm >= kMinGridBpm && Bpm <= kMaxGridBpm; }
    // Nanoseconds per beat: 120 BPM -> 5e8.
    double NanosPerBeat() const noexcept { return 60e9 / Bpm; }
    // The beat position at `nanos`: 0 at BeatNanos, 1.5 one and a half beats later,
    // negative before it.
    double BeatAt(int64_t nanos) const noexcept;
    // The monotonic time of beat position `beat`, to the nanosecond (rounded).
    int64_t NanosAt(double beat) const noexcept;
    // Where the beat numbered `number` lies in its bar: 0 on a bar's first.
    int InBar(int64_t number) const noexcept { return BeatInBar(number - BarStart, Bar); }
    // Whether the beat `k` beats after BeatNanos is a bar's first.
    bool Downbeat(int64_t k) const noexcept { return InBar(Beat + k) == 0; }
    // The number of the beat nearest `nanos` (the earlier of two as near), so
    // that a beat from elsewhere joins the count where it stands. A grid with
    // no tempo answers 0.
    int64_t NearestBeat(int64_t nanos) const noexcept;
    // The grid moved by `nanos` (an output's own latency): the same beats, later.
    TBeatGridState Shifted(int64_t nanos) const noexcept
    {
        TBeatGridState shifted = *this;
        shifted.BeatNanos += nanos;
        return shifted;
    }
};

// A beat from elsewhere (a Link session's, numbered by it with its bars
// starting where its number is a multiple of `bar`) in the count of `running`:
// its nearest beat, so that a moved tempo or phase bends a clock that counts
// rather than renumbering it, and bars that start where the session's do.
struct TJoinedBeat {
    int64_t Beat = 0;
    int64_t BarStart = 0;
};
TJoinedBeat JoinCount(const TBeatGridState& running, int64_t nanos, int64_t beat, int bar) noexcept;

class TBeatGrid {
public:
    // A new tempo with one of its beats at `beatNanos`, the beat numbered `beat`
    // in the count, and bars starting at the beat numbered `barStart`. A bpm of
    // 0 clears the grid.
    void Publish(double bpm, int64_t beatNanos, int64_t beat = 0, int64_t barStart = 0) noexcept;
    // Beats per bar, kMinBar to kMaxBar (others are clamped).
    void SetBar(int bar) noexcept;

    // The present state; lock-free and allocation-free, for any thread.
    TBeatGridState Read() const noexcept;

private:
    std::mutex FWriters; // writers only; readers never take it
    TSeqLocked<double, int64_t, int64_t, int64_t> FState; // bpm, beat's time, beat's number, bar's start
    std::atomic<int> FBar{kDefaultBar};
};

} // namespace pulsino
