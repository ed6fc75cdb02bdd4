#pragma once
// The seven settings that Pulsino keeps from one run to the next in "pulsino.ini"
// beside its executable: where they live, how they are read key by key while the
// main window is created, and how they are written when it closes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "MemIniFile.h"

namespace pulsino {

inline constexpr std::string_view kSettingsFileName = "pulsino.ini";
// The folder of the settings file under the user's configuration folder.
inline constexpr std::string_view kUserSettingsFolder = "pulsino";
inline constexpr std::string_view kFormSection = "FORM";
inline constexpr std::string_view kValSection = "VAL";
inline constexpr std::string_view kTopKey = "TOP";
inline constexpr std::string_view kLeftKey = "LEFT";
inline constexpr std::string_view kMoreKey = "MORE";
inline constexpr std::string_view kFloatKey = "FLOAT";
inline constexpr std::string_view kDelayKey = "DELAY";
inline constexpr std::string_view kSourceKey = "SOURCE";
inline constexpr std::string_view kTargetKey = "TARGET";

// Shown in the plain message dialog when the settings folder cannot be written.
inline constexpr std::string_view kCannotWriteSettingsMessage = "初期設定ファイルを書き込めません";

// The stored settings; the member defaults are what a missing or rejected key reads as.
struct TSettings {
    int32_t Top = 40;       // window top edge, screen pixels
    int32_t Left = 40;      // window left edge, screen pixels
    bool More = false;      // the full layout is shown
    bool Float = false;     // the window stays above all others
    double Delay = 1.0;     // delay factor of the note-length mode
    double Source = 120.0;  // source tempo, BPM
    double Target = 120.0;  // target tempo, BPM

    bool operator==(const TSettings&) const = default;
};

// The keys in the order the window reads and applies them.
enum class TSettingKey { skFloat, skTop, skLeft, skMore, skDelay, skTarget, skSource };

// Receives each key right after it was read into the record, before the next is read.
using TApplySetting = std::function<void(TSettingKey key, const TSettings& settings)>;

// Writes further sections into the store before it is saved (the outputs' own).
using TStoreMore = std::function<void(TMemIniFile& store)>;

// Shows a plain message to the user (the window's message dialog; tests record it).
using TShowMessage = std::function<void(const std::string& message)>;

// The folders that place the settings of an installed copy.
struct TUserFolders {
    std::filesystem::path ConfigHome;  // $XDG_CONFIG_HOME, empty when unset
    std::filesystem::path Home;        // the user's home folder
};

// The user folders of the present process's environment.
TUserFolders UserFoldersFromEnvironment();

// "pulsino.ini" in the folder of `executable`: "/opt/pulsino/pulsino" -> "/opt/pulsino/pulsino.ini".
std::filesystem::path PortableSettingsFilePath(const std::filesystem::path& executable);

// The settings file of an installed copy: {"/c", "/home/u"} -> "/c/pulsino/pulsino.ini";
// a config home that is unset or not absolute gives "/home/u/.config/pulsino/pulsino.ini".
// Empty when no absolute folder is known.
std::filesystem::path UserSettingsFilePath(const TUserFolders& folders);

// Where the copy at `executable` keeps its settings: beside it when its folder
// holds a "pulsino.ini" or the user can create files there (a portable copy),
// else in the user's folder (an installed copy, such as one in /usr/bin).
std::filesystem::path SettingsFilePathFor(const std::filesystem::path& executable, const TUserFolders& folders);

// SettingsFilePathFor the running executable and its environment.
std::filesystem::path SettingsFilePath();

// Reads FLOAT, TOP, LEFT, MORE, DELAY, TARGET, SOURCE from `store` into `settings`,
// calling `apply` after each. A missing or damaged value reads as its default; an
// EOverflow of a number stops the reading at that key, after the keys before it
// were applied.
void ReadSettings(const TMemIniFile& store, TSettings& settings, const TApplySetting& apply);

// Writes the seven settings into `store` in the save order: TOP, LEFT, MORE,
// DELAY, SOURCE, TARGET, FLOAT. Keys missing from the store join the end of their
// section; a missing section joins the end of the store.
void StoreSettings(TMemIniFile& store, const TSettings& settings);

// A local date and time as days since 30 December 1899 plus the elapsed fraction
// of the day: 1 March 2024 13:45:30.250 -> 45352.5732667824.
double DayNumber(std::chrono::local_time<std::chrono::milliseconds> time);

// DayNumber of the present local date and time.
double LocalDayNumber();

// The folder name that probes `settingsPath`'s folder: the path immediately followed
// by the general form of `dayNumber` ("…/pulsino.ini45352.5732667824").
std::filesystem::path ProbeName(const std::filesystem::path& settingsPath, double dayNumber);

// Whether a new folder can be made beside the settings file: creates the probe
// folder for the present moment and removes it again.
bool ProbeWritable(const std::filesystem::path& settingsPath);

// Whether `name` is one that ProbeName gives beside the file `fileName`: the file
// name followed by the general form of a day number, with either decimal
// separator ("pulsino.ini45352.5732667824", "pulsino.ini45352,5", "pulsino.ini45352").
bool IsProbeName(std::string_view name, std::string_view fileName);

// Checks the folder, then writes the seven settings into the file as it is now
// (TOP, LEFT, MORE, DELAY, SOURCE, TARGET, FLOAT) and saves it; other sections and
// keys keep their places. Probe folders that a killed run left beside the file
// (empty, this user's, of exactly the probe's name pattern) go after the save. A missing folder (the user's, before the first save) is
// made first, for the user alone. Answers false, after `showMessage` with
// kCannotWriteSettingsMessage, when the folder cannot be written. Throws
// EFOpenError, EFCreateError or EWriteError as the store and its save do.
// `storeMore`, when given, adds its own keys after the seven.
bool WriteSettings(const std::filesystem::path& settingsPath, const TSettings& settings,
                   const TShowMessage& showMessage, const TStoreMore& storeMore = {});

} // namespace pulsino
