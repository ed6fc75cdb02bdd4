#include "JackLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pulsino {

namespace {

bool IsSocket(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool NonEmpty(const char* text) { return text != nullptr && *text != '\0'; }

int FindLibjack(dl_phdr_info* info, size_t, void* found)
{
    const char* name = info->dlpi_name;
    if (name != nullptr && std::strstr(name, "/libjack.so") != nullptr) {
        *static_cast<bool*>(found) = true;
        return 1;
    }
    return 0;
}

} // namespace

TJackLibrary ChooseJackLibrary(const TJackServers& servers)
{
    // One already in the process binds the module whatever we choose.
    if (servers.LibraryLoaded || servers.JackSocket)
        return TJackLibrary::jlSystem;
    if (servers.PipeWireSocket)
        // Without PipeWire's own libjack the system's may still be it (a
        // distribution that installs it in its place).
        return servers.PipeWireLibrary.empty() ? TJackLibrary::jlSystem : TJackLibrary::jlPipeWire;
    return TJackLibrary::jlNone;
}

std::vector<std::string> JackSocketPaths(const std::function<const char*(const char*)>& env, unsigned uid)
{
    const char* named = env("JACK_DEFAULT_SERVER");
    const std::string server = NonEmpty(named) ? named : "default";
    // JACK 2 keeps its sockets in /dev/shm by server and user; JACK 1 in a
    // folder of the user's there.
    return {"/dev/shm/jack_" + server + "_" + std::to_string(uid) + "_0",
            "/dev/shm/jack-" + std::to_string(uid) + "/" + server + "/jack_0"};
}

std::string PipeWireSocketPath(const std::function<const char*(const char*)>& env)
{
    const char* remote = env("PIPEWIRE_REMOTE");
    const std::string name = NonEmpty(remote) ? remote : "pipewire-0";
    if (!name.empty() && name.front() == '/')
        return name;
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
        if (const char* folder = env(variable); NonEmpty(folder))
            return std::string(folder) + "/" + name;
    return {};
}

std::vector<std::string> PipeWireLibraryPaths(const std::string& multiarch)
{
    std::vector<std::string> paths;
    const char* const tail = "/pipewire-0.3/jack/libjack.so.0";
    if (!multiarch.empty())
        paths.push_back("/usr/lib/" + multiarch + tail);
    paths.push_back(std::string("/usr/lib64") + tail);
    paths.push_back(std::string("/usr/lib") + tail);
    return paths;
}

TJackServers SeeJackServers()
{
    const auto env = [](const char* name) -> const char* { return std::getenv(name); };
    TJackServers seen;
    ::dl_iterate_phdr(&FindLibjack, &seen.LibraryLoaded);
    for (const std::string& path : JackSocketPaths(env, ::getuid()))
        seen.JackSocket = seen.JackSocket || IsSocket(path);
    if (const std::string socket = PipeWireSocketPath(env); !socket.empty())
        seen.PipeWireSocket = IsSocket(socket);
    for (const std::string& path : PipeWireLibraryPaths(PULSINO_LIBRARY_ARCHITECTURE)) {
        if (IsFile(path)) {
            seen.PipeWireLibrary = path;
            break;
        }
    }
    return seen;
}

bool PrepareJackLibrary(TJackLibrary library, const TJackServers& servers, std::string& why)
{
    if (library != TJackLibrary::jlPipeWire)
        return true;
    // Loaded first and never unloaded: the module's libjack.so.0 is then this
    // one, found by its soname among the loaded libraries.
    if (::dlopen(servers.PipeWireLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        ::dlerror();
        why = "PipeWire's JACK library cannot be loaded (" + servers.PipeWireLibrary + ")";
        return false;
    }
    return true;
}

} // namespace pulsino
