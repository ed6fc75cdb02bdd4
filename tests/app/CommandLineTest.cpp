// What a start does with its arguments and display variables.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "CommandLine.h"

namespace pulsino {

void PrintTo(TStartAction action, std::ostream* out)
{
    static const char* const kNames[] = {"saRun", "saHelp", "saVersion", "saNoDisplay"};
    *out << kNames[static_cast<int>(action)];
}

namespace {

struct TStartCase {
    const char* Name;
    std::vector<std::string_view> Arguments;
    TDisplayEnvironment Environment;
    TStartAction Expected;
};

void PrintTo(const TStartCase& c, std::ostream* out) { *out << c.Name; }

const TDisplayEnvironment kNoDisplay{};
const TDisplayEnvironment kX11{":0", "", ""};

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

} // namespace
} // namespace pulsino
