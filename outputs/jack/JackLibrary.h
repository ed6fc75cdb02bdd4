#pragma once
// Which libjack the JACK module is to be bound to. The module names libjack
// by its soname only, so the first libjack the process loads is the one it
// gets, for good: two in one process would split JACK's client state between
// them. Most desktops now run PipeWire, whose JACK server only its own libjack
// reaches (it lives in a folder of its own, and `pw-jack` merely puts that
// folder first in the library path). So before the module loads, the servers
// are looked for by their sockets, without any library: a jackd server (the
// system's libjack), else a PipeWire server (PipeWire's libjack by its absolute
// path, loaded first so that the module's libjack is that one), else none yet,
// and nothing is loaded until one comes.

#include <functional>
#include <string>
#include <vector>

namespace pulsino {

enum class TJackLibrary {
    jlNone,     // no server to be seen: load nothing yet
    jlSystem,   // the module's own libjack, as the library path finds it
    jlPipeWire, // PipeWire's libjack, by its absolute path
};

// What was seen on this machine.
struct TJackServers {
    bool LibraryLoaded = false;  // a libjack is in the process already
    bool JackSocket = false;     // a jackd server's socket
    bool PipeWireSocket = false; // a PipeWire server's socket
    std::string PipeWireLibrary; // PipeWire's libjack, empty where it is not installed
};

// The choice for what was seen.
TJackLibrary ChooseJackLibrary(const TJackServers& servers);

// Where the servers' sockets and PipeWire's libjack are. `env` answers an
// environment variable (null where unset); `uid` is the user's.
std::vector<std::string> JackSocketPaths(const std::function<const char*(const char*)>& env, unsigned uid);
std::string PipeWireSocketPath(const std::function<const char*(const char*)>& env);
// The folders PipeWire's libjack is installed in, by distribution: the
// multiarch library folder (Debian, Ubuntu), lib64 (Fedora), lib.
std::vector<std::string> PipeWireLibraryPaths(const std::string& multiarch);

// Looks at this machine and process.
TJackServers SeeJackServers();

// Makes the choice's libjack the process's, where it has to be loaded by hand
// (jlPipeWire). False, with `why`, when it could not be loaded.
bool PrepareJackLibrary(TJackLibrary library, const TJackServers& servers, std::string& why);

} // namespace pulsino
