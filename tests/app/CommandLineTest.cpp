// What a start does with its arguments and display variables, and whether
// --help names every key the window answers.

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QShortcut>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>

#include "CommandLine.h"
#include "DisplayProbe.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TTapKey.h"

namespace pulsino {

// GoogleTest finds PrintTo by argument-dependent lookup, so a failed comparison shows the action's
// name.
void PrintTo(TStartAction action, std::ostream* out)
{
    // Indexed by the enumerator's value: the names must keep the order of the enum, and a new
    // action needs an entry here.
    static const char* const kNames[] = {"saRun", "saHelp", "saVersion", "saNoDisplay"};
    *out << kNames[static_cast<int>(action)];
}

namespace {

struct TStartCase {
    // Becomes part of the test's name, so it must be unique within its table and hold nothing but
    // letters, digits and underscores.
    const char* Name;
    // Views of string literals, which outlive the table.
    std::vector<std::string_view> Arguments;
    TDisplayEnvironment Environment;
    TStartAction Expected;
};

void PrintTo(const TStartCase& c, std::ostream* out) { *out << c.Name; }

const TDisplayEnvironment kNoDisplay{};
// As the cases use them, the three strings are the X display, the Wayland display and the platform
// variable; an empty one counts as not set.
const TDisplayEnvironment kX11{":0", "", ""};

// Help and version are decided before the display is looked at, so they work with none. A platform
// argument stands in for a display just when a name follows it: "-platform" alone still gives
// saNoDisplay.
const TStartCase kCases[] = {
    {"X11Display", {}, kX11, TStartAction::saRun},
    {"WaylandDisplay", {}, {"", "wayland-0", ""}, TStartAction::saRun},
    {"PlatformVariable", {}, {"", "", "offscreen"}, TStartAction::saRun},
    {"PlatformArgument", {"-platform", "offscreen"}, kNoDisplay, TStartAction::saRun},
    {"PlatformArgumentWithTwoDashes", {"--platform", "offscreen"}, kNoDisplay, TStartAction::saRun},
    {"PlatformArgumentWithoutName", {"-platform"}, kNoDisplay, TStartAction::saNoDisplay},
    {"NothingToShowOn", {}, kNoDisplay, TStartAction::saNoDisplay},
    {"OtherArgumentsAreIgnored", {"--frobnicate", "song.wav"}, kNoDisplay, TStartAction::saNoDisplay},
    {"OtherArgumentsAreIgnoredWithADisplay", {"--frobnicate"}, kX11, TStartAction::saRun},
    {"Help", {"--help"}, kNoDisplay, TStartAction::saHelp},
    {"ShortHelp", {"-h"}, kX11, TStartAction::saHelp},
    {"Version", {"--version"}, kNoDisplay, TStartAction::saVersion},
    {"ShortVersion", {"-v"}, kX11, TStartAction::saVersion},
    {"HelpAfterOtherArguments", {"-platform", "xcb", "--help"}, kNoDisplay, TStartAction::saHelp},
    {"FirstOfHelpAndVersionDecides", {"-v", "-h"}, kNoDisplay, TStartAction::saVersion},
    {"OnlyTheExactOptions", {"--helpme", "-version", "-V"}, kNoDisplay, TStartAction::saNoDisplay},
};

class StartActionTest : public ::testing::TestWithParam<TStartCase> {};

TEST_P(StartActionTest, DecidesFromArgumentsAndDisplay)
{
    const TStartCase& c = GetParam();
    EXPECT_EQ(StartAction(c.Arguments, c.Environment), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartActionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TStartCase>& param) { return param.param.Name; });

// Which displays answer and which plugins are installed, for one case.
struct TSystem {
    std::vector<std::string> AnsweringX11;
    std::vector<std::string> AnsweringWayland;
    // A case that leaves this list out keeps the default, one that gives an empty list does not:
    // {{":0"}, {}} has the xcb plugin, {{":0"}, {}, {}} has no plugin at all.
    std::vector<std::string> Plugins = {"xcb"};
};

struct TOpenCase {
    const char* Name;
    std::vector<std::string_view> Arguments;
    TDisplayEnvironment Environment;
    TSystem System;
    std::optional<std::string> Line; // nullopt: the start goes on
};

void PrintTo(const TOpenCase& c, std::ostream* out) { *out << c.Name; }

bool Holds(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// These strings must stay above kOpenCases: objects in one source file are initialised in the
// order of their definitions, and the table copies their text. The lines are compared whole, so a
// change of wording in the messages has to be made here too.
const std::string kCannotOpen = "pulsino: no display could be opened: ";
// Names display :0, so it fits just the cases whose X display is that one.
const std::string kSilentX = "the X display \":0\" does not answer (is its X server running, and may this user connect?)";
const std::string kNoWaylandPlugin = "Qt's Wayland platform plugin is not installed (package qt6-wayland)";

// Where several platforms fail, their reasons are joined by "; ", Wayland first. A platform named
// by argument or variable narrows the choice: with "wayland" named, an answering X display :0 does
// not help, while "wayland;xcb" goes on to it.
const TOpenCase kOpenCases[] = {
    {"X11Answers", {}, kX11, {{":0"}, {}}, std::nullopt},
    {"X11Silent", {}, kX11, {}, kCannotOpen + kSilentX},
    {"X11WithoutItsPlugin", {}, kX11, {{":0"}, {}, {}},
     kCannotOpen + "Qt's X11 platform plugin is not installed (package qt6-qpa-plugins)"},
    {"DisplayArgumentIsTheOneTried", {"-display", ":1"}, kX11, {{":1"}, {}}, std::nullopt},
    {"OnlyWaylandWithoutItsPlugin", {}, {"", "wayland-0", ""}, {}, kCannotOpen + kNoWaylandPlugin + "; DISPLAY is not set"},
    {"WaylandWithoutItsPluginFallsBackToX11", {}, {":0", "wayland-0", ""}, {{":0"}, {}}, std::nullopt},
    {"WaylandServed", {}, {"", "wayland-1", ""}, {{}, {"wayland-1"}, {"wayland"}}, std::nullopt},
    {"WaylandNotServed", {}, {"", "wayland-1", ""}, {{}, {}, {"wayland", "xcb"}},
     kCannotOpen + "the Wayland display \"wayland-1\" is not served (is the compositor running?); DISPLAY is not set"},
    // Unasked, Qt still tries the default Wayland socket first.
    {"DefaultWaylandSocketServed", {}, kX11, {{}, {"wayland-0"}, {"wayland", "xcb"}}, std::nullopt},
    {"UnaskedWaylandIsNoNews", {}, kX11, {{}, {}, {"wayland", "xcb"}}, kCannotOpen + kSilentX},
    {"PlatformVariableNamesWaylandOnly", {}, {":0", "", "wayland"}, {{":0"}, {}}, kCannotOpen + kNoWaylandPlugin},
    {"PlatformListIsTriedInOrder", {}, {":0", "", "wayland;xcb"}, {{":0"}, {}}, std::nullopt},
    {"PlatformOptionsAreIgnored", {}, {":0", "", "xcb:nograb"}, {}, kCannotOpen + kSilentX},
    {"PlatformArgumentWins", {"-platform", "xcb"}, {":0", "", "offscreen"}, {}, kCannotOpen + kSilentX},
    {"OtherPlatformsAreQtsBusiness", {}, {"", "", "offscreen"}, {}, std::nullopt},
    {"OtherPlatformArgument", {"-platform", "vnc"}, {}, {}, std::nullopt},
};

class UnopenableDisplayTest : public ::testing::TestWithParam<TOpenCase> {};

TEST_P(UnopenableDisplayTest, SaysInOneLineWhyNoPlatformOpens)
{
    const TOpenCase& c = GetParam();
    // The probe answers from the lists of the case, so the result does not depend on the displays
    // and plugins of the machine. The three lambdas have the same signature; their order alone
    // tells which answers for X11, for Wayland and for plugins.
    const TPlatformProbe probe{
        [&c](const std::string& display) { return Holds(c.System.AnsweringX11, display); },
        [&c](const std::string& display) { return Holds(c.System.AnsweringWayland, display); },
        [&c](const std::string& name) { return Holds(c.System.Plugins, name); },
    };
    // Compares optionals: a case without a line passes when nothing is reported, and an empty
    // string would not do.
    EXPECT_EQ(UnopenableDisplay(c.Arguments, c.Environment, probe), c.Line);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableDisplayTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<TOpenCase>& param) { return param.param.Name; });

TEST(PlatformPluginInstalled, LooksInThePlatformsFolders)
{
    // A writable array, because mkdtemp replaces the six X in place; the path is read from it
    // after the call.
    char pattern[] = "/tmp/pulsino-plugins-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "qt" / "platforms");
    std::filesystem::create_directories(root / "own");
    // Empty files are enough here, as the check is expected to go by file names and not to load
    // anything.
    std::ofstream(root / "qt" / "platforms" / "libqxcb.so") << "";
    std::ofstream(root / "own" / "libqwayland-egl.so") << "";
    std::ofstream(root / "own" / "libqvnc2.so") << "";

    EXPECT_TRUE(PlatformPluginInstalled("xcb", {root / "qt"}));
    EXPECT_FALSE(PlatformPluginInstalled("wayland", {root / "qt"}));
    EXPECT_TRUE(PlatformPluginInstalled("wayland", {root / "qt", root / "own"}));
    // A longer name does not count as a match for every plugin: libqwayland-egl.so serves
    // "wayland" above, but libqvnc2.so does not serve "vnc".
    EXPECT_FALSE(PlatformPluginInstalled("vnc", {root / "qt", root / "own"}));
    // Nothing to look at: plugins built into Qt.
    EXPECT_TRUE(PlatformPluginInstalled("xcb", {root / "missing"}));
    // Reached even when a check above fails, since EXPECT, unlike ASSERT, lets the test go on.
    std::filesystem::remove_all(root);
}

// The keys of the help's "Keys" section: the first word of each line of it.
std::set<std::string> HelpKeys(const std::string& help)
{
    std::istringstream lines(help);
    std::string line;
    // Stops after reading the heading, the first line that starts with "Keys". Without such a line
    // the stream is used up, the next loop does not run and the set stays empty.
    while (std::getline(lines, line) && line.rfind("Keys", 0) != 0) {
    }
    std::set<std::string> keys;
    // An empty line or the end of the text closes the section.
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        std::string key;
        // Skips the indentation and stops at the next blank. Each line of the section must
        // therefore begin with a key: a description continued on a second line would add its first
        // word as one.
        words >> key;
        keys.insert(key);
    }
    return keys;
}

// The keys a real window answers wherever its focus is: its shortcuts and its
// keys that tap, start or click, however they come to be bound.
TEST(HelpKeysTest, HelpNamesEveryKeyTheWindowAnswersAndNoOther)
{
    // Declared before the form, so the temporary folder is removed after the form is gone.
    test::TSettingsFile file;
    ASSERT_TRUE(file.Valid());
    TForm1 form(file.Path());
    std::set<std::string> answered;
    // The search goes through all descendants of the form, so a key object without a parent in
    // that tree would be missed.
    for (const TTapKey* key : form.findChildren<TTapKey*>())
        answered.insert(QKeySequence(key->Key()).toString(QKeySequence::PortableText).toStdString());
    // A shortcut may hold several key sequences, and each has to be in the help. The set folds a
    // key that is bound twice into one entry.
    for (const QShortcut* shortcut : form.findChildren<QShortcut*>())
        for (const QKeySequence& keys : shortcut->keys())
            answered.insert(keys.toString(QKeySequence::PortableText).toStdString());
    // Portable text keeps the key names independent of the language, so they can be compared with
    // the help's words.
    EXPECT_EQ(HelpKeys(UsageText("/opt/pulsino/pulsino.ini")), answered);
    // Two empty sets would be equal as well; these four keys make sure that the search found
    // something.
    for (const char* key : {"T", "C", "S", "Esc"})
        EXPECT_EQ(answered.count(key), 1u) << key;
}

} // namespace
} // namespace pulsino
