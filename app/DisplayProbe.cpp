/*
 * Works out whether one of the platforms Qt would try can be opened, and if not, words the reasons
 * in one line. UnopenableDisplay walks the platform names in order, asks the functions of a
 * TPlatformProbe about them and stops at the first that can open or that it leaves to Qt.
 * SystemPlatformProbe binds those functions to the real checks: a connection to the X server, one
 * to the Wayland socket and a search of the plugin folders. Answered X connections collect in a
 * list shared under a mutex, which ReleaseDisplayProbes empties and which must outlast Qt's own
 * connecting.
 */
#include "DisplayProbe.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#define PULSINO_POSIX_DISPLAY 1
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#ifdef PULSINO_HAS_XCB
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <xcb/xcb.h>
#endif

namespace pulsino {

namespace {

// "wayland;xcb:option" -> {"wayland", "xcb"}.
std::vector<std::string> PlatformNames(std::string_view request)
{
    std::vector<std::string> names;
    while (!request.empty()) {
        const size_t end = request.find(';');
        // substr cuts a length of npos down to what is left, so a last entry without ";" and a
        // name without ":" are taken whole. Empty entries, as in "xcb;;wayland", are dropped
        // below.
        std::string_view entry = request.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty())
            names.emplace_back(entry);
        request = end == std::string_view::npos ? std::string_view{} : request.substr(end + 1);
    }
    return names;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::optional<std::string> UnopenableDisplay(const std::vector<std::string_view>& arguments,
                                             const TDisplayEnvironment& environment, const TPlatformProbe& probe)
{
    std::string request = environment.Platform;
    std::string xDisplay = environment.Display;
    // Arguments override the environment, and the last of a repeated option wins. The bound leaves
    // out the final argument, which can have no value after it.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            request = arguments[i + 1];
        else if (arguments[i] == "-display" || arguments[i] == "--display")
            xDisplay = arguments[i + 1];
    }
    // Must be read before the default is filled in below, which would make Qt's own choice look
    // like the user's.
    const bool chosenByQt = request.empty();
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    if (chosenByQt)
        request = "wayland;xcb";
#endif

