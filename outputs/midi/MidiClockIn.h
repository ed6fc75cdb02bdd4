#pragma once
// A MIDI clock coming in, read as a receiver counts it and timed by the frames
// its bytes came at. Timing Clock ticks are numbered in the sender's count:
// after Start the next tick is 0, after Song Position Pointer (sixteenths, six
// ticks each) the next tick is that position's, and without either the first
// tick heard is 0; every 24th tick is a beat, and a bar starts where the
// beat's number is a multiple of the bar.
//
// Once a beat's worth of ticks came steadily (24 intervals, none more than
// kSteady off their mean) the clock is locked, and at each beat from then on
// the tempo and the beat's frame are estimated by a least-squares line through
// the last ticks (at most kWindowTicks). Why a fit and not a delay-locked
// loop: for jitter that is independent from tick to tick, the line through the
// ticks held is the best unbiased estimate they allow, it needs no settling
// after the lock (a loop's bandwidth trades lock time against noise), and its
// residuals say how sure it is, so that a follower can tell a moved tempo from
// noise. With a sender's jitter of 14 frames, independent from tick to tick
// (123.45 BPM at 48 kHz), the tempo is off by about 0.0065 BPM after four beats
// and 0.0008 after sixteen. (x42's jack_midi_clock -J jitters the intervals
// instead: its ticks walk, at 5 % by milliseconds a beat, and the rule below
// reads the walk as changes of tempo.) A change of tempo breaks the line: kBreakTicks
// ticks in a row that leave it on one side by more than four times its noise
// (and kBreakShare of a tick) start a new line at the first of them.
//
// An interval of two ticks or more (up to a beat) followed by one of the
// tempo's own is ticks lost on the way (a sender's late cycle drops them):
// they are counted, so the beats stay on the sender's. Followed by another
// such interval it is a new tempo instead.
//
// When no tick comes for two beats the clock is lost; the count is then
// unknown until the next Start, Song Position or first tick.
// Real-time safe: no allocation, no locks.
//
// Example: ticks exactly 1000 frames apart from frame 0 after Start: the
// 25th tick (frame 24000) ends the first beat's worth and locks; its event
// says beat 1 at frame 24000, 1000 frames a tick (120 BPM at 48 kHz).

#include <array>
#include <cstddef>
#include <cstdint>

namespace pulsino {

// What the incoming clock says, one event at a time.
struct TClockInEvent {
    enum class TKind : uint8_t {
        ckBeat,  // a beat's first tick: Beat, Frame, FramesPerTick and their errors
        ckStart, // Start or Continue: the count runs from the tick at Frame, numbered Tick
        ckStop,  // Stop, at Frame
        ckLost,  // no tick for two beats; Frame: the last one's
    };
    TKind Kind = TKind::ckBeat;
    double Frame = 0;
    int64_t Beat = 0;          // ckBeat: the beat's number in the sender's count
    int64_t Tick = 0;          // ckStart: the first tick's number
    double FramesPerTick = 0;  // ckBeat: the tempo
    double FrameError = 0;     // ckBeat: the standard error of Frame, in frames
    double TempoError = 0;     // ckBeat: the standard error of FramesPerTick, as a share of it
    bool Renumbered = false;   // ckBeat: the first beat since the lock or the count began anew
};

class TMidiClockIn {
public:
    static constexpr int kTicksPerBeat = 24;
    static constexpr size_t kWindowTicks = 16 * kTicksPerBeat;
    static constexpr double kSteady = 0.4;
    static constexpr int kBreakTicks = 3;
    static constexpr double kBreakShare = 0.03;
    // Estimates need this many ticks on their line (after a break).
    static constexpr size_t kMinFitTicks = kTicksPerBeat / 2;
    // Before the lock, a silence longer than this also ends the count: two
    // beats at the slowest tempo the outputs follow.
    static constexpr double kMaxQuietSeconds = 6;

    explicit TMidiClockIn(double sampleRate = 48000) noexcept : FSampleRate(sampleRate) {}

    // The bytes of one message at `frame`: Timing Clock, Start, Continue, Stop
    // and Song Position Pointer count; anything else is ignored.
    void Feed(const uint8_t* bytes, size_t size, int64_t frame) noexcept;
    void Tick(int64_t frame) noexcept;
    void Start() noexcept;
    void Continue() noexcept;
    void Stop(int64_t frame) noexcept;
    void SongPosition(int sixteenths) noexcept;
    // The stream reached `frame` (the end of a cycle): a clock quiet for two
    // beats is lost.
    void Idle(int64_t frame) noexcept;
    // Forgets everything (a new stream).
    void Reset() noexcept;

    // The next event, oldest first; false when none is waiting.
    bool Next(TClockInEvent& event) noexcept;

    bool Locked() const noexcept { return FLocked; }
    // The tempo estimated at the last beat (0: none).
    double FramesPerTick() const noexcept { return FFramesPerTick; }

private:
    struct TPoint {
        int64_t Seq = 0; // the tick's place in the stream, counted on across gaps and renumbering
        int64_t Frame = 0;
    };

    void Push(const TClockInEvent& event) noexcept;
    void Lose(double frame) noexcept;
    // Fits the line through the ticks held (false when too few): frames per
    // tick and the frame it puts tick `seq` at, with their errors; the residuals' spread into `noise`.
    bool Fit(double& slope, double& at, int64_t seq, double& frameError, double& tempoError,
             double& noise) const noexcept;
    bool SteadyBeat() const noexcept;
    const TPoint& Point(size_t back) const noexcept; // 0: the newest

    double FSampleRate;
    std::array<TPoint, kWindowTicks> FPoints{};
    size_t FHead = 0;  // the next slot
    size_t FCount = 0; // ticks on the line
    int64_t FSeq = 0;  // the next tick's sequence number
    bool FHasTick = false;
    int64_t FLastFrame = 0;

    bool FCountKnown = false; // the sender's count is known (Start, Song Position, or the first tick)
    int64_t FNextTick = 0;    // the next tick's number in the sender's count
    int64_t FHeldTick = 0;    // where Continue goes on from: the tick at Stop, or Song Position's
    bool FPending = false;    // a Start or Continue waits for its first tick
    bool FRenumbered = true;  // the next beat event is the first of a new count

    bool FLocked = false;
    double FFramesPerTick = 0;
    double FNoise = 0;        // the residuals' standard deviation at the last fit, frames
    bool FFitValid = false;   // the last fit's line still holds: ticks are checked against it
    int64_t FFitSeq = 0;      // the tick the last fit put at FFitFrame
    double FFitFrame = 0;
    int FOffSide = 0;         // ticks in a row off the line on one side (sign: the side)
    int64_t FLost = 0;        // ticks the last interval may have lost, told by the next

    std::array<TClockInEvent, 16> FEvents{};
    size_t FEventHead = 0;
    size_t FEventCount = 0;
};

} // namespace pulsino
