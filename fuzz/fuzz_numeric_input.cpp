// Typed and pasted input of a numeric editor: the key filter and the paste rule
// never read outside the text, keep the text around the selection, and fail
// only with the errors of the number text forms. The editor then reads its text
// back as a value within its bounds, and what it writes for that value reads
// back as the same value, rounded to the decimals shown.
//
// Input: options (bit 3: "," as the separator), Min (bit 0 also sets Max 100), caret, selection length (bits
// 0-2) and decimals (bits 3-7, less 4), then the text, "\n", the clip.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Errors.h"
#include "NumberText.h"
#include "NumericText.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The value the editor reads from `text`: 0 when no number character is left,
// else within [Min, Max] (Min wins where the bounds cross).
void CheckRead(const pulsino::TNumericText& rules, const std::string& text)
{
    double value = 0;
    try {
        value = rules.ReadValue(text);
    } catch (const pulsino::Exception&) {
        return;
    }
    Require(std::isfinite(value));
    const bool anyNumber = !text.empty() &&
        !rules.SanitizeText(text, rules.Options.Contains(pulsino::eoAllowFloat),
                            rules.Options.Contains(pulsino::eoAllowSigns)).empty();
    if (!anyNumber) {
        Require(value == 0);
        return;
    }
    Require(value >= rules.Min);
    if (rules.Max > 0)
        Require(value <= std::max(rules.Max, rules.Min));

    // Written in the fixed form and read again: off by at most half a unit of
    // the last decimal shown (beyond 1E15 the scientific form reads otherwise,
    // and without signs a negative Min reads back without its sign).
    const std::string shown = rules.DisplayText(value);
    if (rules.Precision > 0 && rules.Options.Contains(pulsino::eoAllowFloat) && std::fabs(value) < 1e15 &&
        (value >= 0 || rules.Options.Contains(pulsino::eoAllowSigns))) {
        const double again = rules.ReadValue(shown);
        const int decimals = std::min(rules.Precision, 18);
        Require(std::fabs(again - value) <= 0.5 * std::pow(10.0, -decimals) + std::fabs(value) * 1e-15);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    pulsino::SetLocaleDecimalSeparator(data[0] & 8 ? ',' : '.');
    pulsino::TNumericText rules;
    rules.Options = pulsino::TEditOptions::FromBits(data[0]);
    rules.Min = static_cast<int8_t>(data[1]);
    rules.Max = data[1] & 1 ? 100 : 0;
    rules.Precision = (data[3] >> 3) - 4;
    const size_t start = data[2];
    const size_t length = data[3] % 8;
    const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const size_t split = rest.find('\n');
    const std::string_view text = rest.substr(0, split);
    const std::string_view clip = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    for (unsigned char c : clip)
        (void)rules.AcceptsCharacter(c, text, start, text.substr(std::min(start, text.size()), length));
    try {
        const std::string pasted = rules.Paste(text, start, length, clip);
        const size_t p = std::min(start, text.size());
        const size_t tail = text.size() - std::min(text.size(), p + length);
        Require(pasted.compare(0, p, text.substr(0, p)) == 0 && pasted.size() >= p + tail &&
                pasted.compare(pasted.size() - tail, tail, text.substr(text.size() - tail)) == 0);
        CheckRead(rules, pasted);
    } catch (const pulsino::Exception&) {
    }
    return 0;
}
