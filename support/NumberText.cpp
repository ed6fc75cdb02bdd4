// Provisional implementation; the exact forms replace it.
#include "NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pulsino {

namespace {
char gSeparator = '.';
}

std::string FormatGeneral(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

std::string FormatFixed(double value, int decimals)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string FormatInteger(int64_t value) { return std::to_string(value); }

long double ParseNumber(std::string_view text)
{
    std::string s(text);
    char* end = nullptr;
    long double v = std::strtold(s.c_str(), &end);
    if (s.empty() || *end != '\0')
        throw EConvertError::InvalidFloat(text);
    return v;
}

double ParseDouble(std::string_view text) { return static_cast<double>(ParseNumber(text)); }

int32_t ParseInteger(std::string_view text)
{
    std::string s(text);
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0')
        throw EConvertError::InvalidInteger(text);
    return static_cast<int32_t>(v);
}

int32_t ParseIntegerOr(std::string_view text, int32_t fallback)
{
    try {
        return ParseInteger(text);
    } catch (const EConvertError&) {
        return fallback;
    }
}

std::string FormatBoolean(bool value) { return value ? "True" : "False"; }

bool ParseBoolean(std::string_view text) { return ParseNumber(text) != 0; }

int64_t RoundHalfEven(long double value) { return std::llrint(value); }

char LocaleDecimalSeparator() { return gSeparator; }
void SetLocaleDecimalSeparator(char separator) { gSeparator = separator; }
void ReadLocaleDecimalSeparator() {}

} // namespace pulsino
