#pragma once
// Shared pieces of the settings file tests: a temporary folder, whole-file bytes,
// and the window's key-by-key load.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "NumberText.h"
#include "Settings.h"

namespace pulsino {

inline void PrintTo(const TSettings& s, std::ostream* out)
{
    *out << "{Top " << s.Top << ", Left " << s.Left << ", More " << s.More << ", Float " << s.Float
         << ", Delay " << s.Delay << ", Source " << s.Source << ", Target " << s.Target << "}";
}

inline void PrintTo(TSettingKey key, std::ostream* out)
{
    static const char* const kNames[] = {"FLOAT", "TOP", "LEFT", "MORE", "DELAY", "TARGET", "SOURCE"};
    *out << kNames[static_cast<int>(key)];
}

} // namespace pulsino

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTemporaryFolder {
public:
    TTemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pulsino-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        FPath = pattern;
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
    ~TTemporaryFolder()
    {
        std::error_code error;
        // Tests take rights away; give them back so that everything can go.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FPath, error))
            if (!entry.is_symlink())
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(FPath, error);
    }

    const std::filesystem::path& Path() const { return FPath; }

    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FPath))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the window's load does with a settings file: the values it applied, in
// the order it applied them, and the message of an error that stopped it.
struct TLoadResult {
    pulsino::TSettings Values;
    std::vector<pulsino::TSettingKey> Applied;
    std::string Error;
};

inline TLoadResult LoadAsWindow(const std::filesystem::path& path)
{
    TLoadResult result;
    pulsino::TSettings settings;
    try {
        const pulsino::TMemIniFile store(path);
        pulsino::ReadSettings(store, settings, [&](pulsino::TSettingKey key, const pulsino::TSettings& read) {
            result.Applied.push_back(key);
            result.Values = read;
        });
    } catch (const pulsino::Exception& error) {
        result.Error = error.Message();
    }
    return result;
}

// Restores the decimal separator that a test changes.
class SeparatorFixture : public ::testing::Test {
protected:
    void TearDown() override { pulsino::SetLocaleDecimalSeparator(FSaved); }

private:
    char FSaved = pulsino::LocaleDecimalSeparator();
};

} // namespace test
