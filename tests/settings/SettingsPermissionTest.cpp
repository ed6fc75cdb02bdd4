// Failures of the settings file for a user whom file permissions bind. Each case
// runs in a forked child: as "nobody" when the tests run as root (root passes
// every permission check), as the present user otherwise. Limits such as the
// largest file size are set in the child alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DiskFile.h"
#include "SettingsTestSupport.h"
#include "UnprivilegedChild.h"

namespace {

using test::kNobody;
using test::kNoGroup;
using test::Outcome;
using test::RunUnprivileged;
using test::TChildOutcome;

// The largest file size a child may write: below the settings text, so that a
// write stops short (the signal ignored) or kills the child (its default action).
void StopWritesAt40Bytes()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40, 40};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void DieOnWritesBeyond40Bytes()
{
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{40, 40};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

const pulsino::TSettings kChanged{.Top = 11, .Left = 22, .More = true, .Float = true, .Delay = 1.5, .Source = 90, .Target = 100.5};
const std::string kOldFile = "[FORM]\r\nTOP=5\r\n";

class SettingsPermissionTest : public ::testing::Test {
protected:
    void SetUp() override { test::WriteBytes(FPath, kOldFile); }

    // Hands the folder and everything in it to the unprivileged user, then sets
    // the folder's and the file's modes.
    void Arrange(mode_t folderMode, mode_t fileMode)
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(FFolder.Path().c_str(), kNobody, kNoGroup), 0);
            ASSERT_EQ(::chown(FPath.c_str(), kNobody, kNoGroup), 0);
        }
        ASSERT_EQ(::chmod(FPath.c_str(), fileMode), 0);
        ASSERT_EQ(::chmod(FFolder.Path().c_str(), folderMode), 0);
    }

    std::string Save() const
    {
        std::vector<std::string> messages;
        std::string result = Outcome([&] {
            const bool written =
                pulsino::WriteSettings(FPath, kChanged, [&](const std::string& m) { messages.push_back(m); });
            if (!written)
                throw std::runtime_error("not written");
        });
        for (const std::string& message : messages)
            result += "; message: " + message;
        return result;
    }

    // The old file is there byte for byte, with nothing beside it.
    void ExpectUntouched(mode_t fileMode) const
    {
        EXPECT_EQ(test::ReadBytes(FPath), kOldFile);
        struct stat status {};
        ASSERT_EQ(::stat(FPath.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, fileMode);
        EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini"));
    }

    test::TTemporaryFolder FFolder;
    std::filesystem::path FPath = FFolder.Path() / "pulsino.ini";
};

TEST_F(SettingsPermissionTest, FolderThatRefusesNewFoldersShowsTheMessageAndWritesNothing)
{
    Arrange(0555, 0644);
    const TChildOutcome outcome = RunUnprivileged([this] { return Save(); });
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "other: not written; message: 初期設定ファイルを書き込めません");
    ExpectUntouched(0644);
}

// Who saves: the present user (root when the tests run as root, whom no
// permission check stops) or a user whom file permissions bind.
enum class TSaver { sPresentUser, sUnprivileged };

struct TReadOnlyCase {
    mode_t FileMode;
    TSaver Saver;
};

void PrintTo(const TReadOnlyCase& c, std::ostream* out)
{
    *out << std::oct << c.FileMode << std::dec << (c.Saver == TSaver::sPresentUser ? " present user" : " unprivileged");
}

class ReadOnlySettingsFileTest : public SettingsPermissionTest, public ::testing::WithParamInterface<TReadOnlyCase> {};

