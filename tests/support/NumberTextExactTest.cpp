// Checks the general and fixed forms of many doubles against a separate
// computation: the exact decimal expansion by big-integer arithmetic, rounded to
// 18 digits half to even, then cut half away from zero with integer arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "NumberText.h"

namespace pulsino {
namespace {

// |x| = 0.Digits * 10^Exponent, Digits without leading or trailing zeros.
struct Decimal {
    std::string Digits;
    int Exponent = 0;
};

// Little-endian base-1e9 big integer, enough for m * 5^1074.
class BigDecimal {
public:
    // Zero leaves no limbs at all, and Text() then returns an empty string.
    explicit BigDecimal(uint64_t v)
    {
        while (v != 0) {
            FLimbs.push_back(static_cast<uint32_t>(v % kBase));
            v /= kBase;
        }
    }

    void Multiply(uint32_t factor)
    {
        uint64_t carry = 0;
        for (uint32_t& limb : FLimbs) {
            // A limb is below 1e9 and the factor below 2^32, so the product plus the carry stays
            // under 2^63 and cannot overflow.
            const uint64_t t = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(t % kBase);
            carry = t / kBase;
        }
        // The carry can reach about 4.29e9, more than one limb holds, so this may append two
        // limbs.
        while (carry != 0) {
            FLimbs.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }

    std::string Text() const
    {
        std::string s;
        for (auto it = FLimbs.rbegin(); it != FLimbs.rend(); ++it) {
            std::string part = std::to_string(*it);
            // Limbs below the top one need their leading zeros: 1000000005 is stored as {5, 1} and
            // must give "1" followed by "000000005".
            if (it != FLimbs.rbegin())
                part.insert(0, 9 - part.size(), '0');
            s += part;
        }
        return s;
    }

private:
    static constexpr uint64_t kBase = 1000000000;
    std::vector<uint32_t> FLimbs;
};

// Turns the double into an integer times a power of two, then into an integer times a power of
// ten, with no rounding on the way. For 0.5 the mantissa is 2^52 and e2 is -53; n becomes 2^52 *
// 5^53, a 5 with 52 zeros, so Digits is "5" and Exponent is 53 - 53 = 0.
Decimal ExactDecimal(double x)
{
    int e2 = 0;
    const double m = std::frexp(std::fabs(x), &e2);
    // frexp gives a fraction from 0.5 up to 1, and a double has at most 53 significant bits, so
    // the scaled value is a whole number and the cast loses nothing.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
    e2 -= 53; // |x| = mantissa * 2^e2
    BigDecimal n(mantissa);
    int shift = 0; // |x| = n * 10^shift
    if (e2 >= 0) {
        for (; e2 >= 29; e2 -= 29)
            n.Multiply(1u << 29);
        n.Multiply(1u << e2);
    } else {
        // m * 2^-k = m * 5^k / 10^k
        int k = -e2;
        shift = e2;
        // 5^13 is the largest power of five that fits in 32 bits; at most twelve factors remain
        // for the loop below.
        for (; k >= 13; k -= 13)
            n.Multiply(1220703125u); // 5^13
        uint32_t rest = 1;
        for (; k > 0; --k)
            rest *= 5;
        n.Multiply(rest);
    }
    Decimal d;
    d.Digits = n.Text();
    // Must be taken before the trailing zeros go: they count towards the position of the decimal
    // point, while dropping them leaves the value 0.Digits unchanged.
    d.Exponent = static_cast<int>(d.Digits.size()) + shift;
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    return d;
}

// The 18-digit record: exactly 18 digits, rounded half to even.
struct Record18 {
    uint64_t Digits = 0; // 10^17 <= Digits < 10^18
    int Exponent = 0;    // |x| ~ Digits * 10^(Exponent - 18)
};

Record18 RoundTo18(const Decimal& d)
{
    std::string s = d.Digits;
    bool up = false;
    if (s.size() > 18) {
        const char next = s[18];
        const bool restNonZero = s.find_first_not_of('0', 19) != std::string::npos;
        // On an exact tie the 18th digit decides: a kept part ending in 2 stays, one ending in 3
        // goes up to 4. Anything nonzero after the 5 means more than half.
        up = next > '5' || (next == '5' && (restNonZero || (s[17] - '0') % 2 == 1));
        s.resize(18);
    }
    s.resize(18, '0');
    Record18 r{std::stoull(s), d.Exponent};
    // Eighteen nines round up to 10^18, which has 19 digits; the record goes back to 10^17 with
    // the exponent one higher.
    if (up && ++r.Digits == 1000000000000000000ull) {
        r.Digits = 100000000000000000ull;
        ++r.Exponent;
    }
    return r;
}

uint64_t Pow10(int n)
{
    uint64_t p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// Writes digits * 10^(point) positional or scientific, by placing the digits in
// a wide field of zeros and trimming.
std::string Positional(const std::string& digits, int exponent)
{
    // The padding keeps the point inside the field for the exponents passed here, -3 to 15. With
    // digits "125" and exponent -1 the point falls one place before the digits, which gives
    // "0.0125".
    const int pad = 400;
    std::string field(static_cast<size_t>(pad), '0');
    field += digits;
    field.append(static_cast<size_t>(pad), '0');
    const auto point = static_cast<size_t>(pad + exponent);
    std::string whole = field.substr(0, point);
    std::string fraction = field.substr(point);
    // For a part of zeros alone the search returns npos; min turns that into the full length, so
    // the whole part is emptied and then set to "0".
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty())
        whole = "0";
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return fraction.empty() ? whole : whole + "." + fraction;
}

std::string Scientific(const std::string& digits, int exponent)
{
    std::string s = digits.substr(0, 1);
    if (digits.size() > 1)
        s += "." + digits.substr(1);
    // The digits stand for 0.ddd while this layout shows d.dd, hence one less: "125" with exponent
    // 3 is 1.25E2.
    return s + "E" + std::to_string(exponent - 1);
}

std::string StripZeros(std::string s)
{
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

std::string ExpectedGeneral(double x)
{
    if (x == 0)
        return "0";
    const Record18 r = RoundTo18(ExactDecimal(x));
    uint64_t q = r.Digits / 1000;
    int exponent = r.Exponent;
    // The cut to 15 digits works on the rounded 18-digit record, not on the exact value. Two
    // roundings in a row can therefore go up where a single one would go down, and FormatGeneral
    // has to do the same.
    if (r.Digits % 1000 >= 500)
        ++q;
    // 999999999999999.5 carries to 10^15 here; the exponent goes from 15 to 16, which moves the
    // result to the scientific layout as 1E15.
    if (q == Pow10(15)) {
        q = Pow10(14);
        ++exponent;
    }
    const std::string digits = StripZeros(std::to_string(q));
    const std::string sign = x < 0 ? "-" : "";
    if (exponent >= -3 && exponent <= 15)
        return sign + Positional(digits, exponent);
    return sign + Scientific(digits, exponent);
}

std::string ExpectedFixed(double x, int decimals)
{
    const int n = std::clamp(decimals, 0, 18);
    std::string q = "0"; // |x| * 10^n, rounded
    if (x != 0) {
        const Record18 r = RoundTo18(ExactDecimal(x));
        // For 2.675 with two decimals the record is 267499999999999982 with exponent 1, so shift
        // is 15; the quotient 267 leaves a remainder below half and the result is 2.67. A shift
        // above 18 means less than a tenth of the last decimal, and q stays "0".
        const int shift = 18 - (r.Exponent + n); // q = Digits / 10^shift
        if (shift <= 0) {
            // The wanted decimals reach past the 18 known digits, so the remaining places are
            // zeros and not further digits of the double.
            q = std::to_string(r.Digits) + std::string(static_cast<size_t>(-shift), '0');
        } else if (shift <= 18) {
            const uint64_t p = Pow10(shift);
            uint64_t v = r.Digits / p;
            // True when the remainder is at least half of p, so an exact half rounds away from
            // zero.
            if (r.Digits % p >= p - r.Digits % p)
                ++v;
            q = std::to_string(v);
        }
    }
    // A negative value that rounds to zero loses its sign: -0.004 with two decimals is 0.00.
    const std::string sign = (x < 0 && q != "0") ? "-" : "";
    if (static_cast<int>(q.size()) - n > 18) {
        // 1E18 or more: scientific with up to 18 digits.
        return sign + Scientific(StripZeros(q), static_cast<int>(q.size()) - n);
    }
    // Leaves at least one digit before the point: "5" with two decimals becomes "005" and then
    // 0.05.
    if (static_cast<int>(q.size()) <= n)
        q.insert(0, static_cast<size_t>(n + 1) - q.size(), '0');
    if (n == 0)
        return sign + q;
    return sign + q.substr(0, q.size() - static_cast<size_t>(n)) + "." + q.substr(q.size() - static_cast<size_t>(n));
}

double FromText(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

class ExactExpansion : public ::testing::Test {
protected:
    void SetUp() override { SetLocaleDecimalSeparator('.'); }

    // A failed ASSERT leaves just this function, so the caller's loop goes on and FChecked does
    // not count that value.
    void Check(double x)
    {
        if (!std::isfinite(x))
            return;
        const std::string general = FormatGeneral(x);
        ASSERT_EQ(general, ExpectedGeneral(x)) << std::hexfloat << x;
        for (int n : {0, 2, 4, FDecimals(FRandom)})
            ASSERT_EQ(FormatFixed(x, n), ExpectedFixed(x, n)) << std::hexfloat << x << " with " << n;
        ++FChecked;
    }

    // The fixed seed makes a failure repeatable. Check also draws from this engine, so adding or
    // removing a call changes the values that follow.
    std::mt19937_64 FRandom{20240611};
    std::uniform_int_distribution<int> FDecimals{0, 18};
    int FChecked = 0;
};

TEST_F(ExactExpansion, shouldAgreeForRandomBitPatterns)
{
    for (int i = 0; i < 20000; ++i)
        Check(std::bit_cast<double>(FRandom()));
    // About one random pattern in 2048 is an infinity or a NaN and is skipped, some ten of the
    // 20000; the bound proves that the loop really compared values.
    EXPECT_GT(FChecked, 19000);
}

TEST_F(ExactExpansion, shouldAgreeForEverydayMagnitudes)
{
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> power(-22, 22);
    for (int i = 0; i < 20000; ++i) {
        const double x = mantissa(FRandom) * std::pow(10.0, power(FRandom));
        Check(i % 2 == 0 ? x : -x);
        // The divisor runs from 201 to just under 2009, so the results lie between about 29.9 and
        // 298.5.
        Check(60000.0 / (200.0 + static_cast<double>(i % 1800) + mantissa(FRandom))); // BPM from a tap interval
    }
}

TEST_F(ExactExpansion, shouldAgreeNearHalvesOfTheCuts)
{
    std::uniform_int_distribution<uint64_t> digits(100000000000000ull, 999999999999999ull);
    std::uniform_int_distribution<int> power(-30, 25);
    std::uniform_int_distribution<int> whole(0, 99999);
    std::uniform_int_distribution<int> places(0, 6);
    for (int i = 0; i < 5000; ++i) {
        // 15 digits and a 5: the half of the general form's last digit.
        const double g = FromText(std::to_string(digits(FRandom)) + "5e" + std::to_string(power(FRandom)));
        // N decimals and a 5: the half of the fixed form's last decimal.
        const int n = places(FRandom);
        std::string f = std::to_string(whole(FRandom)) + ".";
        for (int k = 0; k < n; ++k)
            f += static_cast<char>('0' + FRandom() % 10);
        const double h = FromText(f + "5");
        for (double x : {g, h}) {
            Check(x);
            // Most such decimals have no exact double, so the neighbours on both sides are tried
            // too and the cut is met from below and from above.
            Check(std::nextafter(x, 0.0));
            Check(std::nextafter(x, 1e300));
            Check(-x);
        }
    }
}

TEST_F(ExactExpansion, shouldAgreeOnExactTiesOfTheEighteenthDigit)
{
    // An odd m times 2^-k has exactly k decimals, the last one a 5; with 19
    // significant digits the 18-digit rounding meets an exact tie.
    for (int k = 5; k <= 18; ++k) {
        // For m from low up to high, m / 2^k has 19 - k digits before the point and k after it, 19
        // in all. k starts at 5 because m then stays below 3.2e15; with k = 4 it could pass 2^53
        // and no longer be exact in a double.
        const double low = std::ldexp(std::pow(10.0, 18 - k), k);
        const double high = std::ldexp(std::pow(10.0, 19 - k), k);
        std::uniform_int_distribution<uint64_t> pick(static_cast<uint64_t>(low), static_cast<uint64_t>(high) - 1);
        for (int i = 0; i < 200; ++i) {
            const double x = std::ldexp(static_cast<double>(pick(FRandom) | 1u), -k);
            // Guards the construction itself: with any other digit count Check could pass without
            // meeting a tie.
            ASSERT_EQ(ExactDecimal(x).Digits.size(), 19u) << std::hexfloat << x;
            Check(x);
        }
    }
}

TEST_F(ExactExpansion, shouldReadTheGeneralFormBackAsTheFifteenDigitValue)
{
    for (int i = 0; i < 20000; ++i) {
        const double x = std::bit_cast<double>(FRandom());
        // Above this bound the 15-digit text may round up to 1.79769313486232E308, which is more
        // than the largest double and makes ParseDouble throw.
        if (!std::isfinite(x) || std::fabs(x) > 1.7976931348623e308)
            continue;
        const std::string text = FormatGeneral(x);
        const double back = ParseDouble(text);
        // The text may hold fewer digits than x needs, so the comparison is with the value of the
        // text and not with x. Formatting that value again must give the same text.
        ASSERT_EQ(back, FromText(ExpectedGeneral(x))) << text;
        ASSERT_EQ(FormatGeneral(back), text);
    }
}

} // namespace
} // namespace pulsino
