// Loads arbitrary bytes as a settings file, saves and reloads them: the reload
// must hold the same sections and entries, the seven settings read the same
// under either decimal separator, and those read from a saved file must write
// back the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MemIniFile.h"
#include "NumberText.h"
#include "Settings.h"

namespace {

// The settings as the window's load reads them; an overflow stops the load with
// the keys read so far.
pulsino::TSettings ReadAll(const pulsino::TMemIniFile& store)
{
    pulsino::TSettings settings;
    try {
        pulsino::ReadSettings(store, settings, [](pulsino::TSettingKey, const pulsino::TSettings&) {});
    } catch (const pulsino::EOverflow&) {
    }
    return settings;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Stored numbers read alike under either decimal separator.
    pulsino::SetLocaleDecimalSeparator(size % 2 == 0 ? ',' : '.');
    const pulsino::TSettings otherLocale = ReadAll(pulsino::TMemIniFile("pulsino.ini", bytes));
    pulsino::SetLocaleDecimalSeparator(size % 2 == 0 ? '.' : ',');
    Check(ReadAll(pulsino::TMemIniFile("pulsino.ini", bytes)) == otherLocale);

    pulsino::TMemIniFile first("pulsino.ini", bytes);
    const std::string text = first.Text();
    const pulsino::TMemIniFile second("pulsino.ini", text);
    Check(second.Sections() == first.Sections());
    Check(second.Text() == text);

    // The save at close: the values read, written into the file, saved, reloaded.
    pulsino::TSettings settings = ReadAll(first);
    pulsino::StoreSettings(first, settings);
    const std::string saved = first.Text();
    pulsino::TMemIniFile reloaded("pulsino.ini", saved);
    Check(reloaded.Sections() == first.Sections());

    // A file the tool wrote reads back values that write the very same bytes.
    settings = ReadAll(reloaded);
    pulsino::StoreSettings(reloaded, settings);
    Check(reloaded.Text() == saved);
    return 0;
}
