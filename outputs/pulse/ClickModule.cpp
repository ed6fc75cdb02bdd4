// The entry point of the click module (pulsino-click.so), which the window
// loads when the click is first turned on.

#include "ClickOutput.h"

extern "C" __attribute__((visibility("default"))) pulsino::ISoundOutput*
pulsino_click_output_new(const pulsino::TBeatGrid* grid)
{
    // No exception may cross into the program's side of the call.
    try {
        return new pulsino::TClickOutput(*grid);
    } catch (...) {
        return nullptr;
    }
}
