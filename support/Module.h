#pragma once
// The program's modules (the click's sound output, the JACK client, the Link
// session): shared objects loaded only when a function first needs them, so
// that a start with every function off maps none of their libraries.

#include <string>

namespace pulsino {

struct TModulePlace {
    const char* Name;      // "pulsino-jack.so"
    const char* LibDir;    // the install's library folder under its prefix ("lib")
    const char* BuildPath; // where the build tree made it
};

// Looks for the module beside the program (a portable copy), in the library
// folder of an installed one (../<LibDir>/pulsino/), then at BuildPath, loads
// the first that loads (never unloaded: what it makes runs its code until the
// end) and answers its symbol `entry`, or null. `found` tells whether a file
// of that name was there at all (a module that will not load lacks a library
// of its own). The loader's own text is not kept: it is not the user's.
void* LoadModuleEntry(const TModulePlace& place, const char* entry, bool& found);

} // namespace pulsino
