#pragma once
// The text rules of a numeric editor, without any widget: how a number becomes
// the editor's text (DisplayText) and how the text is cleaned, clamped and read
// back (SanitizeText, ReadValue). TNumericEditor forwards to this class, and the
// calculator's headless displays use it too, so both format and parse alike.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pulsino {

enum TEditOption : uint8_t { eoAllowAll = 0, eoAllowFloat = 1, eoAllowSigns = 2 };

// A set of TEditOption held in one byte, bit 0 = eoAllowAll.
class TEditOptions {
public:
    constexpr TEditOptions() = default;
    constexpr TEditOptions(std::initializer_list<TEditOption> options)
    {
        for (TEditOption o : options)
            FBits = static_cast<uint8_t>(FBits | (1u << o));
    }
    constexpr bool Contains(TEditOption o) const { return (FBits >> o) & 1u; }
    constexpr uint8_t Bits() const { return FBits; }
    static constexpr TEditOptions FromBits(uint8_t bits)
    {
        TEditOptions r;
        r.FBits = static_cast<uint8_t>(bits & 7u);
        return r;
    }
    friend constexpr bool operator==(TEditOptions, TEditOptions) = default;

private:
    uint8_t FBits = 0;
};

class TNumericText {
public:
    double Max = 0;        // upper bound on reading, only while > 0
    double Min = 0;        // lower bound on reading, unless the text holds no number
    std::string NullText;  // shown for 0 when not empty
    TEditOptions Options{eoAllowFloat, eoAllowSigns};
    int32_t Precision = 2; // decimals of the fixed form; <= 0 selects the general form
    std::string TextAfter; // appended behind every number written

    // Keeps digits, one sign at the start, one separator (when allowed) and
    // backspace characters, then applies Max and Min:
    // SanitizeText("x-5", true, true) -> "-5"; a lone "-" becomes "0".
    // Throws EConvertError when the cleaned text is no number (a lone "+").
    std::string SanitizeText(std::string_view s, bool allowSeparator, bool allowSign) const;

    // The value of an editor's text: empty reads 0 without bounds; otherwise the
    // text is sanitized under Options ("0" if nothing is left) and parsed.
    // Throws EConvertError (and EOverflow for digits beyond the Double range).
    double ReadValue(std::string_view text) const;

    // The text an editor shows for x: NullText for 0 when set, else the fixed
    // form with Precision decimals (Precision > 0 and eoAllowFloat) or the general
    // form, followed by TextAfter. DisplayText(120) with Precision 4 -> "120.0000".
    std::string DisplayText(double x) const;
};

} // namespace pulsino
