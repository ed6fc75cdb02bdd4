/*
 * Binds the process to one libjack, loads the JACK module on top of it and makes clients through
 * the module's entry function; a null client comes with its reason in `why`. Apart from that, it
 * shortens a version text to a server name.
 */
#include "JackClient.h"

#include "JackLibrary.h"
#include "Module.h"

#include <string_view>

namespace pulsino {

std::unique_ptr<IJackClient> LoadJackClient(const TBeatGrid& grid, std::string& why)
{
    // Set only once the module has loaded, so a failed call leaves it null and the next call looks
    // for servers again; later clients skip the search.
    static TJackClientEntry entry = nullptr;
    if (entry == nullptr) {
        // The libjack is chosen once, by the server that runs now; until one
        // does, nothing is loaded, so that a server started later is still
        // reached through its own library.
        const TJackServers servers = SeeJackServers();
        const TJackLibrary library = ChooseJackLibrary(servers);
        if (library == TJackLibrary::jlNone) {
            why = kNoJackServer;
            return nullptr;
        }
        // Has to precede the module's load, which binds whichever libjack is there by then.
        if (!PrepareJackLibrary(library, servers, why))
            return nullptr;
        bool found = false;
        entry = reinterpret_cast<TJackClientEntry>(LoadModuleEntry(
            {PULSINO_JACK_MODULE_NAME, PULSINO_INSTALL_LIBDIR, PULSINO_JACK_MODULE_BUILD_PATH}, kJackClientEntry, found));
        if (entry == nullptr) {
            why = found ? "JACK's library cannot be loaded (is libjack installed?)"
                        : "Pulsino's JACK module (" PULSINO_JACK_MODULE_NAME ") is missing";
            return nullptr;
        }
    }
    std::unique_ptr<IJackClient> client(entry(&grid));
    if (!client)
        why = "the JACK client could not be made";
    return client;
}

std::string JackServerName(const std::string& versionText)
{
    // The word ends at a space or closing bracket, or at the text's end: "1.2 (PipeWire 1.0.5)"
    // gives "PipeWire 1.0.5".
    const auto word = [&](size_t from) {
        const size_t end = versionText.find_first_of(" )", from);
        return versionText.substr(from, end == std::string::npos ? std::string::npos : end - from);
    };
    static constexpr std::string_view kPipeWire = "PipeWire ";
    if (const size_t at = versionText.find(kPipeWire); at != std::string::npos)
        return "PipeWire " + word(at + kPipeWire.size());
    // Empty or blank text gives plain "JACK".
    const size_t start = versionText.find_first_not_of(' ');
    return start == std::string::npos ? std::string("JACK") : "JACK " + word(start);
}

} // namespace pulsino
