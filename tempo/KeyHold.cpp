/*
 * Separates new key presses from repeats.
 */
#include "KeyHold.h"

namespace pulsino {

bool TKeyHold::Press(bool autoRepeat, uint64_t time)
{
    // Zero means no time and must not match FReleaseTime's initial 0.
    const bool repeat = autoRepeat || FDown || (time != 0 && time == FReleaseTime);
    FDown = true;
    return !repeat;
}

void TKeyHold::Release(bool autoRepeat, uint64_t time)
{
    if (autoRepeat)
        return;
    FDown = false;
    FReleaseTime = time;
}

} // namespace pulsino
