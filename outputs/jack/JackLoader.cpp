#include "JackClient.h"

#include "Module.h"

namespace pulsino {

std::unique_ptr<IJackClient> LoadJackClient(const TBeatGrid& grid, std::string& why)
{
    static TJackClientEntry entry = nullptr;
    if (entry == nullptr) {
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

} // namespace pulsino
