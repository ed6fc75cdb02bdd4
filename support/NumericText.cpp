/*
 * Turns numbers into editor text, and typed or pasted text back into numbers. Reading and pasting
 * both go through SanitizeText, which drops foreign characters and then applies the bounds, while
 * AcceptsCharacter judges a single key and checks no bounds. The methods are const and return
 * their results, so the caller must store the new text itself.
 */
#include "NumericText.h"

#include "NumberText.h"

#include <algorithm>

namespace pulsino {

std::string TNumericText::SanitizeText(std::string_view s, bool allowSeparator, bool allowSign) const
{
    if (s.empty())
        return {};
    const char sep = LocaleDecimalSeparator();
    std::string r;
    r.reserve(s.size());
    bool sepSeen = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            r += c;
        } else if (c == '\b') {
            r += c;
        } else if (c == sep) {
            // Only the first separator of s can survive, even if it was dropped.
            if (allowSeparator && !sepSeen)
                r += c;
            sepSeen = true;
        } else if (c == '+' || c == '-') {
            // Tested against the output, not the position in s, so dropped characters may precede
            // the sign; in "5-3" it comes too late and "53" results.
            if (allowSign && r.empty())
                r += c;
        }
    }
    if (r == "-")
        r = "0";
    if (r.empty())
        return r;
    // Max goes first, so Min wins if the two cross: with Max 10 and Min 20, "15" becomes "10" and
    // then "20".
    if (Max > 0 && ParseNumber(r) > static_cast<long double>(Max))
        r = FormatGeneral(Max);
    if (ParseNumber(r) < static_cast<long double>(Min))
        r = FormatGeneral(Min);
    return r;
}

double TNumericText::ReadValue(std::string_view text) const
{
    if (text.empty())
        return 0;
    const std::string r = SanitizeText(text, Options.Contains(eoAllowFloat), Options.Contains(eoAllowSigns));
    // No number character left (a null text such as "none") reads as "0" would.
    return r.empty() ? 0.0 : ParseDouble(r);
}

std::string TNumericText::DisplayText(double x) const
{
    if (x == 0 && !NullText.empty())
        return NullText;
    std::string t = (Precision > 0 && Options.Contains(eoAllowFloat)) ? FormatFixed(x, Precision)
                                                                      : FormatGeneral(x);
    t += TextAfter;
    return t;
}

bool TNumericText::AcceptsCharacter(char32_t key, std::string_view text, size_t caret,
                                    std::string_view selected) const
{
    if (Options.Contains(eoAllowAll) || key == 3 || key == 9 || key == 22 || key == 24)
        return true;
    const char sep = LocaleDecimalSeparator();
    const auto hasSign = [](std::string_view s) { return s.find_first_of("+-") != std::string_view::npos; };
    // Without the cast, a separator byte above 127 would sign-extend where char is signed and
    // never match key.
    if (key == static_cast<unsigned char>(sep)) {
        if (!Options.Contains(eoAllowFloat))
            return false;
        // Typing over a selection that holds the separator replaces it.
        return text.find(sep) == std::string_view::npos || selected.find(sep) != std::string_view::npos;
    }
    if (key == '+' || key == '-') {
        if (!Options.Contains(eoAllowSigns))
            return false;
        if (caret == 0 && !hasSign(text))
            return true;
        return hasSign(selected);
    }
    return (key >= '0' && key <= '9') || key == 8;
}

std::string TNumericText::Paste(std::string_view text, size_t start, size_t length, std::string_view clip) const
{
    // Clamping start first keeps the subtraction below from wrapping: for 4 bytes of text, start 9
    // and length 2 become 4 and 0.
    start = std::min(start, text.size());
    length = std::min(length, text.size() - start);
    std::string rest(text.substr(0, start));
    rest += text.substr(start + length);
    const bool allowSeparator =
        Options.Contains(eoAllowFloat) && rest.find(LocaleDecimalSeparator()) == std::string::npos;
    const bool allowSign = Options.Contains(eoAllowSigns) && start == 0;
    // The bounds see the clip alone: with Max 100, "50" pasted at the end of "12" gives "1250",
    // which ReadValue later reads as 100.
    const std::string piece = SanitizeText(clip, allowSeparator, allowSign);
    rest.insert(start, piece);
    return rest;
}

} // namespace pulsino
