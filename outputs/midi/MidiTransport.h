#pragma once
// MIDI transport on the clock's ticks: Start waits for the first tick of a bar,
// where Song Position Pointer 0, Start and that tick's Timing Clock go out in
// that order in one frame, so a sequencer starts on its first beat at the
// tick it counts from; Stop goes out at the first tick from the frame it was
// asked for, just before that tick's Timing Clock. Timing Clock itself runs on
// whether started or not. Plain C++, real-time safe.
//
// Example: 120 BPM, 4 beats a bar, the bar's first beat at frame 0 at
// 48 kHz: a Start asked for at frame 30000 goes out at frame 96000.

#include <cstdint>

namespace pulsino {

enum class TTransportMessage : uint8_t { tmNone, tmStart, tmStop };

// The bytes that go before a tick's Timing Clock: Song Position Pointer 0 and Start, or Stop.
inline constexpr uint8_t kSongPositionZero[] = {0xF2, 0x00, 0x00};
inline constexpr uint8_t kStartByte = 0xFA;
inline constexpr uint8_t kStopByte = 0xFC;
inline constexpr uint8_t kTimingClockByte = 0xF8;

class TMidiTransport {
public:
    // Run (Start) or stop from the first fitting tick at or after `fromFrame`.
    // A Start still waiting is taken back by a Stop, and a Stop by a Start.
    void Request(bool run, double fromFrame) noexcept
    {
        FFrom = fromFrame;
        if (run)
            FState = FState == TState::tsRunning || FState == TState::tsStopping ? TState::tsRunning : TState::tsStarting;
        else
            FState = FState == TState::tsRunning ? TState::tsStopping : TState::tsStopped;
    }

    // A Timing Clock goes out at `frame`; `downbeat`: it is the first of a bar.
    // Answers what goes out before it in the same frame.
    TTransportMessage Tick(int64_t frame, bool downbeat) noexcept
    {
        if (static_cast<double>(frame) < FFrom)
            return TTransportMessage::tmNone;
        if (FState == TState::tsStarting && downbeat) {
            FState = TState::tsRunning;
            return TTransportMessage::tmStart;
        }
        if (FState == TState::tsStopping) {
            FState = TState::tsStopped;
            return TTransportMessage::tmStop;
        }
        return TTransportMessage::tmNone;
    }

    // Whether a receiver was sent Start and no Stop since.
    bool Started() const noexcept { return FState == TState::tsRunning || FState == TState::tsStopping; }
    // Forgets a Start or Stop on its way: the clock went off.
    void Halt() noexcept { FState = Started() ? TState::tsRunning : TState::tsStopped; }

private:
    enum class TState : uint8_t { tsStopped, tsStarting, tsRunning, tsStopping };
    TState FState = TState::tsStopped;
    double FFrom = 0;
};

} // namespace pulsino
