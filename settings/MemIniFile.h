#pragma once
// An in-memory copy of one ini file. Text is kept as the file's bytes; section
// and entry names compare without regard to the case of ASCII letters (the names
// this program uses are plain ASCII). Where a name occurs more than once, reads
// and writes reach the last occurrence and leave the earlier ones alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pulsino {

class TMemIniFile {
public:
    // One "[Name]" header with its lines: "name=value" entries, or lines without
    // "=" that no read or write finds and that are written back unchanged.
    struct TSection {
        std::string Name;
        std::vector<std::string> Entries;
        bool operator==(const TSection&) const = default;
    };

    // Loads the file at `fileName`; an empty store when there is no file (or a
    // folder) there. Throws EFOpenError when the file exists but cannot be read.
    explicit TMemIniFile(std::filesystem::path fileName);

    // A store on `fileName` holding `text` as if read from that file.
    TMemIniFile(std::filesystem::path fileName, std::string_view text);

    const std::filesystem::path& FileName() const { return FFileName; }
    const std::vector<TSection>& Sections() const { return FSections; }

    // Whether a section of that name is in the store.
    bool HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

    // The value text of the entry, or `defaultText` when the section or key is missing.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view defaultText) const;

    // Decimal or hexadecimal ("$64", "0x64") integer; `defaultValue` for a missing,
    // empty or rejected value.
    int32_t ReadInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

    // A non-zero integer is true: "1", "-1", "2" read as true, "0" as false;
    // "true" or an empty value give `defaultValue`.
    bool ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const;

    // The number of the value, with "." or "," as its decimal separator whatever
    // the locale's ("1,5" and "1.5" read 1.5); `defaultValue` when it is missing,
    // empty or not a number. Throws EOverflow for a number beyond the Double range.
    double ReadNumber(std::string_view section, std::string_view key, double defaultValue) const;

    // Replaces the last entry of that name in place by key + "=" + text, or adds it
    // at the end of the section; a missing section is added at the end of the store.
    void WriteText(std::string_view section, std::string_view key, std::string_view text);

    // Writes the integer's decimal text: WriteInt(.., -40) -> "-40".
    void WriteInt(std::string_view section, std::string_view key, int32_t value);

    // Writes "1" for true, "0" for false.
    void WriteFlag(std::string_view section, std::string_view key, bool value);

    // Writes the general number form: 1.0 / 3 -> "0.333333333333333".
    void WriteNumber(std::string_view section, std::string_view key, double value);

    // The bytes SaveToDisk writes: each section's "[Name]" header, its entries and
    // one empty line, each line followed by CR LF.
    std::string Text() const;

    // Writes Text() over the file. Throws EFCreateError when the file cannot be
    // created and EWriteError when a write stops short; the old file then stays.
    void SaveToDisk() const;

private:
    void Load(std::string_view text);
    const TSection* FindSection(std::string_view name) const;
    TSection* FindSection(std::string_view name);

    std::filesystem::path FFileName;
    std::vector<TSection> FSections;
};

} // namespace pulsino
