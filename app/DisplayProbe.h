#pragma once
// Whether the platform that Qt is about to open can be opened at all, decided
// before Qt tries: Qt ends a failed start in an abort, and waits for ever on an
// X server that accepts the connection but never answers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"

namespace pulsino {

// The checks that reach the system, handed in so that the decision can be tested alone.
struct TPlatformProbe {
    // The X display `display` accepts this user and answers its greeting.
    std::function<bool(const std::string& display)> X11Answers;
    // A Wayland compositor serves the display `display` (a name or a socket path).
    std::function<bool(const std::string& display)> WaylandAnswers;
    // A Qt platform plugin for the platform `name` ("wayland", "xcb") is installed.
    std::function<bool(const std::string& name)> HasPlugin;
};

// For a start that would run (StartAction gave saRun): one line saying that no
// display could be opened and what to check, or nullopt when one of the
// platforms Qt will try can be opened. The platforms come from "-platform NAME",
// else $QT_QPA_PLATFORM ("wayland;xcb" lists are tried in order, ":options"
// ignored), else Wayland then X11 as Qt tries them. Only "xcb" and "wayland*"
// are checked; any other platform (offscreen, vnc) is left to Qt.
std::optional<std::string> UnopenableDisplay(const std::vector<std::string_view>& arguments,
                                             const TDisplayEnvironment& environment, const TPlatformProbe& probe);

// Connects to the X display `display` and waits at most `timeout` for the
// server's answer; false when it refuses or stays silent. An answered
// connection is kept open until ReleaseDisplayProbes.
bool X11DisplayAnswers(const std::string& display, std::chrono::milliseconds timeout);

// Closes the connections that X11DisplayAnswers kept: once Qt has its own, the
// server no longer resets itself when they go.
void ReleaseDisplayProbes();

// Connects to the Wayland socket of `display`: an absolute path, else a name in
// $XDG_RUNTIME_DIR ("wayland-0" when empty).
bool WaylandDisplayAnswers(const std::string& display);

// Whether one of `pluginFolders` holds, in its "platforms" folder, a plugin
// library of the platform `name` ("libqxcb.so"; "wayland" also matches
// "libqwayland-egl.so" and the like). True as well when none of the folders
// holds anything (plugins built into Qt).
bool PlatformPluginInstalled(const std::string& name, const std::vector<std::filesystem::path>& pluginFolders);

// The probe of the running system, with plugins looked up in `pluginFolders`.
TPlatformProbe SystemPlatformProbe(std::vector<std::filesystem::path> pluginFolders);

// How long an X server may take to answer the greeting before it counts as silent.
inline constexpr std::chrono::milliseconds kDisplayAnswerTimeout{5000};

} // namespace pulsino
