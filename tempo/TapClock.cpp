#include "TapClock.h"

namespace pulsino {

uint32_t TTapClock::TapTick(uint64_t eventTime, uint32_t now, bool opensSequence)
{
    const bool timed = eventTime != 0;
    const auto event = static_cast<uint32_t>(eventTime);
    if (timed) {
        FEventMinusTick = event - now;
        FEventTimeSeen = true;
    }
    if (opensSequence)
        FOnEventClock = FEventTimeSeen;
    if (!FOnEventClock)
        return now; // a timed tap in a sequence opened on the tick source: its handling time
    return timed ? event : now + FEventMinusTick;
}

} // namespace pulsino
