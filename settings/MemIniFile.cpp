/*
 * Parses ini text into an ordered list of sections holding plain "name=value" lines, answers
 * lookups from that list, and turns it back into text for the disk. Typed reads end in ReadText
 * and typed writes in WriteText, so both share the same name matching and the same choice among
 * duplicates. Changes stay in memory until SaveToDisk replaces the whole file. Comments, blank
 * lines and stray text before the first header are dropped by Load, so a load followed by a save
 * removes them from the file.
 */
#include "MemIniFile.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "DiskFile.h"
#include "NumberText.h"

namespace pulsino {

namespace {

// The cast matters where char is signed: a byte of 128 or more, as in UTF-8 text, would be
// negative there and count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Removes spaces and control characters (every byte up to 32) from both ends.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Leaves bytes outside a to z alone, so matching depends neither on the locale nor on the text's
// encoding.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    // With both end iterators given, std::equal also compares lengths, so "Top" does not match
    // "TopMost".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The name of an entry line is its text before the first "="; a line without "="
// has none and matches no key.
bool EntryHasName(std::string_view entry, std::string_view key)
{
    // The name is compared untrimmed; Load and WriteText store entries through Entry, with the "="
    // directly after the name.
    const size_t equals = entry.find('=');
    return equals != std::string_view::npos && SameName(entry.substr(0, equals), key);
}

std::string Entry(std::string_view key, std::string_view text)
{
    std::string entry;
    entry.reserve(key.size() + 1 + text.size());
    entry += key;
    entry += '=';
    entry += text;
    return entry;
}

} // namespace

TMemIniFile::TMemIniFile(std::filesystem::path fileName) : FFileName(std::move(fileName))
{
    // Without a file the list stays empty, but the name is kept, so a later SaveToDisk can create
    // the file.
    if (std::optional<std::string> text = disk::ReadWholeFile(FFileName))
        Load(*text);
}

TMemIniFile::TMemIniFile(std::filesystem::path fileName, std::string_view text) : FFileName(std::move(fileName))
{
    Load(text);
}

void TMemIniFile::Load(std::string_view text)
{
    // A NUL byte ends the text.
    text = text.substr(0, text.find('\0'));
    // Points into FSections, whose growth may move the elements; it is set again after each
    // push_back, so it never dangles.
    TSection* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        // CR LF, a lone CR and a lone LF each end one line. For "a\r\nb" the end is 1, so three
        // bytes go and "b" remains.
        if (end == std::string_view::npos)
            text = {};
        else
            text.remove_prefix(text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1);

        if (line.empty() || line.front() == ';')
            continue;
        // "[ Form ]" gives the name "Form". A header lacking its "]" is treated as an ordinary
        // line of the section before it.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            FSections.push_back(TSection{std::string(Trim(line.substr(1, line.size() - 2))), {}});
            current = &FSections.back();
        } else if (current) {
            // Only the first "=" separates: "a = b = c" is stored as "a=b = c".
            const size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                current->Entries.emplace_back(line);
            else
                current->Entries.push_back(Entry(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))));
        }
        // Anything else before the first section is dropped.
    }
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name) const
{
    // Searches backwards so that the last of several equal sections wins. A key found only in an
    // earlier duplicate therefore reads as missing.
    const auto found = std::find_if(FSections.rbegin(), FSections.rend(),
                                    [name](const TSection& section) { return SameName(section.Name, name); });
    return found == FSections.rend() ? nullptr : &*found;
}

TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name)
{
    // as_const selects the const overload; without it this would call itself forever. Casting
    // const away is valid because the object is not const here.
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

std::string TMemIniFile::ReadText(std::string_view section, std::string_view key, std::string_view defaultText) const
{
    if (const TSection* found = FindSection(section)) {
        const auto entry = std::find_if(found->Entries.rbegin(), found->Entries.rend(),
                                        [key](const std::string& line) { return EntryHasName(line, key); });
        if (entry != found->Entries.rend())
            return entry->substr(entry->find('=') + 1);
    }
    return std::string(defaultText);
}

int32_t TMemIniFile::ReadInt(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    // The empty default makes a missing entry look like an empty one, and both end in
    // defaultValue.
    return ParseIntegerOr(ReadText(section, key, ""), defaultValue);
}

bool TMemIniFile::ReadFlag(std::string_view section, std::string_view key, bool defaultValue) const
{
    return ReadInt(section, key, defaultValue ? 1 : 0) != 0;
}

double TMemIniFile::ReadNumber(std::string_view section, std::string_view key, double defaultValue) const
{
    std::string text = ReadText(section, key, "");
    if (text.empty())
        return defaultValue;
    // A file written under another locale holds the other separator; stored
    // numbers never hold a thousands separator, so either one is the decimal
    // point. A text with both is still rejected.
    const char separator = LocaleDecimalSeparator();
    for (char& c : text)
        if (c == '.' || c == ',')
            c = separator;
    try {
        return ParseDouble(text);
    } catch (const EConvertError&) {
        // A damaged value falls back to the default without a message; an
        // overflow is left to the caller.
        return defaultValue;
    }
}

void TMemIniFile::WriteText(std::string_view section, std::string_view key, std::string_view text)
{
    TSection* found = FindSection(section);
    if (!found) {
        // The name is stored as passed, without Load's trimming.
        FSections.push_back(TSection{std::string(section), {}});
        found = &FSections.back();
    }
    const auto entry = std::find_if(found->Entries.rbegin(), found->Entries.rend(),
                                    [key](const std::string& line) { return EntryHasName(line, key); });
    // The whole line is rebuilt, so the key takes the caller's spelling: writing "Top" over
    // "top=5" gives "Top=7". The text must hold no line break, since a reload would take what
    // follows as another line.
    if (entry != found->Entries.rend())
        *entry = Entry(key, text);
    else
        found->Entries.push_back(Entry(key, text));
}

void TMemIniFile::WriteInt(std::string_view section, std::string_view key, int32_t value)
{
    WriteText(section, key, FormatInteger(value));
}

void TMemIniFile::WriteFlag(std::string_view section, std::string_view key, bool value)
{
    WriteText(section, key, value ? "1" : "0");
}

void TMemIniFile::WriteNumber(std::string_view section, std::string_view key, double value)
{
    WriteText(section, key, FormatGeneral(value));
}

std::string TMemIniFile::Text() const
{
    std::string text;
    // A section Form with one entry gives "[Form]\r\nTop=5\r\n\r\n". Load skips the empty line, so
    // repeated saves do not pile up more of them.
    for (const TSection& section : FSections) {
        text += '[';
        text += section.Name;
        text += "]\r\n";
        for (const std::string& entry : section.Entries) {
            text += entry;
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

void TMemIniFile::SaveToDisk() const
{
    disk::ReplaceFile(FFileName, Text());
}

} // namespace pulsino
