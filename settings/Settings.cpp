/*
 * Chooses where the settings file lives, carries settings between TSettings and the ini store, and
 * saves them. The path is the one beside the program when a file is there or can be created, else
 * one in the user's configuration folder. A save first creates and removes a probe folder named
 * after the file and the current time, then reloads the file, overlays the settings and replaces
 * it. ProbeName and IsProbeName must agree on the form of that name, because the cleanup after a
 * save finds abandoned probe folders by it.
 */
#include "Settings.h"

#include <cstdlib>
#include <ctime>

#include "DiskFile.h"
#include "NumberText.h"

namespace pulsino {

TUserFolders UserFoldersFromEnvironment()
{
    TUserFolders folders;
    // An unset variable leaves ConfigHome empty, which UserSettingsFilePath treats like a relative
    // path.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"))
        folders.ConfigHome = configHome;
    folders.Home = disk::HomeFolder();
    return folders;
}

std::filesystem::path PortableSettingsFilePath(const std::filesystem::path& executable)
{
    // An empty executable path gives the bare file name, which is relative to the current folder.
    return executable.parent_path() / kSettingsFileName;
}

std::filesystem::path UserSettingsFilePath(const TUserFolders& folders)
{
    std::filesystem::path configHome = folders.ConfigHome;
    // A relative configuration folder is ignored, since it would change with the current folder.
    // With Home "/home/me" the base becomes "/home/me/.config"; if neither is absolute, the result
    // is empty.
    if (!configHome.is_absolute()) {
        if (!folders.Home.is_absolute())
            return {};
        configHome = folders.Home / ".config";
    }
    return configHome / kUserSettingsFolder / kSettingsFileName;
}

std::filesystem::path SettingsFilePathFor(const std::filesystem::path& executable, const TUserFolders& folders)
{
    const std::filesystem::path portable = PortableSettingsFilePath(executable);
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as present. An existing
    // file wins although its folder may be read-only, so its settings are still read.
    if (std::filesystem::exists(std::filesystem::symlink_status(portable, error)) ||
        disk::CanCreateFilesIn(portable.parent_path()))
        return portable;
    const std::filesystem::path user = UserSettingsFilePath(folders);
    // Without a home folder the file stays beside the program, where its save reports the folder.
    return user.empty() ? portable : user;
}

std::filesystem::path SettingsFilePath()
{
    return SettingsFilePathFor(disk::ExecutablePath(), UserFoldersFromEnvironment());
}

void ReadSettings(const TMemIniFile& store, TSettings& settings, const TApplySetting& apply)
{
    // Each apply call runs before the next value is read, so it sees the caller's old values in
    // the fields still to come. If ReadNumber throws on overflow, the settings applied so far stay
    // applied.
    const TSettings defaults;
    settings.Float = store.ReadFlag(kFormSection, kFloatKey, defaults.Float);
    apply(TSettingKey::skFloat, settings);
    settings.Top = store.ReadInt(kFormSection, kTopKey, defaults.Top);
    apply(TSettingKey::skTop, settings);
    settings.Left = store.ReadInt(kFormSection, kLeftKey, defaults.Left);
    apply(TSettingKey::skLeft, settings);
    settings.More = store.ReadFlag(kFormSection, kMoreKey, defaults.More);
    apply(TSettingKey::skMore, settings);
    settings.Delay = store.ReadNumber(kValSection, kDelayKey, defaults.Delay);
    apply(TSettingKey::skDelay, settings);
    settings.Target = store.ReadNumber(kValSection, kTargetKey, defaults.Target);
    apply(TSettingKey::skTarget, settings);
    settings.Source = store.ReadNumber(kValSection, kSourceKey, defaults.Source);
    apply(TSettingKey::skSource, settings);
}

void StoreSettings(TMemIniFile& store, const TSettings& settings)
{
    // The order shows only for entries not yet in the store, which are appended: in a new file
    // Float ends its section, after Top, Left and More.
    store.WriteInt(kFormSection, kTopKey, settings.Top);
    store.WriteInt(kFormSection, kLeftKey, settings.Left);
    store.WriteFlag(kFormSection, kMoreKey, settings.More);
    store.WriteNumber(kValSection, kDelayKey, settings.Delay);
    store.WriteNumber(kValSection, kSourceKey, settings.Source);
    store.WriteNumber(kValSection, kTargetKey, settings.Target);
    store.WriteFlag(kFormSection, kFloatKey, settings.Float);
}

double DayNumber(std::chrono::local_time<std::chrono::milliseconds> time)
{
    using namespace std::chrono;
    // floor, unlike truncation, keeps the time of day non-negative for dates before 1970 too.
    const local_days date = floor<days>(time);
    const milliseconds sinceMidnight = time - date;
    // Day 0 is 30 December 1899, so noon on 1 January 1970 gives 25569.5.
    const days sinceEpoch = date - local_days{year{1899} / December / 30};
    return static_cast<double>(sinceEpoch.count()) + static_cast<double>(sinceMidnight.count()) / 86400000.0;
}

double LocalDayNumber()
{
    using namespace std::chrono;
    const time_point now = system_clock::now();
    const std::time_t whole = system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    // to_time_t may round up instead of down, which makes this negative; the return below then
    // uses zero.
    const milliseconds fraction = duration_cast<milliseconds>(now - system_clock::from_time_t(whole));
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 mean March 2024.
    const local_days date{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                          day{static_cast<unsigned>(local.tm_mday)}};
    return DayNumber(date + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} +
                     (fraction < milliseconds{0} ? milliseconds{0} : fraction));
}

