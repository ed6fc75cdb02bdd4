// The built program started as a user would start it from a terminal, with a
// cleared environment: help and version answer without a display, and a start
// without one, or with one that cannot be opened, ends with one line and status
// 1 instead of an abort.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CommandLine.h"
#include "ProgramInfo.h"

namespace fs = std::filesystem;

namespace {

struct TRun {
    int Status = -1;  // as waitpid gives it
    std::string Out;
    std::string Err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with `arguments` and exactly the variables of `environment`.
TRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    char folder[] = "/tmp/pulsino-start-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const fs::path out = fs::path(folder) / "out";
    const fs::path err = fs::path(folder) / "err";
    std::vector<char*> argv{const_cast<char*>(PULSINO_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    TRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFile < 0 || errFile < 0 || ::dup2(outFile, 1) < 0 || ::dup2(errFile, 2) < 0)
            ::_exit(127);
        ::execve(PULSINO_PROGRAM, argv.data(), envp.data());
        ::_exit(127);
    }
    if (child > 0 && ::waitpid(child, &run.Status, 0) == child) {
        run.Out = ReadFile(out);
        run.Err = ReadFile(err);
    }
    fs::remove_all(folder);
    return run;
}

int ExitCode(const TRun& run)
{
    return WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1;
}

// The display variable names a display that does not exist: answering without
// opening one is the only way to succeed.
const std::vector<std::string> kMissingDisplay = {"DISPLAY=:4242", "PATH=/usr/bin:/bin"};
const std::vector<std::string> kNoDisplay = {"PATH=/usr/bin:/bin"};

TEST(ProgramStartTest, HelpTellsWhatTheProgramDoesItsKeysAndWhereTheSettingsLive)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const TRun run = RunProgram({"--ignored", option}, kMissingDisplay);
        EXPECT_EQ(ExitCode(run), 0) << run.Err;
        EXPECT_THAT(run.Out, ::testing::StartsWith("Usage: pulsino [--help] [--version]\n"));
        EXPECT_THAT(run.Out, ::testing::HasSubstr("\n  T              tap\n"));
        EXPECT_THAT(run.Out, ::testing::HasSubstr("\n  Esc            reset the measurement\n"));
        EXPECT_THAT(run.Out, ::testing::HasSubstr("\n  C              turn the click on or off\n"));
        EXPECT_THAT(run.Out, ::testing::HasSubstr("\n  S              start or stop (on the next bar)\n"));
        EXPECT_THAT(run.Out, ::testing::HasSubstr("$XDG_CONFIG_HOME/pulsino/pulsino.ini"));
        // The program's build folder can be written: this copy is a portable one.
        EXPECT_THAT(run.Out, ::testing::EndsWith(
                                 "This copy uses:\n  " + (fs::path(PULSINO_PROGRAM).parent_path() / "pulsino.ini").string() + "\n"));
        EXPECT_EQ(run.Err, "");
    }
}

TEST(ProgramStartTest, VersionPrintsTheNameTheVersionAndTheLicence)
{
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const TRun run = RunProgram({option}, kMissingDisplay);
        EXPECT_EQ(ExitCode(run), 0) << run.Err;
        EXPECT_EQ(run.Out, "Pulsino " + std::string(pulsino::kProgramVersion) +
                               "\nLicense GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                               "This is free software: you are free to change and redistribute it.\n"
                               "There is NO WARRANTY, to the extent permitted by law.\n");
        EXPECT_EQ(run.Err, "");
    }
    EXPECT_THAT(std::string(pulsino::kProgramVersion), ::testing::MatchesRegex("[0-9]+\\.[0-9]+(\\.[0-9]+)*"));
}

TEST(ProgramStartTest, StartWithoutADisplaySaysSoAndEndsWithStatusOne)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--frobnicate"}}) {
        const TRun run = RunProgram(arguments, kNoDisplay);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "ended by signal " << WTERMSIG(run.Status);
        EXPECT_EQ(WEXITSTATUS(run.Status), 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, std::string(pulsino::kNoDisplayMessage) + "\n");
    }
}

// Listens as X display :N (the abstract socket that X clients try first) and
// never answers; gone with the listener.
class TSilentDisplay {
public:
    TSilentDisplay()
    {
        for (int number = 4900; number < 5000 && FSocket < 0; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && ::listen(fd, 8) == 0) {
                FSocket = fd;
                Display = ":" + std::to_string(number);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~TSilentDisplay()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    TSilentDisplay(const TSilentDisplay&) = delete;
    TSilentDisplay& operator=(const TSilentDisplay&) = delete;

    std::string Display; // empty when no number was free

private:
    int FSocket = -1;
};

// A display that is named but cannot be opened ends the start with one line
// and status 1, never in Qt's abort and never waiting for ever.
TEST(ProgramStartTest, DisplayThatCannotBeOpenedSaysSoInOneLineAndEndsWithStatusOne)
{
    const TSilentDisplay silent;
    ASSERT_FALSE(silent.Display.empty()) << "no free display number";
    char runtime[] = "/tmp/pulsino-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    struct TCase {
        const char* Name;
        std::vector<std::string> Environment;
        std::string Names; // what the line must name
    };
    const TCase cases[] = {
        {"no server there", kMissingDisplay, "\":4242\""},
        {"a server that never answers", {"DISPLAY=" + silent.Display, "PATH=/usr/bin:/bin"}, "\"" + silent.Display + "\""},
        {"only a Wayland display nobody serves",
         {"WAYLAND_DISPLAY=pulsino-none", "XDG_RUNTIME_DIR=" + std::string(runtime), "PATH=/usr/bin:/bin"},
         "DISPLAY is not set"},
        // Left to Qt, whose failure still ends in one line.
        {"a platform Qt has no plugin for", {"QT_QPA_PLATFORM=pulsino-none", "PATH=/usr/bin:/bin"}, "\"pulsino-none\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunProgram({}, c.Environment);
        ASSERT_TRUE(WIFEXITED(run.Status)) << "ended by signal " << WTERMSIG(run.Status);
        EXPECT_EQ(WEXITSTATUS(run.Status), 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_THAT(run.Err, ::testing::MatchesRegex("pulsino: no display could be opened: [^\n]*\n"));
        EXPECT_THAT(run.Err, ::testing::HasSubstr(c.Names));
    }
    fs::remove_all(runtime);
}

} // namespace
