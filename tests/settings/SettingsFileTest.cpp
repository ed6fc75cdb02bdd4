// The settings file end to end: the bytes on disk before, what the window's load
// reads from them, and the bytes after the save at close.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "SettingsTestSupport.h"

using namespace std::string_literals;
using pulsino::TSettingKey;
using pulsino::TSettings;

namespace {

// The values a load leaves for keys that are absent or whose text it rejects, so the table's
// expected reads start from here.
const TSettings kDefaults{};
// The values the window holds at close in most cases: each one differs from its default.
const TSettings kChanged{.Top = 11, .Left = 22, .More = true, .Float = false, .Delay = 1.5, .Source = 90, .Target = 100.5};

// A first save byte for byte: CRLF line ends, FORM before VAL, a blank line after each section,
// and flags as 0 or 1.
const std::string kDefaultFile =
    "[FORM]\r\nTOP=40\r\nLEFT=40\r\nMORE=0\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1\r\nSOURCE=120\r\nTARGET=120\r\n\r\n";
// Valid under a decimal point only. Rows with a comma separator spell out their own result, as
// DELAY and TARGET then read 1,5 and 100,5.
const std::string kChangedFile =
    "[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n";
// kChanged written into a file that held only a VAL section.
const std::string kValFirstFile =
    "[VAL]\r\nSOURCE=90\r\nDELAY=1.5\r\nTARGET=100.5\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n";

// Takes its settings by value, so the shared constant passed in stays as it is. The plain function
// pointer accepts only lambdas without captures.
TSettings With(TSettings settings, void (*change)(TSettings&))
{
    change(settings);
    return settings;
}

// One row of the table: the bytes on disk, what loading them must give, then what saving must
// leave. Read and Saved are independent, so a row can read one set of values and write another.
struct TFileCase {
    // Becomes the last part of the test's name, so it must be unique and hold no blanks or
    // punctuation.
    const char* Name;
    std::optional<std::string> Before;  // nullopt: no file
    // The decimal separator in force for both the load and the save.
    char Separator;
    TSettings Read;
    size_t Applied;  // keys applied before the load stopped (7: all)
    TSettings Saved;
    // The whole file after the save, including sections and lines the settings do not own.
    std::string After;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the object's bytes.
void PrintTo(const TFileCase& c, std::ostream* out) { *out << c.Name; }

// The rows copy the constants above, so those must stay defined first. Where a name occurs twice,
// the last one counts for reading and writing: with TOP=1, LEFT=5, top=2 the load gives Top 2, and
// the save puts 11 into the last entry while TOP=1 stays. Keys that exist keep their places and
// new ones go to the end of their section. Comment lines and lines before the first section are
// dropped, but a line without an equals sign inside a section stays.
const TFileCase kCases[] = {
    {"FirstRun", std::nullopt, '.', kDefaults, 7, kDefaults, kDefaultFile},
    {"EmptyFile", "", '.', kDefaults, 7, kDefaults, kDefaultFile},
    {"OwnLayoutKeepsItsPlaces", kDefaultFile, '.', kDefaults, 7, kChanged, kChangedFile},
    {"LowerCaseHeaderAndKey", "[form]\r\ntop=100\r\n", '.', With(kDefaults, [](TSettings& s) { s.Top = 100; }), 7,
     kChanged, "[form]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"},
    {"BlanksAroundNamesAndValues", "  [FORM]  \r\n  TOP  =  100  \r\n\tLEFT\t=\t7\t\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 100; s.Left = 7; }), 7, kChanged, kChangedFile},
    {"HexadecimalIntegers", "[FORM]\r\nTOP=0x64\r\nLEFT=$64\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 100; s.Left = 100; }), 7, kChanged, kChangedFile},
    {"RejectedIntegers", "[FORM]\r\nTOP=100px\r\nLEFT=\r\n", '.', kDefaults, 7, kChanged, kChangedFile},
    {"NonZeroNumbersAreTrue", "[FORM]\r\nMORE=2\r\nFLOAT=-1\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.More = true; s.Float = true; }), 7, kChanged,
     "[FORM]\r\nMORE=1\r\nFLOAT=0\r\nTOP=11\r\nLEFT=22\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"},
    {"TruthWordsAreNotRead", "[FORM]\r\nMORE=true\r\nFLOAT=1\r\n", '.', With(kDefaults, [](TSettings& s) { s.Float = true; }),
     7, kChanged, "[FORM]\r\nMORE=1\r\nFLOAT=0\r\nTOP=11\r\nLEFT=22\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"},
    {"RejectedNumbers", "[VAL]\r\nDELAY=abc\r\nSOURCE=\r\nTARGET=1,5.0\r\n", '.', kDefaults, 7, kChanged,
     "[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"DecimalPoint", "[VAL]\r\nDELAY=1.5\r\nTARGET=2.5e2\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Delay = 1.5; s.Target = 250; }), 7, kChanged,
     "[VAL]\r\nDELAY=1.5\r\nTARGET=100.5\r\nSOURCE=90\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"DecimalComma", "[VAL]\r\nDELAY=1,5\r\nSOURCE=1.5\r\n", ',',
     With(kDefaults, [](TSettings& s) { s.Delay = 1.5; s.Source = 1.5; }), 7, kChanged,
     "[VAL]\r\nDELAY=1,5\r\nSOURCE=90\r\nTARGET=100,5\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    // A file written under the other locale reads the same; the save writes this locale's form.
    {"CommaFileUnderDot", "[VAL]\r\nDELAY=1,5\r\nSOURCE=137,2998\r\nTARGET=-1,25E2\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Delay = 1.5; s.Source = 137.2998; s.Target = -125; }), 7, kChanged,
     "[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"DotFileUnderComma", "[VAL]\r\nDELAY=0.333333333333333\r\nSOURCE=137.2998\r\nTARGET=1.5,0\r\n", ',',
     With(kDefaults, [](TSettings& s) { s.Delay = 0.333333333333333; s.Source = 137.2998; }), 7, kChanged,
     "[VAL]\r\nDELAY=1,5\r\nSOURCE=90\r\nTARGET=100,5\r\n\r\n[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"DelayBeyondDoubleStopsTheLoad",
     "[FORM]\r\nTOP=1\r\nLEFT=2\r\nMORE=1\r\nFLOAT=1\r\n[VAL]\r\nDELAY=1e400\r\nSOURCE=90\r\nTARGET=80\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Float = true; s.Top = 1; s.Left = 2; s.More = true; }), 4, kChanged,
     kChangedFile},
    {"TwoSectionsOfOneName", "[FORM]\r\nTOP=1\r\n[VAL]\r\nDELAY=2\r\n[form]\r\nTOP=2\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 2; s.Delay = 2; }), 7, kChanged,
     "[FORM]\r\nTOP=1\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"
     "[form]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"TwoEntriesOfOneKey", "[FORM]\r\nTOP=1\r\nLEFT=5\r\ntop=2\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 2; s.Left = 5; }), 7, kChanged,
     "[FORM]\r\nTOP=1\r\nLEFT=22\r\nTOP=11\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"},
    {"CommentsAndLinesBeforeTheFirstSection",
     "; note\r\n\r\nx=1\r\n[OTHER]\r\n a = b \r\n; inside\r\n[FORM]\r\ngarbage\r\nTOP=5\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 5; }), 7, kChanged,
     "[OTHER]\r\na=b\r\n\r\n[FORM]\r\ngarbage\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"
     "[VAL]\r\nDELAY=1.5\r\nSOURCE=90\r\nTARGET=100.5\r\n\r\n"},
    {"HeaderWithCommentFirst", "[FORM] ; main\r\nTOP=5\r\n", '.', kDefaults, 7, kChanged, kChangedFile},
    {"HeaderWithCommentInsideASection", "[VAL]\r\nSOURCE=70\r\n[FORM] ; main\r\nTOP=5\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Source = 70; }), 7, kChanged,
     "[VAL]\r\nSOURCE=90\r\n[FORM] ; main\r\nTOP=5\r\nDELAY=1.5\r\nTARGET=100.5\r\n\r\n"
     "[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n"},
    {"ByteOrderMarkHidesTheFirstHeader", "\xEF\xBB\xBF[FORM]\r\nTOP=5\r\n[VAL]\r\nSOURCE=70\r\n", '.',
     With(kDefaults, [](TSettings& s) { s.Source = 70; }), 7, kChanged, kValFirstFile},
    {"NulEndsTheText", "[FORM]\r\nTOP=5\0junk\r\nLEFT=7\r\n[KEEP]\r\nx=1\r\n"s, '.',
     With(kDefaults, [](TSettings& s) { s.Top = 5; }), 7, kChanged, kChangedFile},
    {"OnlyValSource", "[VAL]\r\nSOURCE=70\r\n", '.', With(kDefaults, [](TSettings& s) { s.Source = 70; }), 7, kChanged,
     kValFirstFile},
    {"AnyLineEnd", "[FORM]\rTOP=1\nLEFT=2\r\n\r\rMORE=1\n\n[VAL]\rSOURCE=70", '.',
     With(kDefaults, [](TSettings& s) { s.Top = 1; s.Left = 2; s.More = true; s.Source = 70; }), 7, kChanged,
     "[FORM]\r\nTOP=11\r\nLEFT=22\r\nMORE=1\r\nFLOAT=0\r\n\r\n[VAL]\r\nSOURCE=90\r\nDELAY=1.5\r\nTARGET=100.5\r\n\r\n"},
};

// Runs each row in a folder of its own, since GoogleTest builds a new fixture object for each
// test.
class SettingsFileTable : public test::SeparatorFixture, public ::testing::WithParamInterface<TFileCase> {
protected:
    test::TTemporaryFolder FFolder;
    // Must be declared after FFolder: members are initialised in order of declaration, and this
    // one asks the folder for its path.
    std::filesystem::path FPath = FFolder.Path() / "pulsino.ini";
};

TEST_P(SettingsFileTable, ReadsKeyByKeyThenSavesInPlace)
{
    const TFileCase& c = GetParam();
    // Set before anything is read or written, because the save spells numbers with it: 100.5 goes
    // out as 100,5 under a comma.
    pulsino::SetLocaleDecimalSeparator(c.Separator);
    // An empty string still creates a file of no bytes. Only nullopt leaves the path without a
    // file, which keeps FirstRun apart from EmptyFile.
    if (c.Before)
        test::WriteBytes(FPath, *c.Before);

    const test::TLoadResult loaded = test::LoadAsWindow(FPath);
    // The order in which the load asks for keys, whatever their order in the file. Delay comes
    // fifth, so when 1e400 overflows there, four keys are applied, and Target and Source keep 120
    // although the file holds 80 and 90.
    const std::vector<TSettingKey> readOrder = {TSettingKey::skFloat, TSettingKey::skTop,    TSettingKey::skLeft,
                                                TSettingKey::skMore,  TSettingKey::skDelay,  TSettingKey::skTarget,
                                                TSettingKey::skSource};
    // Compares with the first Applied keys of the order, so a key that is skipped, repeated or
    // read out of turn fails here too.
    EXPECT_EQ(loaded.Applied, std::vector<TSettingKey>(readOrder.begin(), readOrder.begin() + static_cast<long>(c.Applied)));
    EXPECT_EQ(loaded.Values, c.Read);
    // Rejected text such as DELAY=abc is no error: the key keeps its default and the load goes on
    // to all seven. Only the overflow ends it with a message.
    EXPECT_EQ(loaded.Error, c.Applied == 7 ? "" : "Floating point overflow");

    std::vector<std::string> messages;
    // Writes the row's Saved values, not the loaded ones, so a load that stopped early does not
    // limit what is saved.
    EXPECT_TRUE(pulsino::WriteSettings(FPath, c.Saved, [&](const std::string& m) { messages.push_back(m); }));
    EXPECT_THAT(messages, ::testing::IsEmpty());
    EXPECT_EQ(test::ReadBytes(FPath), c.After);
    // Neither the probe folder nor a temporary file stays behind.
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini"));
}

// The generator replaces GoogleTest's running numbers with the row's name, so a failing case can
// be picked by name in a filter.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TFileCase>& param) { return param.param.Name; });

TEST(SettingsFileLayout, FirstRunFileIs86Bytes)
{
    // The FORM part with its blank line takes 44 bytes and the VAL part 42. A changed line end or
    // default shows here even if the table's constants were changed along with the code.
    EXPECT_EQ(kDefaultFile.size(), 86u);
}

// The same folder and path without a parameter, for tests that need steps of their own between
// writing, saving and checking.
class SettingsFileTest : public test::SeparatorFixture {
protected:
    test::TTemporaryFolder FFolder;
    std::filesystem::path FPath = FFolder.Path() / "pulsino.ini";
};

// A third of a beat is stored as 15 digits and comes back as that number, which
// the window still takes for the triplet mode.
TEST_F(SettingsFileTest, ThirdIsStoredAsFifteenDigits)
{
    pulsino::SetLocaleDecimalSeparator('.');
    TSettings triplet;
    triplet.Delay = 1.0 / 3;
    ASSERT_TRUE(pulsino::WriteSettings(FPath, triplet, [](const std::string&) {}));
    // The line ends on both sides pin the whole line, so a sixteenth digit would fail.
    EXPECT_THAT(test::ReadBytes(FPath), ::testing::HasSubstr("\r\nDELAY=0.333333333333333\r\n"));
    const test::TLoadResult loaded = test::LoadAsWindow(FPath);
    // Compares exactly, and with the shortened number: it differs from 1.0 / 3 by about 3e-16, so
    // the original third would not match.
    EXPECT_EQ(loaded.Values.Delay, 0.333333333333333);
}

TEST_F(SettingsFileTest, FolderOfTheFileNameReadsAsNoFileAndCannotBeReplaced)
{
    std::filesystem::create_directory(FPath);
    // Reading a folder must give an empty file without throwing, as for a path where nothing
    // exists.
    EXPECT_TRUE(pulsino::TMemIniFile(FPath).Sections().empty());
    try {
        pulsino::WriteSettings(FPath, kChanged, [](const std::string&) {});
        // Reached also if the save merely returns false: the failure must come as an exception.
        // ADD_FAILURE records and goes on, so the checks below still run.
        ADD_FAILURE() << "saved over a folder";
    } catch (const pulsino::EFCreateError& error) {
        EXPECT_EQ(error.Message(), "ファイル " + FPath.string() + " を作成できません");
    }
    EXPECT_TRUE(std::filesystem::is_directory(FPath));
    // The failed save must clear up its own temporary file as well.
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini"));
}

TEST_F(SettingsFileTest, SaveKeepsTheFilesPermissions)
{
    test::WriteBytes(FPath, kDefaultFile);
    // Mode 0640. Under the common umask 022 a new file would get 0644, so a replacement that did
    // not take over the old file's mode would show.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read);
    ASSERT_TRUE(pulsino::WriteSettings(FPath, kChanged, [](const std::string&) {}));
    EXPECT_EQ(std::filesystem::status(FPath).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    EXPECT_EQ(test::ReadBytes(FPath), kChangedFile);
}

// A settings file kept elsewhere through a link stays there; the link stays a link.
TEST_F(SettingsFileTest, SaveWritesThroughASymbolicLink)
{
    const std::filesystem::path real = FFolder.Path() / "real.ini";
    test::WriteBytes(real, kDefaultFile);
    // The target is relative, so it is resolved from the link's own folder and not from the test's
    // working directory.
    std::filesystem::create_symlink("real.ini", FPath);
    ASSERT_TRUE(pulsino::WriteSettings(FPath, kChanged, [](const std::string&) {}));
    // A rename onto the link's own path would replace the link with a plain file and leave
    // real.ini with its old contents.
    EXPECT_TRUE(std::filesystem::is_symlink(FPath));
    EXPECT_EQ(test::ReadBytes(real), kChangedFile);
    EXPECT_THAT(FFolder.Names(), ::testing::ElementsAre("pulsino.ini", "real.ini"));
}

// A save killed between naming its finished temporary file and the rename
// leaves that file behind; the next save removes such files, and nothing that
// only looks like one.
TEST_F(SettingsFileTest, SaveRemovesTemporaryFilesThatKilledSavesLeft)
{
    namespace fs = std::filesystem;
    test::WriteBytes(FPath, kDefaultFile);
    // The form that is removed: a dot, the settings file's name, a dot, eight lower-case letters
    // or digits, then .tmp. Letters past f count too, as zzzzzzzz shows.
    for (const char* stale : {".pulsino.ini.0a1b2c3d.tmp", ".pulsino.ini.zzzzzzzz.tmp", ".pulsino.ini.00000000.tmp"})
        test::WriteBytes(FFolder.Path() / stale, kChangedFile);
    // Each name breaks the form in one place: another file's name, capitals, seven or nine
    // characters, a capital ending, something after the ending, no leading dot, a hyphen.
    std::vector<std::string> kept = {
        ".other.ini.0a1b2c3d.tmp",   ".pulsino.ini.0A1B2C3D.tmp", ".pulsino.ini.0a1b2c3.tmp",
        ".pulsino.ini.0a1b2c3d4.tmp", ".pulsino.ini.0a1b2c3d.TMP", ".pulsino.ini.0a1b2c3d.tmp.bak",
        "pulsino.ini.0a1b2c3d.tmp",  ".pulsino.ini.0a1b-c3d.tmp",
    };
    for (const std::string& name : kept)
        test::WriteBytes(FFolder.Path() / name, kChangedFile);
    // This and the link below have matching names but are not regular files, so the name alone
    // must not decide.
    fs::create_directory(FFolder.Path() / ".pulsino.ini.folder00.tmp");
    fs::create_symlink("linked.ini", FFolder.Path() / ".pulsino.ini.link0000.tmp");
    test::WriteBytes(FFolder.Path() / "linked.ini", kChangedFile);
    kept.insert(kept.end(), {".pulsino.ini.folder00.tmp", ".pulsino.ini.link0000.tmp", "linked.ini", "pulsino.ini"});
    // Names() is compared with this as a list, so both must be in the same sorted order.
    std::sort(kept.begin(), kept.end());

    ASSERT_TRUE(pulsino::WriteSettings(FPath, kChanged, [](const std::string&) {}));
    EXPECT_EQ(test::ReadBytes(FPath), kChangedFile);
    EXPECT_EQ(FFolder.Names(), kept);
    // Removing through the link, or writing to it, would have hit this file.
    EXPECT_EQ(test::ReadBytes(FFolder.Path() / "linked.ini"), kChangedFile);
}

// A run killed between making its probe folder and removing it leaves the
// folder; the next save removes such folders, under either decimal separator,
// and nothing that only looks like one.
TEST_F(SettingsFileTest, SaveRemovesProbeFoldersThatKilledRunsLeft)
{
    namespace fs = std::filesystem;
    using namespace std::chrono;
    test::WriteBytes(FPath, kDefaultFile);
    const double day = pulsino::DayNumber(local_days{2024y / March / 1} + 13h + 45min + 30s + 250ms);
    // The same moment is named once with a comma and once with a point, which gives two different
    // folders.
    pulsino::SetLocaleDecimalSeparator(',');
    fs::create_directory(pulsino::ProbeName(FPath, day));
    pulsino::SetLocaleDecimalSeparator('.');
    fs::create_directory(pulsino::ProbeName(FPath, day));
    // A whole day number gives a name without any separator, and the next one, about a second past
    // midnight, has zeros right after its separator.
    fs::create_directory(pulsino::ProbeName(FPath, 45353));
    fs::create_directory(pulsino::ProbeName(FPath, 45353.000011574));
    // The settings file and four probe folders. Were two names equal, fewer would stand here and
    // the test would prove less than it seems to.
    ASSERT_EQ(FFolder.Names().size(), 5u);

    // Names that no day number would be written as: a trailing or leading zero, a bare separator
    // at the end, a sign, an exponent, a blank, two separators, or sixteen digits where fifteen
    // are the limit. The others differ in the file's name or carry a suffix.
    std::vector<std::string> kept = {
        "pulsino.ini45352.50",  "pulsino.ini045352.5",   "pulsino.ini45352.",     "pulsino.ini-45352.5",
        "pulsino.ini4.5E4",     "other.ini45352.5",      "pulsino.ini45352.5.bak", "pulsino.ini 45352.5",
        "pulsino.ini45352.5,1", "pulsino.ini1234567890.123456", "Pulsino.ini45352.5",
    };
    for (const std::string& name : kept)
        fs::create_directory(FFolder.Path() / name);
    // From here the names are right but the things are not: a folder with something in it, a
    // regular file, and a link to a folder. All three must stay.
    fs::create_directory(FFolder.Path() / "pulsino.ini45354.5");
    test::WriteBytes(FFolder.Path() / "pulsino.ini45354.5" / "inside", "x");
    test::WriteBytes(FFolder.Path() / "pulsino.ini45355.5", "a file");
    fs::create_directory_symlink("pulsino.ini45352.50", FFolder.Path() / "pulsino.ini45356.5");
    kept.insert(kept.end(), {"pulsino.ini", "pulsino.ini45354.5", "pulsino.ini45355.5", "pulsino.ini45356.5"});
    std::sort(kept.begin(), kept.end());

    ASSERT_TRUE(pulsino::WriteSettings(FPath, kChanged, [](const std::string&) {}));
    EXPECT_EQ(test::ReadBytes(FPath), kChangedFile);
    EXPECT_EQ(FFolder.Names(), kept);
}

// Checks the name alone, without touching the disk. Both separators count whatever the locale,
// since an earlier run may have used the other one.
TEST(ProbeName, IsRecognisedExactly)
{
    for (const char* name : {"pulsino.ini45352.5732667824", "pulsino.ini45352,5732667824", "pulsino.ini45352",
                             "pulsino.ini1", "pulsino.ini45352.573266782"})
        EXPECT_TRUE(pulsino::IsProbeName(name, "pulsino.ini")) << name;
    // The number must be there, be above zero, start and end with a digit and have at most fifteen
    // digits; 45352.57326678245 has sixteen.
    for (const char* name : {"pulsino.ini", "pulsino.ini0", "pulsino.ini45352.57326678245", "pulsino.ini45352.5x",
                             "pulsino.ini.5", "pulsino.ini45352,", "pulsino.ini+45352", "xpulsino.ini45352"})
        EXPECT_FALSE(pulsino::IsProbeName(name, "pulsino.ini")) << name;
}

// The save starts from the file as it is at close, not as it was at start-up.
TEST_F(SettingsFileTest, SaveKeepsWhatAnotherProgramAddedMeanwhile)
{
    test::WriteBytes(FPath, kDefaultFile);
    const test::TLoadResult loaded = test::LoadAsWindow(FPath);
    // Changed after the load, so a save working from what was read at start-up would lose the
    // added section.
    test::WriteBytes(FPath, kDefaultFile + "[OTHER]\r\nkey=value\r\n");
    ASSERT_TRUE(pulsino::WriteSettings(FPath, loaded.Values, [](const std::string&) {}));
    // The loaded values are the defaults, so the first two sections come out unchanged. The last
    // line end is the blank line the save puts after each section.
    EXPECT_EQ(test::ReadBytes(FPath), kDefaultFile + "[OTHER]\r\nkey=value\r\n\r\n");
}

TEST(SettingsFilePath, LiesBesideTheExecutable)
{
    EXPECT_EQ(pulsino::PortableSettingsFilePath("/opt/pulsino/pulsino").string(), "/opt/pulsino/pulsino.ini");
    // In the root folder the result must not start with two slashes.
    EXPECT_EQ(pulsino::PortableSettingsFilePath("/pulsino").string(), "/pulsino.ini");
    // The test program's folder can be written, so it is a portable copy.
    EXPECT_EQ(pulsino::SettingsFilePath().string(),
              (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pulsino.ini").string());
}

TEST_F(SettingsFileTest, ProbeNameIsThePathFollowedByTheDayNumber)
{
    using namespace std::chrono;
    // 13:45:30.25 is 49530.25 of the day's 86400 seconds, or 0.5732667824 of a day, after 45352
    // whole days.
    const double day = pulsino::DayNumber(local_days{2024y / March / 1} + 13h + 45min + 30s + 250ms);
    // Day zero of the count, which fixes the whole part of the number.
    EXPECT_EQ(pulsino::DayNumber(local_days{1899y / December / 30}), 0.0);
    pulsino::SetLocaleDecimalSeparator('.');
    // Fifteen significant digits: five before the separator leave ten after it.
    EXPECT_EQ(pulsino::ProbeName("/opt/pulsino/pulsino.ini", day).string(), "/opt/pulsino/pulsino.ini45352.5732667824");
    pulsino::SetLocaleDecimalSeparator(',');
    EXPECT_EQ(pulsino::ProbeName("/opt/pulsino/pulsino.ini", day).string(), "/opt/pulsino/pulsino.ini45352,5732667824");
}

TEST_F(SettingsFileTest, ProbeLeavesNothingBehind)
{
    // The probe works beside the settings path and must not create the settings file itself.
    EXPECT_TRUE(pulsino::ProbeWritable(FPath));
    EXPECT_THAT(FFolder.Names(), ::testing::IsEmpty());
    // A missing parent folder is answered with false, not with an exception.
    EXPECT_FALSE(pulsino::ProbeWritable(FFolder.Path() / "missing" / "pulsino.ini"));
}

} // namespace
