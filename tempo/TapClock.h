#pragma once
// The millisecond tick that times a tap. The window system stamps every input
// event with its own 32-bit millisecond time when the input happens, so a tap
// timed by its event does not move with the delay before its handler runs.
// Where an event brings no time (0), the program's own tick source stands in.
//
// The two clocks have unrelated origins, so one tap sequence must never mix
// them. A sequence keeps the clock it opened on: the event clock once any event
// time has been seen, the tick source before that. A tap that brings the other
// clock's reading is moved onto the sequence's clock through the latest known
// difference between the two (taken when a timed tap is handled); that is off
// by no more than one handling delay, and only such a tap pays it.

#include <cstdint>

namespace pulsino {

class TTapClock {
public:
    // The tick of a tap made by an input event of time `eventTime` (0: the event
    // has none) and handled when the tick source reads `now`. `opensSequence`
    // says that no sequence is open, so this tap picks the clock of the next one.
    // Only the low 32 bits of an event time count: it wraps like the tick.
    uint32_t TapTick(uint64_t eventTime, uint32_t now, bool opensSequence);

    // The tick source's reading for a tick that TapTick gave, which may be on the
    // event clock: the tap's moment on the program's own clock.
    uint32_t SourceTick(uint32_t tick) const { return FOnEventClock ? tick - FEventMinusTick : tick; }

    // Whether the open sequence runs on the event clock.
    bool OnEventClock() const { return FOnEventClock; }

private:
    uint32_t FEventMinusTick = 0; // event time minus tick source, modulo 2^32
    bool FEventTimeSeen = false;
    bool FOnEventClock = false;
};

} // namespace pulsino
