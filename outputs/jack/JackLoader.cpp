#include "JackClient.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace pulsino {

namespace {

// Where the module may lie: beside the program (a portable copy), in the
// library folder of an installed one, or in the build tree it was built in.
std::vector<std::filesystem::path> ModuleCandidates()
{
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = program.parent_path();
        candidates.push_back(folder / PULSINO_JACK_MODULE_NAME);
        candidates.push_back(folder / ".." / PULSINO_INSTALL_LIBDIR / "pulsino" / PULSINO_JACK_MODULE_NAME);
    }
    candidates.emplace_back(PULSINO_JACK_MODULE_BUILD_PATH);
    return candidates;
}

} // namespace

std::unique_ptr<IJackClient> LoadJackClient(const TBeatGrid& grid, std::string& why)
{
    static TJackClientEntry entry = nullptr;
    if (entry == nullptr) {
        bool found = false;
        for (const std::filesystem::path& candidate : ModuleCandidates()) {
            std::error_code error;
            if (!std::filesystem::exists(candidate, error))
                continue;
            found = true;
            // Never closed: the client it makes runs its code until the end.
            // dlerror()'s text (a missing libjack, say) is the loader's, not
            // the user's: it is not passed on.
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                ::dlerror();
                continue;
            }
            entry = reinterpret_cast<TJackClientEntry>(::dlsym(module, kJackClientEntry));
            if (entry != nullptr)
                break;
        }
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
