/*
 * Finds a shared object among up to three places and hands out one symbol from it, going on to the
 * next place after each failure.
 */
#include "Module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace pulsino {

void* LoadModuleEntry(const TModulePlace& place, const char* entry, bool& found)
{
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    // If the link cannot be read, only BuildPath is tried.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = program.parent_path();
        candidates.push_back(folder / place.Name);
        candidates.push_back(folder / ".." / place.LibDir / "pulsino" / place.Name);
    }
    candidates.emplace_back(place.BuildPath);
    found = false;
    for (const std::filesystem::path& candidate : candidates) {
        if (!std::filesystem::exists(candidate, error))
            continue;
        // Set before loading, so it stays true when the file exists but will not load.
        found = true;
        // RTLD_NOW makes unresolved symbols fail here, not at a later call.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            ::dlerror();
            continue;
        }
        if (void* symbol = ::dlsym(module, entry))
            return symbol;
    }
    return nullptr;
}

} // namespace pulsino
