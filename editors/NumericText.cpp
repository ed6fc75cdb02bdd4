/*
 * Cleans typed text into a number within bounds and turns numbers back into display text.
 * ReadValue passes the text through SanitizeText under the current Options before parsing it,
 * while DisplayText is the way back. The methods are const and share only the public settings, so
 * a changed setting counts from the next call.
 */
#include "NumericText.h"

#include "NumberText.h"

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
            if (allowSign && r.empty())
                r += c;
        }
    }
    if (r == "-")
        r = "0";
    if (r.empty())
        return r;
    // Max is off at 0, but Min always applies: with the default 0, "-5" is raised to 0. Min is
    // tested last, so it wins over a smaller Max.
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
    std::string r = SanitizeText(text, Options.Contains(eoAllowFloat), Options.Contains(eoAllowSigns));
    if (r.empty())
        r = "0";
    return ParseDouble(r);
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

} // namespace pulsino
