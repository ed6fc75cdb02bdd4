// Arbitrary bytes to the number parsers, arbitrary bit patterns to the real
// formats. Only the documented errors may escape; whatever the general form
// writes must read back as the value cut to 15 digits.
//
// Input: byte 0 picks the separator ("." or ","), the rest is the text; its
// first 8 bytes are also a double and the 9th the number of decimals.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "NumberText.h"

using namespace pulsino;

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool SameOrNeighbour(double a, double b)
{
    return a == b || std::nextafter(a, b) == b;
}

void CheckNumberText(std::string_view text)
{
    const std::string quoted = "'" + std::string(text) + "'";

    bool accepted = true;
    long double wide = 0;
    try {
        wide = ParseNumber(text);
        Require(std::isfinite(wide));
    } catch (const EConvertError& e) {
        Require(e.Message() == quoted + " is not a valid floating point value");
        accepted = false;
    }

    try {
        const double narrow = ParseDouble(text);
        Require(accepted);
        // The nearest Double, or the 80-bit value stored as one.
        Require(SameOrNeighbour(narrow, static_cast<double>(wide)));
    } catch (const EConvertError&) {
        Require(!accepted);
    } catch (const EOverflow& e) {
        Require(accepted && std::fabs(wide) > 1.79e308L);
        Require(e.Message() == "Floating point overflow");
    }

    try {
        const bool truth = ParseBoolean(text);
        if (accepted)
            Require(truth == (wide != 0));
    } catch (const EConvertError& e) {
        Require(!accepted);
        Require(e.Message() == quoted + " is not a valid boolean value");
    }

    try {
        const int32_t value = ParseInteger(text);
        Require(ParseIntegerOr(text, 0) == value && ParseIntegerOr(text, 1) == value);
        // Plain decimal integers are numbers too.
        if (text.find_first_of("$xX") == std::string_view::npos)
            Require(accepted && wide == value);
    } catch (const EConvertError& e) {
        Require(e.Message() == quoted + " is not a valid integer value");
        Require(ParseIntegerOr(text, 0) == 0 && ParseIntegerOr(text, 1) == 1);
    }
}

// `x` (finite, non-zero) cut to 15 digits half away from zero on its 18-digit
// string, as text "d.dddddddddddddde<exp>", and the 18 digits themselves.
std::string CutTo15(double x, std::string& digits18)
{
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 17).ptr;
    digits18 = std::string(1, buf[0]) + std::string(buf + 2, buf + 19);
    int exponent = std::atoi(std::string(buf + 20, end).c_str());
    std::string d = digits18.substr(0, 15);
    if (digits18[15] >= '5') {
        int i = 14;
        while (i >= 0 && d[static_cast<size_t>(i)] == '9')
            d[static_cast<size_t>(i--)] = '0';
        if (i < 0) {
            d = "1" + d.substr(0, 14);
            ++exponent;
        } else {
            ++d[static_cast<size_t>(i)];
        }
    }
    return std::string(x < 0 ? "-" : "") + d.substr(0, 1) + "." + d.substr(1) + "e" + std::to_string(exponent);
}

bool FromChars(const std::string& s, double& v)
{
    return std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc{};
}

void CheckFormats(double x, int decimals, char sep)
{
    const std::string general = FormatGeneral(x);
    const std::string fixed = FormatFixed(x, decimals);
    Require(general.size() <= 24 && fixed.size() <= 40);
    if (std::isnan(x)) {
        Require(general == "NAN" && fixed == "NAN");
        return;
    }
    if (std::isinf(x)) {
        Require(general == (x < 0 ? "-INF" : "INF") && fixed == general);
        return;
    }

    const int n = decimals < 0 ? 0 : decimals > 18 ? 18 : decimals;
    Require((fixed.find('E') != std::string::npos) == (std::fabs(x) >= 1e18));
    if (std::fabs(x) < 1e18) {
        const size_t at = fixed.find(sep);
        Require(n == 0 ? at == std::string::npos : fixed.size() - at - 1 == static_cast<size_t>(n));
        const long double back = ParseNumber(fixed);
        const long double error = std::fabs(back - static_cast<long double>(x));
        Require(error <= 0.5L * std::pow(10.0L, -n) + std::fabs(static_cast<long double>(x)) * 1e-17L);
    }

    if (x == 0) {
        Require(general == "0");
        return;
    }
    std::string digits18;
    const std::string cut = CutTo15(x, digits18);
    double expected = 0;
    const bool inRange = FromChars(cut, expected);
    double back = 0;
    try {
        back = ParseDouble(general);
    } catch (const EOverflow&) {
        Require(!inRange && std::fabs(x) > 1.797e308);
        return;
    }
    Require(inRange && back == expected);
    Require(FormatGeneral(back) == general);

    // A correctly rounded 15-digit value differs only where the 18-digit
    // string ends in 500 and the exact value lay below that half.
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
    double exact15 = 0;
    if (FromChars(std::string(buf, end), exact15) && exact15 != back)
        Require(digits18.substr(15) == "500");
}

void CheckRounding(double x)
{
    const auto value = static_cast<long double>(x);
    const bool fits = x >= -9223372036854775808.0 && x < 9223372036854775808.0;
    try {
        const int64_t r = RoundHalfEven(value);
        Require(fits && static_cast<long double>(r) == std::nearbyint(value));
    } catch (const EInvalidOp&) {
        Require(!fits);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char sep = (data[0] & 1) != 0 ? ',' : '.';
    SetLocaleDecimalSeparator(sep);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckNumberText(text);
    if (size >= 10) {
        double x = 0;
        std::memcpy(&x, data + 1, sizeof x);
        const int decimals = static_cast<int8_t>(data[9]) % 24;
        CheckFormats(x, decimals, sep);
        CheckRounding(x);
        int64_t whole = 0;
        std::memcpy(&whole, data + 1, sizeof whole);
        Require(FormatInteger(whole) == std::to_string(whole));
    }
    return 0;
}
