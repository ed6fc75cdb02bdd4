// Typed and pasted input of a numeric editor: the key filter and the paste rule
// never read outside the text, keep the text around the selection, and fail
// only with the errors of the number text forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Errors.h"
#include "NumericText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    pulsino::TNumericText rules;
    rules.Options = pulsino::TEditOptions::FromBits(data[0]);
    rules.Min = static_cast<int8_t>(data[1]);
    rules.Max = data[1] & 1 ? 100 : 0;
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
        if (pasted.compare(0, p, text.substr(0, p)) != 0 || pasted.size() < p + tail ||
            pasted.compare(pasted.size() - tail, tail, text.substr(text.size() - tail)) != 0)
            std::abort();
    } catch (const pulsino::Exception&) {
    }
    return 0;
}
