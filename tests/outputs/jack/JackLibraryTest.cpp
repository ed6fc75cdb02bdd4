// Which libjack the JACK module gets, from what runs on the machine, and how
// the server that answered is named to the user.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JackClient.h"
#include "JackLibrary.h"

namespace pulsino {
namespace {

using L = TJackLibrary;

TEST(JackLibraryTest, theServerThatRunsChoosesTheLibrary)
{
    // Only handed in as a string and compared by outcome: the choice turns on whether the path is
    // empty, as the rows that differ only in it show.
    const std::string pw = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0";
    struct TCase {
        const char* Name;
        // Filled by position: a libjack already in the process, jackd running, PipeWire running,
        // then the path of PipeWire's own libjack, empty if there is none. The first outranks the
        // rest: {true, false, true, pw} gives jlSystem, though without it the same row gives
        // jlPipeWire.
        TJackServers Seen;
        TJackLibrary Expected;
    } cases[] = {
        {"nothing runs: nothing is loaded yet", {false, false, false, pw}, L::jlNone},
        {"nothing runs, no PipeWire libjack", {false, false, false, ""}, L::jlNone},
        {"jackd", {false, true, false, pw}, L::jlSystem},
        {"jackd beside PipeWire: jackd's own", {false, true, true, pw}, L::jlSystem},
        {"PipeWire alone: its libjack", {false, false, true, pw}, L::jlPipeWire},
        {"PipeWire without pipewire-jack: the system's may be PipeWire's", {false, false, true, ""}, L::jlSystem},
        {"a libjack in the process already binds the module", {true, false, true, pw}, L::jlSystem},
        {"a libjack in the process, no server yet", {true, false, false, pw}, L::jlSystem},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseJackLibrary(c.Seen), c.Expected) << c.Name;
}

// The environment as a table, for the socket paths.
struct TEnv {
    std::map<std::string, std::string> Values;
    // Answers as getenv does: null for a name not in the table, but "" for one set to nothing, so
    // the cases can tell unset from empty. The pointer leads into the map's own string and holds
    // only while that entry lives unchanged.
    const char* operator()(const char* name) const
    {
        const auto found = Values.find(name);
        return found == Values.end() ? nullptr : found->second.c_str();
    }
};

TEST(JackLibraryTest, socketsAreLookedForWhereTheServersMakeThem)
{
    EXPECT_EQ(JackSocketPaths(TEnv{}, 1000),
              (std::vector<std::string>{"/dev/shm/jack_default_1000_0", "/dev/shm/jack-1000/default/jack_0"}));
    EXPECT_EQ(JackSocketPaths(TEnv{{{"JACK_DEFAULT_SERVER", "live"}}}, 0).front(), "/dev/shm/jack_live_0_0");
    // A server name set but empty counts as unset, so the path falls back to "default"; the 7 is
    // the user id passed in.
    EXPECT_EQ(JackSocketPaths(TEnv{{{"JACK_DEFAULT_SERVER", ""}}}, 7).front(), "/dev/shm/jack_default_7_0");

    // PIPEWIRE_RUNTIME_DIR wins over XDG_RUNTIME_DIR, and PIPEWIRE_REMOTE replaces the name
    // pipewire-0. A remote that is an absolute path stands alone, with no directory needed. With
    // no directory, unset or empty, the result is an empty path.
    struct TCase {
        TEnv Env;
        std::string Expected;
    } cases[] = {
        {TEnv{{{"XDG_RUNTIME_DIR", "/run/user/1000"}}}, "/run/user/1000/pipewire-0"},
        {TEnv{{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_RUNTIME_DIR", "/run/pw"}}}, "/run/pw/pipewire-0"},
        {TEnv{{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_REMOTE", "pipewire-1"}}}, "/run/user/1000/pipewire-1"},
        {TEnv{{{"PIPEWIRE_REMOTE", "/srv/pw/socket"}}}, "/srv/pw/socket"},
        {TEnv{{{"XDG_RUNTIME_DIR", ""}}}, ""},
        {TEnv{}, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PipeWireSocketPath(c.Env), c.Expected);

    const std::vector<std::string> paths = PipeWireLibraryPaths("x86_64-linux-gnu");
    // An assertion that ends the test here, since the indexing below would run past a shorter
    // list.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0");
    EXPECT_EQ(paths[1], "/usr/lib64/pipewire-0.3/jack/libjack.so.0");
    // With no multiarch name its directory drops out, and lib64, second above, comes first.
    EXPECT_EQ(PipeWireLibraryPaths("").front(), "/usr/lib64/pipewire-0.3/jack/libjack.so.0");
}

TEST(JackLibraryTest, theServerIsNamedAsItsUsersKnowIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.9.21", "JACK 1.9.21"},
        {"0.125.0", "JACK 0.125.0"},
        {"3.0.0.0 (using PipeWire 0.3.65)", "PipeWire 0.3.65"},
        {"3.0.0.0 (using PipeWire 1.2.7)", "PipeWire 1.2.7"},
        {"", "JACK"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(JackServerName(text), expected) << text;
}

} // namespace
} // namespace pulsino