// A file without any write bit is marked read-only and refused, whoever saves;
// one that grants a write bit to anybody is not marked so, and root writes it.
TEST_P(ReadOnlySettingsFileTest, FileMarkedReadOnlyCannotBeCreatedByAnyone)
{
    const TReadOnlyCase c = GetParam();
    Arrange(0755, c.FileMode);
    TChildOutcome outcome;
    if (c.Saver == TSaver::sPresentUser)
        outcome.Output = Save();
    else
        outcome = RunUnprivileged([this] { return Save(); });
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;

    const bool markedReadOnly = (c.FileMode & 0222) == 0;
    const bool bypassesPermissions = c.Saver == TSaver::sPresentUser && ::geteuid() == 0;
    if (markedReadOnly || !bypassesPermissions) {
        EXPECT_EQ(outcome.Output, "EFCreateError: ファイル " + FPath.string() + " を作成できません");
        ExpectUntouched(c.FileMode);
    } else {
        EXPECT_EQ(outcome.Output, "done");
        EXPECT_THAT(test::ReadBytes(FPath), ::testing::StartsWith("[FORM]\r\nTOP=11\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlySettingsFileTest,
                         ::testing::Values(TReadOnlyCase{0444, TSaver::sPresentUser},
                                           TReadOnlyCase{0444, TSaver::sUnprivileged},
                                           TReadOnlyCase{0500, TSaver::sPresentUser},
                                           TReadOnlyCase{0500, TSaver::sUnprivileged},
                                           TReadOnlyCase{0464, TSaver::sPresentUser}));

TEST_F(SettingsPermissionTest, UnreadableFileCannotBeOpened)
{
    Arrange(0755, 0200);
    const TChildOutcome outcome = RunUnprivileged([this] {
        return Outcome([this] { pulsino::TMemIniFile store(FPath); }) + "; " + Save();
    });
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    const std::string error = "EFOpenError: ファイル " + FPath.string() + " は開けません";
    EXPECT_EQ(outcome.Output, error + "; " + error);
    ExpectUntouched(0200);
}

// A size limit below the new text stands in for a full disk.
TEST_F(SettingsPermissionTest, WriteThatStopsShortKeepsTheOldFile)
{
    Arrange(0755, 0640);
    const TChildOutcome outcome = RunUnprivileged([this] { return Save(); }, StopWritesAt40Bytes);
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "EWriteError: ストリームへの書き込みエラー");
    ExpectUntouched(0640);
}

// Where the system offers no anonymous temporary file, a named one is used; it
// goes again when the write fails, and takes the old file's place when it succeeds.
TEST_F(SettingsPermissionTest, NamedTemporaryFileIsRemovedWhenTheWriteStopsShort)
{
    Arrange(0755, 0640);
    const std::string longer(100, 'x');
    const TChildOutcome outcome = RunUnprivileged(
        [&] { return Outcome([&] { pulsino::disk::ReplaceFile(FPath, longer, pulsino::disk::TTemporaryKind::tkNamed); }); },
        StopWritesAt40Bytes);
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "EWriteError: ストリームへの書き込みエラー");
    ExpectUntouched(0640);

    const TChildOutcome written = RunUnprivileged(
        [&] { return Outcome([&] { pulsino::disk::ReplaceFile(FPath, longer, pulsino::disk::TTemporaryKind::tkNamed); }); });
    EXPECT_EQ(written.Output, "done");
    EXPECT_EQ(test::ReadBytes(FPath), longer);
    struct stat status {};
    ASSERT_EQ(::stat(FPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, ::geteuid() == 0 ? kNobody : ::geteuid());
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini"));
}

// The size limit's signal kills the program in the middle of the write.
TEST_F(SettingsPermissionTest, CrashDuringTheWriteKeepsTheOldFile)
{
    Arrange(0755, 0640);
    const TChildOutcome outcome = RunUnprivileged([this] { return Save(); }, DieOnWritesBeyond40Bytes);
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    ASSERT_TRUE(WIFSIGNALED(outcome.Status)) << outcome.Output;
    EXPECT_EQ(WTERMSIG(outcome.Status), SIGXFSZ);
    ExpectUntouched(0640);
}

// A crash in the middle of a named temporary file's write leaves that file; the
// next save removes it.
TEST_F(SettingsPermissionTest, NextSaveRemovesTheTemporaryFileOfACrashedSave)
{
    Arrange(0755, 0640);
    const TChildOutcome crashed = RunUnprivileged(
        [this] {
            pulsino::disk::ReplaceFile(FPath, std::string(100, 'x'), pulsino::disk::TTemporaryKind::tkNamed);
            return std::string("done");
        },
        DieOnWritesBeyond40Bytes);
    if (!crashed.Skip.empty())
        GTEST_SKIP() << crashed.Skip;
    ASSERT_TRUE(WIFSIGNALED(crashed.Status)) << crashed.Output;
    ASSERT_THAT(FFolder.Names(), ::testing::ElementsAre(::testing::MatchesRegex("\\.pulsino\\.ini\\.[0-9a-z]{8}\\.tmp"),
                                                        "pulsino.ini"));

    EXPECT_EQ(RunUnprivileged([this] { return Save(); }).Output, "done");
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini"));
}

// A file of another user that looks like a left temporary file stays, although
// the folder's owner could remove it.
TEST_F(SettingsPermissionTest, SaveLeavesOtherUsersTemporaryFilesAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user";
    Arrange(0755, 0644);
    const std::filesystem::path others = FFolder.Path() / ".pulsino.ini.0ther000.tmp";
    const std::filesystem::path own = FFolder.Path() / ".pulsino.ini.0wn00000.tmp";
    test::WriteBytes(others, kOldFile);
    test::WriteBytes(own, kOldFile);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNoGroup), 0);

    const TChildOutcome outcome = RunUnprivileged([this] { return Save(); });
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "done");
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre(".pulsino.ini.0ther000.tmp", "pulsino.ini"));
}

// A leftover probe folder of another user stays, although the folder's owner
// could remove it; the saving user's own goes.
TEST_F(SettingsPermissionTest, SaveLeavesOtherUsersProbeFoldersAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of another user";
    Arrange(0755, 0644);
    const std::filesystem::path others = FFolder.Path() / "pulsino.ini45352.5";
    const std::filesystem::path own = FFolder.Path() / "pulsino.ini45353.5";
    std::filesystem::create_directory(others);
    std::filesystem::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNoGroup), 0);

    const TChildOutcome outcome = RunUnprivileged([this] { return Save(); });
    if (!outcome.Skip.empty())
        GTEST_SKIP() << outcome.Skip;
    EXPECT_EQ(outcome.Output, "done");
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini", "pulsino.ini45352.5"));
}

} // namespace
