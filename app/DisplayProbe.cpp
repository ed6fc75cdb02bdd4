#include "DisplayProbe.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#define PULSINO_POSIX_DISPLAY 1
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef PULSINO_HAS_XCB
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
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            request = arguments[i + 1];
        else if (arguments[i] == "-display" || arguments[i] == "--display")
            xDisplay = arguments[i + 1];
    }
    const bool chosenByQt = request.empty();
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    if (chosenByQt)
        request = "wayland;xcb";
#endif

    std::vector<std::string> reasons;
    for (const std::string& name : PlatformNames(request)) {
        if (name == "xcb") {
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
    if (reasons.empty())
        return std::nullopt;
    std::string line = "pulsino: no display could be opened: ";
    for (size_t i = 0; i < reasons.size(); ++i)
        line += (i == 0 ? "" : "; ") + reasons[i];
    return line;
}

#ifdef PULSINO_POSIX_DISPLAY

bool X11DisplayAnswers(const std::string& display, std::chrono::milliseconds timeout)
{
#ifdef PULSINO_HAS_XCB
    // The connection is tried in a child: a server that never answers keeps
    // only the child waiting, and the child is ended at the timeout.
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return true; // cannot tell: Qt tries for itself
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return true;
    }
    if (child == 0) {
        ::close(channel[0]);
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const char answer = xcb_connection_has_error(connection) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], &answer, 1);
        ::_exit(0);
    }
    ::close(channel[1]);
    char answer = 0;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{channel[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0)
            answered = ::read(channel[0], &answer, 1) == 1;
        break;
    }
    ::close(channel[0]);
    if (!answered)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return answered && answer == 1;
#else
    (void)display;
    (void)timeout;
    return true; // no means to check: Qt tries for itself
#endif
}

bool WaylandDisplayAnswers(const std::string& display)
{
    std::string path = display;
    if (path.empty() || path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0')
            return false;
        path = std::string(runtime) + "/" + (display.empty() ? "wayland-0" : display);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

#else

bool X11DisplayAnswers(const std::string&, std::chrono::milliseconds) { return true; }

bool WaylandDisplayAnswers(const std::string&) { return true; }

#endif

bool PlatformPluginInstalled(const std::string& name, const std::vector<std::filesystem::path>& pluginFolders)
{
    const bool anyWayland = name == "wayland";
    const std::string exact = "libq" + name + ".";
    bool listed = false;
    for (const std::filesystem::path& root : pluginFolders) {
        // A folder may name the platforms folder itself ($QT_QPA_PLATFORM_PLUGIN_PATH).
        for (const std::filesystem::path& folder : {root / "platforms", root}) {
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
    return {
        [](const std::string& display) { return X11DisplayAnswers(display, kDisplayAnswerTimeout); },
        [](const std::string& display) { return WaylandDisplayAnswers(display); },
        [folders = std::move(pluginFolders)](const std::string& name) { return PlatformPluginInstalled(name, folders); },
    };
}

} // namespace pulsino
