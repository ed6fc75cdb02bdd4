#pragma once
// Text forms of numbers shared by the whole program: what an editor shows and
// what the settings file holds is exactly what the next computation reads back.
// All forms use LocaleDecimalSeparator(); none uses a thousands separator.

#include <cstdint>
#include <string>
#include <string_view>

#include "Errors.h"

namespace pulsino {

// Up to 15 significant digits, positional from 0.0001 up to (not including) 1E15,
// scientific otherwise: FormatGeneral(1.0 / 3) -> "0.333333333333333",
// FormatGeneral(1.5e20) -> "1.5E20", FormatGeneral(-0.0) -> "0", infinity -> "INF".
std::string FormatGeneral(double value);

// Exactly `decimals` decimals (at most 18; below 0 counts as 0), rounded half away from zero on the
// 18-digit decimal record: FormatFixed(0.125, 2) -> "0.13", FormatFixed(2.675, 2)
// -> "2.67", FormatFixed(1e18, 2) -> "1E18".
std::string FormatFixed(double value, int decimals);

// Plain decimal digits: FormatInteger(-40) -> "-40".
std::string FormatInteger(int64_t value);

// Blanks, optional sign, digits with one LocaleDecimalSeparator, optional exponent,
// blanks. Throws EConvertError for anything else and for values beyond the 80-bit range.
long double ParseNumber(std::string_view text);

// ParseNumber stored as a Double; throws EOverflow beyond the Double range.
double ParseDouble(std::string_view text);

// Decimal (optional sign) or hexadecimal ("$", "x", "0x" prefix, 32-bit pattern);
// throws EConvertError otherwise.
int32_t ParseInteger(std::string_view text);

// ParseInteger, with `fallback` in place of any error.
int32_t ParseIntegerOr(std::string_view text, int32_t fallback);

// "True" or "False".
std::string FormatBoolean(bool value);

// A number (non-zero is true) or "true"/"false" in any case; EConvertError otherwise.
bool ParseBoolean(std::string_view text);

// Nearest whole number, ties to even: 2.5 -> 2, 187.5 -> 188. EInvalidOp outside int64.
int64_t RoundHalfEven(long double value);

// The decimal separator of the user's regional settings (one byte, else '.').
char LocaleDecimalSeparator();
void SetLocaleDecimalSeparator(char separator);

// Reads the separator from the user's LC_NUMERIC settings; run at start-up and
// whenever the regional settings change.
void ReadLocaleDecimalSeparator();

} // namespace pulsino
