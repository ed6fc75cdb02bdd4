// Where a copy of the program keeps its settings: beside the program (a portable
// copy) or in the user's configuration folder (an installed copy in a folder the
// user cannot write). The choice and the saves run in a child that file
// permissions bind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SettingsTestSupport.h"
#include "UnprivilegedChild.h"

namespace fs = std::filesystem;

namespace {

const std::string kDefaultFile =
    "[FORM]\r\nTOP=40\r\nLEFT=40\r\nMORE=0\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1\r\nSOURCE=120\r\nTARGET=120\r\n\r\n";
const pulsino::TSettings kChanged{.Top = 11, .Left = 22, .More = true, .Float = false, .Delay = 1.5, .Source = 90, .Target = 100.5};
const std::string kChangedFile =
    "[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n";

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct TUserFolderCase {
    const char* ConfigHome;
    const char* Home;
    const char* Expected;
};

class UserSettingsFilePath : public ::testing::TestWithParam<TUserFolderCase> {};

TEST_P(UserSettingsFilePath, FollowsTheConfigHomeOrFallsBackToTheHomeFolder)
{
    const TUserFolderCase c = GetParam();
    EXPECT_EQ(pulsino::UserSettingsFilePath({c.ConfigHome, c.Home}).string(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserSettingsFilePath,
    ::testing::Values(TUserFolderCase{"/cfg", "/home/u", "/cfg/pulsino/pulsino.ini"},
                      TUserFolderCase{"/cfg/", "/home/u", "/cfg/pulsino/pulsino.ini"},
                      TUserFolderCase{"", "/home/u", "/home/u/.config/pulsino/pulsino.ini"},
                      TUserFolderCase{"cfg", "/home/u", "/home/u/.config/pulsino/pulsino.ini"},
                      TUserFolderCase{"cfg", "home/u", ""}, TUserFolderCase{"", "", ""}));

// A program folder, a home folder and a config home in one temporary folder,
// all handed to the user that the child runs as.
class SettingsPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(FProgram);
        fs::create_directories(FHome);
        test::WriteBytes(FProgram / "pulsino", "");
    }

    // Sets the modes, then gives everything to the unprivileged user.
    void Arrange(mode_t programFolderMode, mode_t homeMode = 0755)
    {
        if (::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(FFolder.Path()))
                ASSERT_EQ(::lchown(entry.path().c_str(), test::kNobody, test::kNoGroup), 0);
            ASSERT_EQ(::chown(FFolder.Path().c_str(), test::kNobody, test::kNoGroup), 0);
        }
        ASSERT_EQ(::chmod(FProgram.c_str(), programFolderMode), 0);
        ASSERT_EQ(::chmod(FHome.c_str(), homeMode), 0);
    }

    // In the child: where the settings live (relative to the temporary folder),
    // the TOP that a start reads, and how the save at close ends.
    test::TChildOutcome StartAndClose(const pulsino::TUserFolders& folders) const
    {
        return test::RunUnprivileged([&] {
            const fs::path path = pulsino::SettingsFilePathFor(FProgram / "pulsino", folders);
            const test::TLoadResult loaded = test::LoadAsWindow(path);
            std::string messages;
            std::string outcome = test::Outcome([&] {
                if (!pulsino::WriteSettings(path, kChanged, [&](const std::string& m) { messages += "; message: " + m; }))
                    throw std::runtime_error("not written");
            });
            return fs::relative(path, FFolder.Path()).string() + " | TOP " + std::to_string(loaded.Values.Top) + " | " +
                   outcome + messages;
        });
    }

    pulsino::TUserFolders Folders() const { return {FFolder.Path() / "cfg", FHome}; }

    static mode_t Mode(const fs::path& path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    test::TTemporaryFolder FFolder;
    fs::path FProgram = FFolder.Path() / "program";
    fs::path FHome = FFolder.Path() / "home";
};

TEST_F(SettingsPlaceTest, WritableProgramFolderKeepsTheFileBesideTheProgram)
{
    Arrange(0755);
    const test::TChildOutcome outcome = StartAndClose(Folders());
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "program/pulsino.ini | TOP 40 | done");
    EXPECT_EQ(test::ReadBytes(FProgram / "pulsino.ini"), kChangedFile);
    EXPECT_FALSE(fs::exists(FFolder.Path() / "cfg"));
}

