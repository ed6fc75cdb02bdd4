#pragma once
// The hint of a delay field: what the field is, and its delay as a rate and as
// sample counts, the forms in which delays are dialled into effects and LFOs.
// Numbers use the same text forms as the fields themselves, so the decimal
// separator is LocaleDecimalSeparator() here too.

#include <string>
#include <string_view>

namespace pulsino {

// The delay `shownDelay` (a field's text, in milliseconds) as a rate in Hz with
// three decimals and in samples at 44.1 and 48 kHz, rounded half to even:
// DelayRateText("375") -> "375 ms = 2.667 Hz = 16538 samples at 44.1 kHz, 18000 at 48 kHz".
// Empty when the text is not a positive number or its samples leave the 64-bit
// range; never throws.
std::string DelayRateText(std::string_view shownDelay);

// The whole hint: a line that names the field, then the rate line when there is one.
std::string DelayToolTip(std::string_view shownDelay);

} // namespace pulsino
