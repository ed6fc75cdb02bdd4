/*
 * Turns the arguments after the program's name and three display variables into one of four start
 * actions, and builds the texts for help and version. The decision works on values handed to it,
 * so the process environment is read in one place, apart from the choice. Nothing here prints or
 * exits: main writes the returned text and picks the exit status.
 */
#include "CommandLine.h"

#include <cstdlib>

#include "ProgramInfo.h"
#include "WindowKeys.h"

namespace pulsino {

namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null. Unset
// and set-but-empty therefore look the same to the callers.
std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

TDisplayEnvironment DisplayEnvironmentFromProcess()
{
    return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM")};
}

TStartAction StartAction(const std::vector<std::string_view>& arguments, const TDisplayEnvironment& environment)
{
    bool platformArgument = false;
    // The display test waits until the whole list is read, so "-platform offscreen --help" still
    // gives help. The value after "-platform" is examined like any other argument, and a
    // "-platform" in last place has no value and does not count.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return TStartAction::saHelp;
        if (argument == "--version" || argument == "-v")
            return TStartAction::saVersion;
        // Qt takes its options with one dash or two.
        if ((argument == "-platform" || argument == "--platform") && i + 1 < arguments.size())
            platformArgument = true;
    }
    if (environment.Display.empty() && environment.WaylandDisplay.empty() && environment.Platform.empty() &&
        !platformArgument)
        return TStartAction::saNoDisplay;
    return TStartAction::saRun;
}

std::string UsageText(const std::filesystem::path& settingsPath)
{
    // The keys in a column, as the options below: "  T              tap".
    std::string keys;
    for (const TWindowKey& key : kWindowKeys) {
        // The width of the options' column in the text below: "T" gets 14 spaces, as "-v,
        // --version" with its 13 characters gets 2. A longer text gets one space, which also keeps
        // the unsigned subtraction from wrapping.
        constexpr size_t kColumn = 15;
        keys += "  " + std::string(key.Keys);
        keys += std::string(key.Keys.size() < kColumn ? kColumn - key.Keys.size() : 1, ' ');
        keys += std::string(key.Action) + "\n";
    }
    return "Usage: pulsino [--help] [--version]\n"
           "\n"
           "Pulsino measures a tempo as you tap it. Click \"Tap\" in time with the music to\n"
           "see the tempo in BPM, the length of one beat and a table of delay times; the\n"
           "\"Pitch Transpose\" panel turns a source and a target tempo into the pitch\n"
           "shift in semitones.\n"
           "\n"
           "Keys (wherever the focus is in the window):\n" +
           keys +
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -v, --version  show the version and exit\n"
           "Qt's own options (such as -platform and -style) are accepted; other arguments\n"
           "are ignored.\n"
           "\n"
           "Settings are kept in pulsino.ini beside the program when its folder holds one\n"
           "or can be written, else in $XDG_CONFIG_HOME/pulsino/pulsino.ini (by default\n"
           "~/.config/pulsino/pulsino.ini). This copy uses:\n"
           "  " + settingsPath.string() + "\n";
}

std::string VersionText()
{
    // kLicenseText ends with its own newline, so none is added.
    return "Pulsino " + std::string(kProgramVersion) + "\n" + std::string(kLicenseText);
}

} // namespace pulsino