// A file beside the program keeps it portable even where the folder cannot be
// written: the save then shows the message, as it always did.
TEST_F(SettingsPlaceTest, FileBesideTheProgramStaysInUseInAFolderThatCannotBeWritten)
{
    test::WriteBytes(FProgram / "pulsino.ini", "[FORM]\r\nTOP=5\r\n");
    Arrange(0555);
    const test::TChildOutcome outcome = StartAndClose(Folders());
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output,
              "program/pulsino.ini | TOP 5 | other: not written; message: 初期設定ファイルを書き込めません");
    EXPECT_EQ(test::ReadBytes(FProgram / "pulsino.ini"), "[FORM]\r\nTOP=5\r\n");
    EXPECT_FALSE(fs::exists(FFolder.Path() / "cfg"));
}

// An installed copy: its folders are made at the first save, for the user
// alone, and later starts read and rewrite the file there by the same rules.
TEST_F(SettingsPlaceTest, InstalledCopyKeepsTheFileInTheConfigHome)
{
    Arrange(0555);
    test::TChildOutcome outcome = StartAndClose(Folders());
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "cfg/pulsino/pulsino.ini | TOP 40 | done");
    EXPECT_EQ(test::ReadBytes(FFolder.Path() / "cfg/pulsino/pulsino.ini"), kChangedFile);
    EXPECT_EQ(Mode(FFolder.Path() / "cfg"), 0700u);
    EXPECT_EQ(Mode(FFolder.Path() / "cfg/pulsino"), 0700u);
    EXPECT_THAT(NamesIn(FFolder.Path() / "cfg/pulsino"), ::testing::ElementsAre("pulsino.ini"));
    EXPECT_THAT(NamesIn(FProgram), ::testing::ElementsAre("pulsino"));

    outcome = StartAndClose(Folders());
    EXPECT_EQ(outcome.Output, "cfg/pulsino/pulsino.ini | TOP 11 | done");
    EXPECT_EQ(test::ReadBytes(FFolder.Path() / "cfg/pulsino/pulsino.ini"), kChangedFile);
}

TEST_F(SettingsPlaceTest, ConfigHomeUnsetOrRelativeMeansDotConfigInTheHomeFolder)
{
    Arrange(0555);
    for (const char* configHome : {"", "cfg"}) {
        SCOPED_TRACE(configHome);
        const test::TChildOutcome outcome = StartAndClose({configHome, FHome});
        if (!outcome.Skip.empty())
            GTEST_SKIP() << outcome.Skip;
        EXPECT_THAT(outcome.Output, ::testing::StartsWith("home/.config/pulsino/pulsino.ini | TOP "));
        EXPECT_THAT(outcome.Output, ::testing::EndsWith(" | done"));
        EXPECT_EQ(test::ReadBytes(FHome / ".config/pulsino/pulsino.ini"), kChangedFile);
        EXPECT_EQ(Mode(FHome / ".config"), 0700u);
        EXPECT_EQ(Mode(FHome / ".config/pulsino"), 0700u);
    }
}

// The errors of a portable copy, in the user's folder.
TEST_F(SettingsPlaceTest, InstalledCopyReportsAFolderThatCannotBeMade)
{
    Arrange(0555, 0555);
    const test::TChildOutcome outcome = StartAndClose({"", FHome});
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "home/.config/pulsino/pulsino.ini | TOP 40 | other: not written; message: "
                              "初期設定ファイルを書き込めません");
    EXPECT_FALSE(fs::exists(FHome / ".config"));
}

TEST_F(SettingsPlaceTest, InstalledCopyRefusesAReadOnlyFile)
{
    fs::create_directories(FFolder.Path() / "cfg/pulsino");
    test::WriteBytes(FFolder.Path() / "cfg/pulsino/pulsino.ini", kDefaultFile);
    ASSERT_EQ(::chmod((FFolder.Path() / "cfg/pulsino/pulsino.ini").c_str(), 0444), 0);
    Arrange(0555);
    const test::TChildOutcome outcome = StartAndClose(Folders());
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "cfg/pulsino/pulsino.ini | TOP 40 | EFCreateError: ファイル " +
                                  (FFolder.Path() / "cfg/pulsino/pulsino.ini").string() + " を作成できません");
    EXPECT_EQ(test::ReadBytes(FFolder.Path() / "cfg/pulsino/pulsino.ini"), kDefaultFile);
}

} // namespace
