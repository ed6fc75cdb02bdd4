#pragma once
// What a start of the program does with its arguments and environment before
// any window exists: help and version need no display, and a start without one
// ends with a line that says so instead of an abort.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pulsino {

enum class TStartAction { saRun, saHelp, saVersion, saNoDisplay };

// The variables that tell whether a display can be reached; empty when unset.
struct TDisplayEnvironment {
    std::string Display;         // $DISPLAY
    std::string WaylandDisplay;  // $WAYLAND_DISPLAY
    std::string Platform;        // $QT_QPA_PLATFORM
};

// The display variables of the present process.
TDisplayEnvironment DisplayEnvironmentFromProcess();

// The first "--help"/"-h" or "--version"/"-v" among `arguments` (those after the
// program's name) decides; without either, a start with no display, no platform
// variable and no "-platform NAME" argument gives saNoDisplay, any other saRun.
// Other arguments are ignored.
TStartAction StartAction(const std::vector<std::string_view>& arguments, const TDisplayEnvironment& environment);

// The text of --help: what the program does, every key the window answers
// wherever its focus is (WindowKeys.h), its options and where its settings
// live (`settingsPath`, those of this copy).
std::string UsageText(const std::filesystem::path& settingsPath);

// The licence lines that --version prints after the name and version.
inline constexpr std::string_view kLicenseText =
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The text of --version: "Pulsino 0.1" on the first line, then the licence.
std::string VersionText();

// The one line printed when there is no display to open a window on.
inline constexpr std::string_view kNoDisplayMessage =
    "pulsino: needs a graphical display, but neither DISPLAY nor WAYLAND_DISPLAY is set";

} // namespace pulsino
