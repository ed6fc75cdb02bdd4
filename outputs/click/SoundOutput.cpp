/*
 * Fetches the module's entry function on first use, then has it build one output per call, turning
 * each failure into a null result and a text in `why`.
 */
#include "SoundOutput.h"

#include "Module.h"

namespace pulsino {

std::unique_ptr<ISoundOutput> LoadSoundOutput(const TBeatGrid& grid, std::string& why)
{
    // Set only by a successful load, so a failed one is tried again on the next call.
    static TSoundOutputEntry entry = nullptr;
    if (entry == nullptr) {
        bool found = false;
        entry = reinterpret_cast<TSoundOutputEntry>(LoadModuleEntry(
            {PULSINO_CLICK_MODULE_NAME, PULSINO_INSTALL_LIBDIR, PULSINO_CLICK_MODULE_BUILD_PATH}, kSoundOutputEntry, found));
        if (entry == nullptr) {
            why = found ? "The click's sound module cannot be loaded (is libpulse installed?)."
                        : "Pulsino's sound module (" PULSINO_CLICK_MODULE_NAME ") is missing.";
            return nullptr;
        }
    }
    std::unique_ptr<ISoundOutput> output(entry(&grid));
    if (!output)
        why = "The click's sound output could not be made.";
    return output;
}

} // namespace pulsino
