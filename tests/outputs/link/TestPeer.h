#pragma once
// Another Link peer in the test's process, built on Ableton Link directly (not
// on Pulsino's adapter), so that it checks that adapter from outside.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pulsino::test {

// Whether a tempo that went through Link is `bpm`: Link's tempos travel as whole
// microseconds per beat, so 90 BPM comes back as 89.99995 and 998 as 998.004.
inline bool Near(double tempo, double bpm) { return std::abs(tempo - bpm) <= bpm * bpm / 60e6; }

class TTestPeer {
public:
    // Joins at once with `bpm` as the tempo of a session of its own.
    explicit TTestPeer(double bpm);
    ~TTestPeer();
    TTestPeer(const TTestPeer&) = delete;
    TTestPeer& operator=(const TTestPeer&) = delete;

    double Tempo() const;
    size_t Peers() const;
    // Sets the session's tempo from now on.
    void SetTempo(double bpm);
    // The session's beat position at `steadyNanos` (SteadyNanos), converted by
    // the peer itself from the monotonic clock to Link's.
    double BeatAt(int64_t steadyNanos) const;
    // When (SteadyNanos) this peer first heard of the tempo `bpm` after
    // Forget(), or 0 while it has not.
    int64_t HeardAt(double bpm) const;
    void Forget();
    // Starts or stops every peer that syncs start and stop, at the session's next bar.
    void SetPlaying(bool playing);
    // The session's play state and the beat position of the time it holds from.
    bool Playing() const;
    double PlayingBeat() const;
    // Link takes the older of two sessions only when it is older by more than
    // half a second: waits until this peer's session is that old.
    void Age() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace pulsino::test
