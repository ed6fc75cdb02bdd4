#pragma once
// The text rules of a numeric editor, without any widget: how a number becomes
// the editor's text (DisplayText) and how the text is cleaned, clamped and read
// back (SanitizeText, ReadValue). TNumericEditor forwards to this class, and the
// calculator's headless displays use it too, so both format and parse alike.

#include <cstddef>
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

    // Whether a typed character may reach the editor (the key filter). `text` is
    // the editor's text, `caret` the selection start, `selected` the selected text.
    // With "1.5": AcceptsCharacter('.', "1.5", 3, "") -> false, but true when the
    // selection holds the ".". Control characters 3, 9, 22 and 24 always pass;
    // Enter, Escape, letters and blanks never pass unless eoAllowAll is set.
    bool AcceptsCharacter(char32_t key, std::string_view text, size_t caret, std::string_view selected) const;

    // The text after pasting `clip` over the `length` bytes of `text` that begin
    // at byte `start`: the clip is sanitized and clamped on its own, a sign only
    // at position 0, a separator only when the rest holds none, and inserted at
    // `start`. Paste("12", 1, 0, "a4b") -> "142"; with Min 1, Paste("", 0, 0, "0") -> "1".
    // Throws as SanitizeText does; the caller's text is then left as it was.
    std::string Paste(std::string_view text, size_t start, size_t length, std::string_view clip) const;
};

} // namespace pulsino
