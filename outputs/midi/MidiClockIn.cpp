/*
 * Turns MIDI clock bytes into queued events: beats with a fitted tempo, starts, stops and losses.
 * Each tick gets two numbers, one for its place on the fitted line and one in the sender's count,
 * so renumbering the count leaves the line intact. Ticks enter a ring whose newest FCount entries
 * form the line; once they are steady, whole beats are fitted and reported. Idle must be called as
 * the stream advances, because silence brings no byte to reveal a loss. The state is
 * unsynchronised, so feeding and taking events belong on one thread.
 */
#include "MidiClockIn.h"

#include <algorithm>
#include <cmath>

namespace pulsino {

namespace {

constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kContinue = 0xFB;
constexpr uint8_t kStop = 0xFC;
constexpr uint8_t kSongPosition = 0xF2;
// Song Position Pointer counts sixteenths, six ticks each.
constexpr int kTicksPerSixteenth = 6;
// An interval this many times the tempo's is a gap, not a tick of the line.
constexpr double kGap = 2.5;

} // namespace

void TMidiClockIn::Feed(const uint8_t* bytes, size_t size, int64_t frame) noexcept
{
    for (size_t i = 0; i < size; ++i) {
        switch (bytes[i]) {
        case kTimingClock:
            Tick(frame);
            break;
        case kStart:
            Start();
            break;
        case kContinue:
            Continue();
            break;
        case kStop:
            Stop(frame);
            break;
        case kSongPosition:
            // The low seven bits come first: data bytes 8 and 1 give 8 + 128 = 136 sixteenths. If
            // a data byte is absent or has its top bit set, nothing is skipped and the following
            // bytes are read as messages of their own.
            if (i + 2 < size && bytes[i + 1] < 0x80 && bytes[i + 2] < 0x80) {
                SongPosition(bytes[i + 1] | bytes[i + 2] << 7);
                i += 2;
            }
            break;
        default:
            break;
        }
    }
}

void TMidiClockIn::Reset() noexcept
{
    // The assignment also empties the event queue, so events still wanted must be taken before a
    // reset.
    const double rate = FSampleRate;
    *this = TMidiClockIn(rate);
}

const TMidiClockIn::TPoint& TMidiClockIn::Point(size_t back) const noexcept
{
    // Adding kWindowTicks before subtracting keeps the unsigned index from wrapping: with FHead 0,
    // the newest point is in slot 383.
    return FPoints[(FHead + kWindowTicks - 1 - back) % kWindowTicks];
}

void TMidiClockIn::Push(const TClockInEvent& event) noexcept
{
    if (FEventCount == FEvents.size())
        return; // never in practice: the events are taken every cycle
    FEvents[(FEventHead + FEventCount) % FEvents.size()] = event;
    ++FEventCount;
}

bool TMidiClockIn::Next(TClockInEvent& event) noexcept
{
    if (FEventCount == 0)
        return false;
    event = FEvents[FEventHead];
    FEventHead = (FEventHead + 1) % FEvents.size();
    --FEventCount;
    return true;
}

// No event is pushed here: the start belongs to the frame of the next tick, so FPending leaves it
// to Tick.
void TMidiClockIn::Start() noexcept
{
    FCountKnown = true;
    FNextTick = 0;
    FHeldTick = 0;
    FPending = true;
    FRenumbered = true;
}

void TMidiClockIn::Continue() noexcept
{
    // A receiver goes on from where it stopped, or from the position it was given.
    FCountKnown = true;
    FNextTick = FHeldTick;
    FPending = true;
    FRenumbered = true;
}

void TMidiClockIn::Stop(int64_t frame) noexcept
{
    // Ticks that arrive while stopped still advance FNextTick, so Continue needs this copy of the
    // stopping place.
    FHeldTick = FNextTick;
    FPending = false;
    TClockInEvent event;
    event.Kind = TClockInEvent::TKind::ckStop;
    event.Frame = static_cast<double>(frame);
    Push(event);
}

void TMidiClockIn::SongPosition(int sixteenths) noexcept
{
    FCountKnown = true;
    // Position 8 makes the next tick 48, the first of beat 2.
    FNextTick = int64_t{sixteenths} * kTicksPerSixteenth;
    FHeldTick = FNextTick;
    FRenumbered = true;
}

// Forgets the line and the count but keeps FHeldTick, so a later Continue still has its place. A
// clock that had not locked is dropped without an event.
void TMidiClockIn::Lose(double frame) noexcept
{
    if (FLocked) {
        TClockInEvent event;
        event.Kind = TClockInEvent::TKind::ckLost;
        event.Frame = frame;
        Push(event);
    }
    FLocked = false;
    FCount = 0;
    FHasTick = false;
    FCountKnown = false;
    FPending = false;
    FRenumbered = true;
    FFitValid = false;
    FFramesPerTick = 0;
    FOffSide = 0;
    FLost = 0;
}

void TMidiClockIn::Idle(int64_t frame) noexcept
{
    if (!FHasTick)
        return;
    double perTick = FFramesPerTick;
    if (perTick <= 0 && FCount >= 2)
        perTick = static_cast<double>(Point(0).Frame - Point(FCount - 1).Frame) / static_cast<double>(FCount - 1);
    // At 1000 frames a tick the limit is 48000 frames. With a single tick heard there is no tempo
    // yet, and the fixed time applies.
    const double limit = perTick > 0 ? 2.0 * kTicksPerBeat * perTick : kMaxQuietSeconds * FSampleRate;
    if (static_cast<double>(frame - FLastFrame) > limit)
        Lose(static_cast<double>(FLastFrame));
}

bool TMidiClockIn::SteadyBeat() const noexcept
{
    const size_t n = kTicksPerBeat + 1;
    if (FCount < n)
        return false;
    const double mean = static_cast<double>(Point(0).Frame - Point(n - 1).Frame) / kTicksPerBeat;
    if (mean <= 0)
        return false;
    // Every interval is checked against the mean, since a mean alone would hide a long one beside
    // a short one. With a mean of 1000 frames, 600 to 1400 pass.
    for (size_t back = 0; back + 1 < n; ++back) {
        const auto interval = static_cast<double>(Point(back).Frame - Point(back + 1).Frame);
        if (std::abs(interval - mean) > kSteady * mean)
            return false;
    }
    return true;
}

bool TMidiClockIn::Fit(double& slope, double& at, int64_t seq, double& frameError, double& tempoError,
                       double& noise) const noexcept
{
    // Two points always lie on their line and leave no residual to judge; the noise below divides
    // by n - 2.
    const size_t n = FCount;
    if (n < 3)
        return false;
    // Relative to the newest tick, so that large frame counts lose nothing.
    const TPoint& newest = Point(0);
    double sumX = 0;
    double sumY = 0;
    for (size_t back = 0; back < n; ++back) {
        sumX += static_cast<double>(Point(back).Seq - newest.Seq);
        sumY += static_cast<double>(Point(back).Frame - newest.Frame);
    }
    const double count = static_cast<double>(n);
    const double meanX = sumX / count;
    const double meanY = sumY / count;
    double sxx = 0;
    double sxy = 0;
    for (size_t back = 0; back < n; ++back) {
        const double x = static_cast<double>(Point(back).Seq - newest.Seq) - meanX;
        const double y = static_cast<double>(Point(back).Frame - newest.Frame) - meanY;
        sxx += x * x;
        sxy += x * y;
    }
    if (sxx <= 0)
        return false;
    slope = sxy / sxx;
    if (slope <= 0)
        return false;
    double squares = 0;
    for (size_t back = 0; back < n; ++back) {
        const double x = static_cast<double>(Point(back).Seq - newest.Seq) - meanX;
        const double y = static_cast<double>(Point(back).Frame - newest.Frame) - meanY;
        squares += (y - slope * x) * (y - slope * x);
    }
    noise = std::sqrt(squares / (count - 2));
    const double x0 = static_cast<double>(seq - newest.Seq) - meanX;
    at = static_cast<double>(newest.Frame) + meanY + slope * x0;
    // The error grows with the distance from the middle of the line, and the newest tick sits at
    // its end. With 384 consecutive ticks and a noise of 14 frames it is about 1.4 frames.
    frameError = noise * std::sqrt(1 / count + x0 * x0 / sxx);
    tempoError = noise / std::sqrt(sxx) / slope;
    return true;
}

void TMidiClockIn::Tick(int64_t frame) noexcept
{
    // A tick after an interval of a whole number of ticks may follow ticks
    // lost on the way (a sender's late cycle drops them): if the next
    // interval is the tempo's again, they were, and the count takes them in;
    // if not, the tempo moved, and the line breaks as for any change.
    bool suspect = false;
    // A suspicion lasts for one interval, so it is taken and cleared before this one is judged.
    const int64_t lost = FLost;
    FLost = 0;
    if (FHasTick) {
        const auto interval = static_cast<double>(frame - FLastFrame);
        const double expected = FFramesPerTick > 0 ? FFramesPerTick
                                : FCount >= 2 ? static_cast<double>(FLastFrame - Point(FCount - 1).Frame) /
                                                    static_cast<double>(FCount - 1)
                                              : 0;
        const double ticks = expected > 0 ? interval / expected : 0;
        const double whole = std::round(ticks);
        // At 1000 frames a tick, ticks at 5000 and 8000 leave two suspected lost. One at 9000
        // confirms them: the point at 8000, stored as the direct successor, moves up by two
        // together with both counters.
        if (lost > 0 && std::abs(ticks - 1) <= kSteady) {
            FPoints[(FHead + kWindowTicks - 1) % kWindowTicks].Seq += lost;
            FSeq += lost;
            FNextTick += lost;
        } else if (lost == 0 && FLocked && FFitValid && whole >= 2 && whole <= kTicksPerBeat &&
                   std::abs(ticks - whole) <= kSteady) {
            suspect = true;
            FLost = static_cast<int64_t>(whole) - 1;
        } else if (interval < 0 || (expected > 0 && interval > kGap * expected)) {
            // A gap (a stalled sender, a far slower tempo): a new line, the
            // count goes on; the tempo is learnt anew from it.
            FCount = 0;
            FLocked = false;
            FFitValid = false;
            FFramesPerTick = 0;
            FOffSide = 0;
        }
    }
    if (!FCountKnown) {
        FCountKnown = true;
        FNextTick = 0;
        FRenumbered = true;
    }
    // Taken after any correction for lost ticks, so the start event and the beat test below see
    // the corrected number.
    const int64_t tick = FNextTick++;
    if (FPending) {
        FPending = false;
        TClockInEvent event;
        event.Kind = TClockInEvent::TKind::ckStart;
        event.Frame = static_cast<double>(frame);
        event.Tick = tick;
        Push(event);
    }
    FPoints[FHead] = TPoint{FSeq, frame};
    FHead = (FHead + 1) % kWindowTicks;
    if (FCount < kWindowTicks)
        ++FCount;
    const int64_t seq = FSeq++;
    FHasTick = true;
    FLastFrame = frame;

    // A suspect tick is left out, as its sequence number may be short by the lost ticks and would
    // show a false residual.
    if (FLocked && FFitValid && !suspect) {
        // Off the line on one side, tick after tick: the tempo moved.
        const double residual = static_cast<double>(frame) - (FFitFrame + static_cast<double>(seq - FFitSeq) * FFramesPerTick);
        // The share of a tick is a floor for a nearly noiseless clock, whose rounding would
        // otherwise break the line. At 1000 frames a tick and a noise of 5, the limit is 30
        // frames, not 20.
        const double limit = std::max(4 * FNoise, kBreakShare * FFramesPerTick);
        if (std::abs(residual) > limit) {
            const int side = residual > 0 ? 1 : -1;
            // A tick off on the other side starts a new run: after 2, a negative residual gives
            // -1.
            FOffSide = FOffSide * side > 0 ? FOffSide + side : side;
            if (std::abs(FOffSide) >= kBreakTicks) {
                // Shortening the count keeps just the newest three points, those that left the old
                // line. The lock and the last tempo stay, but no fit is made until the line has
                // kMinFitTicks again.
                FCount = static_cast<size_t>(kBreakTicks);
                FFitValid = false;
                FOffSide = 0;
            }
        } else {
            FOffSide = 0;
        }
    }
    // Tested before the beat check, so the tick that completes the lock can report its own beat.
    if (!FLocked && SteadyBeat())
        FLocked = true;
    if (!FLocked || suspect || tick < 0 || tick % kTicksPerBeat != 0 || FCount < kMinFitTicks)
        return;
    TClockInEvent event;
    // A failed fit leaves FRenumbered set, so the next beat that is reported still carries it.
    if (!Fit(event.FramesPerTick, event.Frame, seq, event.FrameError, event.TempoError, FNoise))
        return;
    FFramesPerTick = event.FramesPerTick;
    FFitSeq = seq;
    FFitFrame = event.Frame;
    FFitValid = true;
    event.Kind = TClockInEvent::TKind::ckBeat;
    event.Beat = tick / kTicksPerBeat;
    event.Renumbered = FRenumbered;
    FRenumbered = false;
    Push(event);
}

} // namespace pulsino
