#include "SoundOutput.h"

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
        candidates.push_back(folder / PULSINO_CLICK_MODULE_NAME);
        candidates.push_back(folder / ".." / PULSINO_INSTALL_LIBDIR / "pulsino" / PULSINO_CLICK_MODULE_NAME);
    }
    candidates.emplace_back(PULSINO_CLICK_MODULE_BUILD_PATH);
    return candidates;
}

} // namespace

std::unique_ptr<ISoundOutput> LoadSoundOutput(const TBeatGrid& grid, std::string& why)
{
    static TSoundOutputEntry entry = nullptr;
    static std::string loadError;
    if (entry == nullptr) {
        loadError.clear();
        for (const std::filesystem::path& candidate : ModuleCandidates()) {
            std::error_code error;
            if (!std::filesystem::exists(candidate, error))
                continue;
            // Never closed: the outputs it makes run its code until the end.
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                const char* text = ::dlerror();
                loadError = text != nullptr ? text : candidate.string();
                continue;
            }
            entry = reinterpret_cast<TSoundOutputEntry>(::dlsym(module, kSoundOutputEntry));
            if (entry != nullptr)
                break;
            loadError = candidate.string() + " has no " + kSoundOutputEntry;
        }
    }
    if (entry == nullptr) {
        why = "The click's sound module cannot be loaded" +
              (loadError.empty() ? std::string(": " PULSINO_CLICK_MODULE_NAME " was not found.") : ": " + loadError + ".");
        return nullptr;
    }
    std::unique_ptr<ISoundOutput> output(entry(&grid));
    if (!output)
        why = "The click's sound output could not be made.";
    return output;
}

} // namespace pulsino
