// The built program started as a user would start it from a terminal, with a
// cleared environment: help and version answer without a display, and a start
// without one ends with one line and status 1 instead of an abort.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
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

} // namespace
