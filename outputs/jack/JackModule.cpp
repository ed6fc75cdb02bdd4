// The entry point of the JACK module (pulsino-jack.so), which the window
// loads when a JACK function is first turned on.

#include "JackMidi.h"

extern "C" __attribute__((visibility("default"))) pulsino::IJackClient*
pulsino_jack_client_new(const pulsino::TBeatGrid* grid)
{
    // No exception may cross into the program's side of the call.
    try {
        return new pulsino::TJackMidi(*grid);
    } catch (...) {
        return nullptr;
    }
}