    std::vector<std::string> reasons;
    for (const std::string& name : PlatformNames(request)) {
        if (name == "xcb") {
            // The quick tests come first: connecting may last the whole timeout, so it is tried
            // only with a display named and the plugin present.
            if (xDisplay.empty())
                reasons.emplace_back("DISPLAY is not set");
            else if (!probe.HasPlugin("xcb"))
                reasons.emplace_back("Qt's X11 platform plugin is not installed (package qt6-qpa-plugins)");
            else if (probe.X11Answers(xDisplay))
                return std::nullopt;
            else
                reasons.push_back("the X display " + Quoted(xDisplay) +
                                  " does not answer (is its X server running, and may this user connect?)");
        } else if (name.starts_with("wayland")) {
            // Qt tries Wayland first on its own; unasked, a missing Wayland is no news.
            const bool asked = !chosenByQt || !environment.WaylandDisplay.empty();
            const std::string display = environment.WaylandDisplay.empty() ? "wayland-0" : environment.WaylandDisplay;
            // Every "wayland..." name, such as "wayland-egl", is looked up as "wayland", which
            // matches the whole family of plugin files.
            if (!probe.HasPlugin("wayland")) {
                if (asked)
                    reasons.emplace_back("Qt's Wayland platform plugin is not installed (package qt6-wayland)");
            } else if (probe.WaylandAnswers(display)) {
                return std::nullopt;
            } else if (asked) {
                reasons.push_back("the Wayland display " + Quoted(display) +
                                  " is not served (is the compositor running?)");
            }
        } else {
            // Another platform (offscreen, vnc, a system's own): Qt's to open.
            return std::nullopt;
        }
    }
    // Happens only when there were no names to go through, as with an empty request on a system
    // without the default list above.
    if (reasons.empty())
        return std::nullopt;
    std::string line = "pulsino: no display could be opened: ";
    for (size_t i = 0; i < reasons.size(); ++i)
        line += (i == 0 ? "" : "; ") + reasons[i];
    return line;
}

#ifdef PULSINO_POSIX_DISPLAY

#ifdef PULSINO_HAS_XCB

namespace {

// One connection attempt, shared by the caller and the thread that makes it.
struct TGreeting {
    // Guards Finished, Abandoned and Connection, which both threads touch.
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false; // the caller stopped waiting
    // Set only while the caller still waits, and then the caller's to close or keep; after
    // Abandoned the thread closes it itself.
    xcb_connection_t* Connection = nullptr;
};

std::mutex gHeldLock;
std::vector<xcb_connection_t*> gHeld; // answered connections, kept until Qt has its own

} // namespace

#endif

bool X11DisplayAnswers(const std::string& display, std::chrono::milliseconds timeout)
{
#ifdef PULSINO_HAS_XCB
    // The connection is made on a thread of its own: a server that never
    // answers keeps only that thread waiting.
    auto greeting = std::make_shared<TGreeting>();
    try {
        // The detached thread can outlive this call, so it holds copies: its share of the greeting
        // and its own display string.
        std::thread([greeting, display] {
            // Connects before taking the lock; otherwise the caller could not get the lock back
            // when its time is up.
            xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
            const std::lock_guard<std::mutex> lock(greeting->Lock);
            if (greeting->Abandoned)
                xcb_disconnect(connection);
            else
                greeting->Connection = connection;
            greeting->Finished = true;
            greeting->Done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return true; // cannot tell: Qt tries for itself
    }
    // wait_for gives the lock up while it waits and holds it again on return. The predicate covers
    // a thread that finished before the wait began as well as spurious wakeups.
    std::unique_lock<std::mutex> lock(greeting->Lock);
    if (!greeting->Done.wait_for(lock, timeout, [&greeting] { return greeting->Finished; })) {
        // Set under the lock, so the thread either finished before the timeout was settled or sees
        // this flag and disconnects. A late answer thus leaves no connection open.
        greeting->Abandoned = true;
        return false;
    }
    // xcb_connect returns an object even when it fails, so failure shows only here, and the object
    // still has to be freed with xcb_disconnect.
    if (xcb_connection_has_error(greeting->Connection) != 0) {
        xcb_disconnect(greeting->Connection);
        return false;
    }
    // An X server whose last client leaves resets itself and drops whoever
    // connects meanwhile: this connection stays until Qt has made its own.
    const std::lock_guard<std::mutex> held(gHeldLock);
    gHeld.push_back(greeting->Connection);
    return true;
#else
    (void)display;
    (void)timeout;
    return true; // no means to check: Qt tries for itself
#endif
}

void ReleaseDisplayProbes()
{
#ifdef PULSINO_HAS_XCB
    const std::lock_guard<std::mutex> held(gHeldLock);
    for (xcb_connection_t* connection : gHeld)
        xcb_disconnect(connection);
    // Without this a second call would disconnect the same pointers again.
    gHeld.clear();
#endif
}

bool WaylandDisplayAnswers(const std::string& display)
{
    std::string path = display;
    // With XDG_RUNTIME_DIR as /run/user/1000, "wayland-1" becomes /run/user/1000/wayland-1; an
    // absolute path is used as it stands and needs no variable.
    if (path.empty() || path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0')
            return false;
        path = std::string(runtime) + "/" + (display.empty() ? "wayland-0" : display);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing zero, which the copy below includes: a sun_path of
    // 108 bytes takes at most 107 characters.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Connecting is the test, since a socket file left behind by a compositor that has ended still
    // exists but refuses.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

#else

// Without POSIX sockets nothing can be checked, so both displays count as answering and Qt tries
// for itself.
bool X11DisplayAnswers(const std::string&, std::chrono::milliseconds) { return true; }

void ReleaseDisplayProbes() {}

bool WaylandDisplayAnswers(const std::string&) { return true; }

#endif

bool PlatformPluginInstalled(const std::string& name, const std::vector<std::filesystem::path>& pluginFolders)
{
    const bool anyWayland = name == "wayland";
    // The closing dot keeps "xcb" from matching a longer name: "libqxcb.so" fits,
    // "libqxcb-other.so" does not.
    const std::string exact = "libq" + name + ".";
    // Set by any entry found, whatever its name, and tells "plugin absent" from "nothing to look
    // through".
    bool listed = false;
    for (const std::filesystem::path& root : pluginFolders) {
        // A folder may name the platforms folder itself ($QT_QPA_PLATFORM_PLUGIN_PATH).
        for (const std::filesystem::path& folder : {root / "platforms", root}) {
            // With an error code, a folder that is missing or cannot be opened gives an empty
            // range instead of an exception.
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                listed = true;
                const std::string file = entry.path().filename().string();
                if (file.starts_with(exact) || (anyWayland && file.starts_with("libqwayland")))
                    return true;
            }
        }
    }
    // No plugin folder at all (plugins built into Qt): nothing tells against it.
    return !listed;
}

TPlatformProbe SystemPlatformProbe(std::vector<std::filesystem::path> pluginFolders)
{
    // The order is that of TPlatformProbe's fields; the first two share a type, so swapping them
    // would still compile. The last function owns the folder list, so the probe does not depend on
    // the caller's.
    return {
        [](const std::string& display) { return X11DisplayAnswers(display, kDisplayAnswerTimeout); },
        [](const std::string& display) { return WaylandDisplayAnswers(display); },
        [folders = std::move(pluginFolders)](const std::string& name) { return PlatformPluginInstalled(name, folders); },
    };
}

} // namespace pulsino