std::filesystem::path ProbeName(const std::filesystem::path& settingsPath, double dayNumber)
{
    // Five digits before the separator leave up to ten after it, finer than a millisecond, so
    // probes made at different moments get different names.
    return std::filesystem::path(settingsPath.string() + FormatGeneral(dayNumber));
}

bool ProbeWritable(const std::filesystem::path& settingsPath)
{
    // Also false when that name already exists, as creating a folder succeeds only for a new one.
    return disk::ProbeCreateDirectory(ProbeName(settingsPath, LocalDayNumber()));
}

bool IsProbeName(std::string_view name, std::string_view fileName)
{
    if (!name.starts_with(fileName))
        return false;
    const std::string_view number = name.substr(fileName.size());
    // The general form of a day number: no sign, no leading zero, no exponent,
    // at most 15 digits, no trailing zero after the separator.
    constexpr size_t kMaxDigits = 15;
    size_t digits = 0;
    size_t i = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
        ++i;
        ++digits;
    }
    // The file's own name leaves no digits here and is refused, so it never counts as a probe.
    if (digits == 0 || number[0] == '0')
        return false;
    if (i < number.size()) {
        if (number[i] != '.' && number[i] != ',')
            return false;
        // For "45000.25" fraction is 6, i ends at 8 and digits at 7, so it passes. "45000." and
        // "45000.250" fail, while a whole number such as "45100" may end in zero.
        const size_t fraction = ++i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            ++i;
            ++digits;
        }
        if (i == fraction || i != number.size() || number.back() == '0')
            return false;
    }
    return digits <= kMaxDigits;
}

bool WriteSettings(const std::filesystem::path& settingsPath, const TSettings& settings,
                   const TShowMessage& showMessage, const TStoreMore& storeMore)
{
    // The probe makes its folder beside the file, so the file's folder must be
    // there first; one that cannot be made fails the probe below.
    if (const std::filesystem::path folder = settingsPath.parent_path(); !folder.empty())
        disk::CreatePrivateFolders(folder);
    // Only this failure is reported through showMessage and false; errors from loading or saving
    // the store below leave as exceptions.
    if (!ProbeWritable(settingsPath)) {
        showMessage(std::string(kCannotWriteSettingsMessage));
        return false;
    }
    // The file as it is now, so that what other programs changed meanwhile survives.
    TMemIniFile store(settingsPath);
    StoreSettings(store, settings);
    // Runs after StoreSettings, so the callback can add to or override those entries within the
    // same save.
    if (storeMore)
        storeMore(store);
    store.SaveToDisk();
    // A run killed between making its probe folder and removing it left the folder behind.
    const std::string fileName = settingsPath.filename().string();
    // Reached only after a successful save. Should it catch another run's probe folder, that run's
    // result stands, because it depends only on the creation.
    disk::RemoveLeftoverFolders(settingsPath.parent_path(),
                                [&fileName](std::string_view name) { return IsProbeName(name, fileName); });
    return true;
}

} // namespace pulsino
