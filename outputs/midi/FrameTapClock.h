#pragma once
// The moment of a tap that arrived as an audio frame, on the monotonic clock
// (SteadyNanos). The first tap of a sequence takes the time its own audio cycle
// gives; every later tap of that sequence is timed from that first one by the
// frames between them, so taps a whole number of milliseconds of frames apart
// measure exactly that (24000 frames at 48 kHz: 500 ms, 120 BPM), untouched by
// the jitter of the cycles' time stamps.

#include <cstdint>

namespace pulsino {

class TFrameTapClock {
public:
    explicit TFrameTapClock(double sampleRate) noexcept : FSampleRate(sampleRate) {}

    // The time of a tap at `frame`, whose cycle puts it at `cycleNanos`.
    // `sequenceOpen` says whether the tap joins an open sequence; if not, or if
    // no tap of this clock was seen in it, the tap anchors the frames anew.
    int64_t TapNanos(int64_t frame, int64_t cycleNanos, bool sequenceOpen) noexcept;

    // The sequence ended: the next tap anchors anew.
    void EndSequence() noexcept { FAnchored = false; }

private:
    double FSampleRate;
    bool FAnchored = false;
    int64_t FAnchorFrame = 0;
    int64_t FAnchorNanos = 0;
};

// One tap per stroke: the notes of a chord, or a pedal's contact bounce, come
// within a few milliseconds of each other and would measure an interval of
// nothing. A tap within kChordSeconds after the last one taken is dropped:
// far shorter than any beat the grid follows (60 ms at 999 BPM).
class TChordFilter {
public:
    static constexpr double kChordSeconds = 0.03;

    explicit TChordFilter(double sampleRate) noexcept
        : FGap(static_cast<int64_t>(sampleRate * kChordSeconds)) {}

    // Whether a tap at `frame` is a tap of its own.
    bool Accept(int64_t frame) noexcept
    {
        if (FSeen && frame - FLast < FGap)
            return false;
        FSeen = true;
        FLast = frame;
        return true;
    }

private:
    int64_t FGap;
    bool FSeen = false;
    int64_t FLast = 0;
};

} // namespace pulsino
