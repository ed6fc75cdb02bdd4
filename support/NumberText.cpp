#include "NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <system_error>

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <langinfo.h>
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#define PULSINO_HAS_POSIX_LOCALE_T 1
#endif

namespace pulsino {

namespace {

char gSeparator = '.';

// ---------------------------------------------------------------------------
// Decimal record: up to 18 significant digits d1..dk and an exponent E with
// value = 0.d1d2..dk * 10^E. Every real-to-text conversion goes through it.

constexpr int kRecordDigits = 18;
constexpr int kGeneralPrecision = 15;
constexpr int kMaxFixedDecimals = 18;
constexpr int kNoDecimalLimit = 10000;
constexpr int kInfinityExponent = 0x7FFF;
constexpr int kNanExponent = -0x8000;

struct TDecimalRecord {
    int Exponent = 0;
    bool Negative = false;
    int Count = 0;
    char Digits[kRecordDigits];
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 TUInt128;

constexpr uint64_t kTen17 = 100000000000000000ull;
constexpr uint64_t kTen18 = 1000000000000000000ull;

constexpr auto kPowersOf5 = [] {
    std::array<uint64_t, 28> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

// The 18 significant digits of x (positive, 1E-14 <= x < 1E18) rounded half to
// even, by exact integer arithmetic: x = m * 2^e, so x * 10^k = m * 5^k * 2^(e+k)
// fits in 128 bits for 0 <= k <= 32. Returns false outside that range.
bool ExactDigits18(double x, uint64_t& digits, int& exponent)
{
    if (!(x >= 1e-14 && x < 1e18))
        return false;
    const auto bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52);
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int e = biased - 1075;
    // Estimate, off by at most one: 10^(E-1) <= x < 10^E.
    int estimate = (((biased - 1023) * 1233) >> 12) + 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = kRecordDigits - estimate;
        if (k < 0 || k > 32)
            return false;
        TUInt128 v = m;
        if (k > 27) {
            v *= kPowersOf5[27];
            v *= kPowersOf5[static_cast<size_t>(k - 27)];
        } else {
            v *= kPowersOf5[static_cast<size_t>(k)];
        }
        const int shift = e + k;
        TUInt128 whole;
        bool up = false;
        if (shift >= 0) {
            if (shift > 16)
                return false;
            whole = v << shift;
        } else {
            const int r = -shift;
            if (r >= 127)
                return false;
            whole = v >> r;
            const TUInt128 rest = v & ((TUInt128{1} << r) - 1);
            const TUInt128 half = TUInt128{1} << (r - 1);
            up = rest > half || (rest == half && (whole & 1) != 0);
        }
        if (whole >= kTen18) {
            ++estimate;
            continue;
        }
        if (whole < kTen17) {
            --estimate;
            continue;
        }
        digits = static_cast<uint64_t>(whole);
        exponent = estimate;
        if (up && ++digits == kTen18) {
            digits = kTen17;
            ++exponent;
        }
        return true;
    }
    return false;
}
#else
bool ExactDigits18(double, uint64_t&, int&) { return false; }
#endif

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The 18 digits of |value| (finite, non-zero) and E, value = 0.d1..d18 * 10^E.
int Digits18(double value, char* out)
{
    const double magnitude = std::fabs(value);
    uint64_t digits = 0;
    int exponent = 0;
    if (ExactDigits18(magnitude, digits, exponent)) {
        for (int i = kRecordDigits - 2; i >= 0; i -= 2) {
            const auto pair = static_cast<size_t>(digits % 100) * 2;
            digits /= 100;
            out[i] = kDigitPairs[pair];
            out[i + 1] = kDigitPairs[pair + 1];
        }
        return exponent;
    }
    // "d.ddddddddddddddddde[+-]xx[x]": libstdc++ gives the exact expansion
    // rounded half to even.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   kRecordDigits - 1);
    out[0] = buf[0];
    std::memcpy(out + 1, buf + 2, kRecordDigits - 1);
    int e = 0;
    for (const char* p = buf + kRecordDigits + 3; p < res.ptr; ++p)
        e = e * 10 + (*p - '0');
    return (buf[kRecordDigits + 2] == '-' ? -e : e) + 1;
}

// The record of `value` with at most `precision` digits and at most `decimals`
// digits after the decimal point. The 18 digits are the exact expansion
// rounded half to even; the shorter cut is then made on that string, half away
// from zero.
void MakeRecord(double value, int precision, int decimals, TDecimalRecord& r)
{
    r.Count = 0;
    if (std::isnan(value)) {
        r.Exponent = kNanExponent;
        r.Negative = false;
        return;
    }
    r.Negative = std::signbit(value);
    if (std::isinf(value)) {
        r.Exponent = kInfinityExponent;
        return;
    }
    if (value == 0) {
        r.Exponent = 0;
        r.Negative = false;
        return;
    }

    int exponent = Digits18(value, r.Digits);
    if (exponent + decimals < 0) {
        r.Exponent = 0;
        r.Negative = false;
        return;
    }
    const int cut = std::min(exponent + decimals, precision);
    int count = kRecordDigits;
    if (cut < kRecordDigits) {
        count = cut;
        if (r.Digits[cut] >= '5') {
            int i = cut - 1;
            while (i >= 0 && r.Digits[i] == '9')
                --i;
            if (i < 0) {
                r.Digits[0] = '1';
                count = 1;
                ++exponent;
            } else {
                ++r.Digits[i];
                count = i + 1;
            }
        }
    }
    while (count > 0 && r.Digits[count - 1] == '0')
        --count;
    r.Count = count;
    r.Exponent = exponent;
    if (count == 0)
        r.Negative = false;
}

// Writes "NAN", "INF" or "-INF" for a special record; returns 0 otherwise.
size_t WriteSpecial(const TDecimalRecord& r, char* out)
{
    if (r.Exponent == kNanExponent) {
        std::memcpy(out, "NAN", 3);
        return 3;
    }
    if (r.Exponent == kInfinityExponent) {
        if (r.Negative) {
            std::memcpy(out, "-INF", 4);
            return 4;
        }
        std::memcpy(out, "INF", 3);
        return 3;
    }
    return 0;
}

// The general layout: positional for -3 <= E <= 15, scientific otherwise.
// `out` holds at least 48 characters.
size_t WriteGeneral(const TDecimalRecord& r, char* out)
{
    if (const size_t n = WriteSpecial(r, out))
        return n;
    const char sep = gSeparator;
    char* p = out;
    if (r.Negative)
        *p++ = '-';
    const int e = r.Exponent;
    const int count = r.Count;
    if (e >= -3 && e <= kGeneralPrecision) {
        if (e <= 0) {
            *p++ = '0';
            if (count > 0) {
                *p++ = sep;
                for (int i = 0; i < -e; ++i)
                    *p++ = '0';
                std::memcpy(p, r.Digits, static_cast<size_t>(count));
                p += count;
            }
        } else {
            const int whole = std::min(e, count);
            std::memcpy(p, r.Digits, static_cast<size_t>(whole));
            p += whole;
            for (int i = whole; i < e; ++i)
                *p++ = '0';
            if (count > e) {
                *p++ = sep;
                std::memcpy(p, r.Digits + e, static_cast<size_t>(count - e));
                p += count - e;
            }
        }
    } else {
        *p++ = r.Digits[0];
        if (count > 1) {
            *p++ = sep;
            std::memcpy(p, r.Digits + 1, static_cast<size_t>(count - 1));
            p += count - 1;
        }
        *p++ = 'E';
        int x = e - 1;
        if (x < 0) {
            *p++ = '-';
            x = -x;
        }
        p = std::to_chars(p, p + 8, x).ptr;
    }
    return static_cast<size_t>(p - out);
}

// ---------------------------------------------------------------------------
// Number text

// The parts of a number text that passed the grammar: blanks, sign, digits,
// separator, digits, exponent, blanks; with the mantissa as one integer when
// it has at most 19 significant digits, for the exact fast paths.
struct TNumberScan {
    bool Negative = false;
    bool HasDigits = false;   // at least one mantissa digit
    size_t Begin = 0;         // first mantissa character (digit or separator)
    size_t SeparatorAt = 0;   // position of the separator, or kNoSeparator
    size_t End = 0;           // end of the exponent digits, or of the mantissa
    uint64_t Mantissa = 0;    // the mantissa digits as one integer, when Exact
    bool Exact = true;        // at most 19 significant digits
    int64_t Scale = 0;        // value = Mantissa * 10^Scale
};

constexpr size_t kNoSeparator = static_cast<size_t>(-1);
constexpr int kMaxSignificant = 19;

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight characters at once, as a little-endian word.
uint64_t Read8(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool AreEightDigits(uint64_t v)
{
    return (((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u) == 0;
}

// The value of eight decimal digits, combined pairwise in one word.
uint64_t EightDigitsValue(uint64_t v)
{
    v -= 0x3030303030303030u;
    v = v * 10 + (v >> 8);
    const uint64_t mask = 0x000000FF000000FFu;
    return (((v & mask) * 0x000F424000000064u) + (((v >> 16) & mask) * 0x0000271000000001u)) >> 32;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

const char* SkipDigits(const char* p, const char* end)
{
    if constexpr (kLittleEndian) {
        while (end - p >= 8 && AreEightDigits(Read8(p)))
            p += 8;
    }
    while (p != end && IsDigit(*p))
        ++p;
    return p;
}

// value * 10^n + the n digits at p.
uint64_t Accumulate(uint64_t value, const char* p, const char* end)
{
    if constexpr (kLittleEndian) {
        for (; end - p >= 8; p += 8)
            value = value * 100000000u + EightDigitsValue(Read8(p));
    }
    for (; p != end; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    return value;
}

bool ScanNumber(std::string_view text, char sep, TNumberScan& s)
{
    const char* const first = text.data();
    const char* const last = first + text.size();
    const char* p = first;
    while (p != last && *p == ' ')
        ++p;
    if (p != last && (*p == '+' || *p == '-')) {
        s.Negative = *p == '-';
        ++p;
    }
    s.Begin = static_cast<size_t>(p - first);
    s.SeparatorAt = kNoSeparator;
    const char* const intStart = p;
    const char* const intEnd = SkipDigits(p, last);
    const char* fracStart = intEnd;
    const char* fracEnd = intEnd;
    p = intEnd;
    if (p != last && *p == sep) {
        s.SeparatorAt = static_cast<size_t>(p - first);
        fracStart = p + 1;
        fracEnd = SkipDigits(fracStart, last);
        p = fracEnd;
    } else if (intEnd == intStart) {
        return false;
    }
    s.HasDigits = intEnd != intStart || fracEnd != fracStart;
    s.End = static_cast<size_t>(p - first);

    int exponent = 0;
    if (p != last && (*p == 'E' || *p == 'e')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        // Exponent digits are taken only while the exponent is below 500.
        const char* const expStart = p;
        while (p != last && IsDigit(*p) && exponent < 500) {
            exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (p != expStart)
            s.End = static_cast<size_t>(p - first);
        if (negative)
            exponent = -exponent;
    }
    while (p != last && *p == ' ')
        ++p;
    if (p != last)
        return false;

    // Mantissa * 10^Scale, exact when at most 19 digits follow the leading zeros.
    const char* lead = intStart;
    while (lead != intEnd && *lead == '0')
        ++lead;
    if (lead == intEnd) {
        lead = fracStart;
        while (lead != fracEnd && *lead == '0')
            ++lead;
    }
    const auto significant = (lead < intEnd ? (intEnd - lead) + (fracEnd - fracStart) : fracEnd - lead);
    s.Exact = significant <= kMaxSignificant;
    if (s.Exact) {
        const uint64_t whole = lead < intEnd ? Accumulate(0, lead, intEnd) : 0;
        s.Mantissa = Accumulate(whole, lead < intEnd ? fracStart : lead, fracEnd);
        s.Scale = exponent - (fracEnd - fracStart);
    }
    return true;
}

// The largest k for which 10^k is exact in T: 5^k fits its mantissa (22 for a
// Double, 27 for an 80-bit value).
template <typename T>
constexpr int MaxExactPowerOf10()
{
    constexpr int digits = std::numeric_limits<T>::digits;
    int k = 0;
    uint64_t p = 1; // 5^k
    while (k < 27 && (digits >= 64 || p * 5 < (uint64_t{1} << (digits % 64)))) {
        p *= 5;
        ++k;
    }
    return k;
}

template <typename T>
constexpr auto kPowersOf10 = [] {
    std::array<T, MaxExactPowerOf10<T>() + 1> v{};
    v[0] = 1;
    for (size_t i = 1; i < v.size(); ++i)
        v[i] = v[i - 1] * 10;
    return v;
}();

// The correctly rounded value of Mantissa * 10^Scale by one exact operation,
// when the mantissa and the power of ten are both exact in T (Clinger's fast
// path). Needs arithmetic without excess precision, rounding to nearest.
template <typename T>
bool FastValue(const TNumberScan& s, T& value)
{
    if (!s.Exact)
        return false;
    if (s.Mantissa == 0) {
        value = 0;
        return true;
    }
    constexpr int digits = std::numeric_limits<T>::digits;
    if constexpr (digits < 64) {
        if (s.Mantissa > (uint64_t{1} << digits))
            return false;
    }
    constexpr int64_t kMaxPower = MaxExactPowerOf10<T>();
    if (s.Scale > kMaxPower || s.Scale < -kMaxPower)
        return false;
    const auto m = static_cast<T>(s.Mantissa);
    const T p = kPowersOf10<T>[static_cast<size_t>(s.Scale < 0 ? -s.Scale : s.Scale)];
    value = s.Scale < 0 ? m / p : m * p;
    return true;
}

// Double arithmetic without excess precision (not so on a 32-bit x87).
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kExactDoubleOperations = true;
#else
constexpr bool kExactDoubleOperations = false;
#endif

enum class TParseResult { Ok, Invalid, OutOfRange };

// The scanned number (without sign) in the C-locale form, NUL-terminated; on
// the stack when it fits, so the common texts allocate nothing.
class TNormalizedNumber {
public:
    TNormalizedNumber(std::string_view text, const TNumberScan& s) : FSize(s.End - s.Begin)
    {
        if (FSize + 1 > sizeof FSmall) {
            FLarge.resize(FSize + 1);
            FData = FLarge.data();
        }
        for (size_t i = s.Begin; i < s.End; ++i)
            FData[i - s.Begin] = i == s.SeparatorAt ? '.' : text[i];
        FData[FSize] = '\0';
    }
    TNormalizedNumber(const TNormalizedNumber&) = delete;
    TNormalizedNumber& operator=(const TNormalizedNumber&) = delete;

    const char* Begin() const { return FData; }
    const char* End() const { return FData + FSize; }
    size_t Size() const { return FSize; }

private:
    char FSmall[256];
    std::string FLarge;
    char* FData = FSmall;
    size_t FSize;
};

#if !defined(PULSINO_HAS_POSIX_LOCALE_T)
// The power of ten of the leading significant digit, plus one; 0 for a zero.
long DecimalOrder(const char* buf, size_t len)
{
    long order = 0;
    bool seenPoint = false;
    bool significant = false;
    size_t i = 0;
    for (; i < len && buf[i] != 'e' && buf[i] != 'E'; ++i) {
        if (buf[i] == '.') {
            seenPoint = true;
        } else if (significant) {
            if (!seenPoint)
                ++order;
        } else if (buf[i] != '0') {
            significant = true;
            if (!seenPoint)
                ++order;
        } else if (seenPoint) {
            --order;
        }
    }
    if (!significant)
        return 0;
    if (i < len)
        order += std::strtol(buf + i + 1, nullptr, 10);
    return order;
}
#endif

// The magnitude of a scanned, non-empty number as an 80-bit value; OutOfRange
// beyond the 80-bit range. Underflow gives a subnormal or 0.
TParseResult ScannedLongDouble(std::string_view text, const TNumberScan& s, long double& value)
{
    if (FastValue(s, value))
        return TParseResult::Ok;
    const TNormalizedNumber number(text, s);
#if defined(PULSINO_HAS_POSIX_LOCALE_T)
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const long double v = strtold_l(number.Begin(), &end, cLocale);
    if (std::isinf(v))
        return TParseResult::OutOfRange;
    value = v;
#else
    long double v = 0;
    const auto res = std::from_chars(number.Begin(), number.End(), v);
    if (res.ec == std::errc::result_out_of_range) {
        if (DecimalOrder(number.Begin(), number.Size()) > 0)
            return TParseResult::OutOfRange;
        v = 0;
    }
    value = v;
#endif
    return TParseResult::Ok;
}

TParseResult TryParseNumber(std::string_view text, long double& value)
{
    TNumberScan s;
    if (!ScanNumber(text, gSeparator, s))
        return TParseResult::Invalid;
    long double v = 0;
    if (s.HasDigits) {
        const TParseResult r = ScannedLongDouble(text, s, v);
        if (r != TParseResult::Ok)
            return r;
    }
    value = s.Negative ? -v : v;
    return TParseResult::Ok;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool TryParseInteger(std::string_view text, int32_t& value)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i == n)
        return false;

    size_t hexStart = 0;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;
    if (hexStart != 0) {
        if (hexStart == n)
            return false;
        uint64_t v = 0;
        for (size_t k = hexStart; k < n; ++k) {
            const int d = HexDigit(text[k]);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{2147483648})
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

} // namespace

std::string FormatGeneral(double value)
{
    TDecimalRecord r;
    MakeRecord(value, kGeneralPrecision, kNoDecimalLimit, r);
    char out[48];
    return std::string(out, WriteGeneral(r, out));
}

std::string FormatFixed(double value, int decimals)
{
    const int n = std::clamp(decimals, 0, kMaxFixedDecimals);
    TDecimalRecord r;
    MakeRecord(value, kRecordDigits, n, r);
    char out[48];
    if (const size_t len = WriteSpecial(r, out))
        return std::string(out, len);
    // From 1E18 on there is no room for a fixed layout.
    if (r.Exponent > kRecordDigits)
        return std::string(out, WriteGeneral(r, out));

    char* p = out;
    if (r.Negative)
        *p++ = '-';
    const int e = r.Exponent;
    const int count = r.Count;
    if (e <= 0) {
        *p++ = '0';
    } else {
        const int whole = std::min(e, count);
        std::memcpy(p, r.Digits, static_cast<size_t>(whole));
        p += whole;
        for (int i = whole; i < e; ++i)
            *p++ = '0';
    }
    if (n > 0) {
        *p++ = gSeparator;
        // Decimal j (0-based) is digit e + j of the record, "0" outside it.
        for (int j = 0; j < n; ++j) {
            const int k = e + j;
            *p++ = (k >= 0 && k < count) ? r.Digits[k] : '0';
        }
    }
    return std::string(out, static_cast<size_t>(p - out));
}

std::string FormatInteger(int64_t value)
{
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

long double ParseNumber(std::string_view text)
{
    long double value = 0;
    if (TryParseNumber(text, value) != TParseResult::Ok)
        throw EConvertError::InvalidFloat(text);
    return value;
}

double ParseDouble(std::string_view text)
{
    const char sep = gSeparator;
    TNumberScan s;
    if (!ScanNumber(text, sep, s))
        throw EConvertError::InvalidFloat(text);
    if (!s.HasDigits)
        return s.Negative ? -0.0 : 0.0;

    // The nearest Double straight from the text; the 80-bit detour is only
    // needed beyond the Double range, to tell its overflow from a rejection.
    double v = 0;
    if (kExactDoubleOperations && FastValue(s, v))
        return s.Negative ? -v : v;
    const size_t len = s.End - s.Begin;
    if (sep == '.' || s.SeparatorAt == kNoSeparator) {
        const char* first = text.data() + s.Begin;
        const auto res = std::from_chars(first, first + len, v);
        if (res.ec == std::errc{} && res.ptr == first + len)
            return s.Negative ? -v : v;
    } else {
        const TNormalizedNumber number(text, s);
        const auto res = std::from_chars(number.Begin(), number.End(), v);
        if (res.ec == std::errc{} && res.ptr == number.End())
            return s.Negative ? -v : v;
    }

    long double wide = 0;
    if (ScannedLongDouble(text, s, wide) != TParseResult::Ok)
        throw EConvertError::InvalidFloat(text);
    const double narrow = static_cast<double>(wide);
    if (std::isinf(narrow))
        throw EOverflow();
    return s.Negative ? -narrow : narrow;
}

int32_t ParseInteger(std::string_view text)
{
    int32_t value = 0;
    if (!TryParseInteger(text, value))
        throw EConvertError::InvalidInteger(text);
    return value;
}

int32_t ParseIntegerOr(std::string_view text, int32_t fallback)
{
    int32_t value = 0;
    return TryParseInteger(text, value) ? value : fallback;
}

std::string FormatBoolean(bool value) { return value ? "True" : "False"; }

bool ParseBoolean(std::string_view text)
{
    long double value = 0;
    if (TryParseNumber(text, value) == TParseResult::Ok)
        return value != 0;
    if (EqualsIgnoringCase(text, "true"))
        return true;
    if (EqualsIgnoringCase(text, "false"))
        return false;
    throw EConvertError::InvalidBoolean(text);
}

int64_t RoundHalfEven(long double value)
{
    // Exact in 80-bit arithmetic: the fraction of a long double is representable.
    long double whole = std::floor(value);
    const long double fraction = value - whole;
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += 1;
    constexpr long double kLimit = 9223372036854775808.0L; // 2^63
    if (!(whole >= -kLimit && whole < kLimit))
        throw EInvalidOp();
    return static_cast<int64_t>(whole);
}

char LocaleDecimalSeparator() { return gSeparator; }

void SetLocaleDecimalSeparator(char separator) { gSeparator = separator; }

void ReadLocaleDecimalSeparator()
{
    char sep = '.';
#if defined(PULSINO_HAS_POSIX_LOCALE_T)
    // A private locale object, so that the process's global locale stays "C".
    if (const locale_t user = newlocale(LC_NUMERIC_MASK, "", locale_t{})) {
        const char* radix = nl_langinfo_l(RADIXCHAR, user);
        if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0')
            sep = radix[0];
        freelocale(user);
    }
#else
    try {
        sep = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
    } catch (const std::exception&) {
        sep = '.';
    }
#endif
    gSeparator = sep;
}

} // namespace pulsino
