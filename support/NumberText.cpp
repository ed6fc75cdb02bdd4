#include "NumberText.h"

#include <algorithm>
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

// The record of `value` with at most `precision` digits and at most `decimals`
// digits after the decimal point. The 18 digits come from to_chars, which gives
// the exact expansion rounded half-even; the shorter cut is then made on that
// string, half away from zero.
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

    // "d.ddddddddddddddddde[+-]xx[x]"
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                   kRecordDigits - 1);
    r.Digits[0] = buf[0];
    std::memcpy(r.Digits + 1, buf + 2, kRecordDigits - 1);
    int e = 0;
    for (const char* p = buf + kRecordDigits + 3; p < res.ptr; ++p)
        e = e * 10 + (*p - '0');
    int exponent = (buf[kRecordDigits + 2] == '-' ? -e : e) + 1;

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
// separator, digits, exponent, blanks.
struct TNumberScan {
    bool Negative = false;
    bool HasDigits = false;    // at least one mantissa digit
    size_t Begin = 0;          // first mantissa character (digit or separator)
    size_t SeparatorAt = 0;    // position of the separator, or npos
    size_t End = 0;            // end of the exponent digits, or of the mantissa
};

constexpr size_t kNoSeparator = static_cast<size_t>(-1);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ScanNumber(std::string_view text, char sep, TNumberScan& s)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        s.Negative = text[i] == '-';
        ++i;
    }
    s.Begin = i;
    s.SeparatorAt = kNoSeparator;
    const size_t intStart = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    s.HasDigits = i > intStart;
    if (i < n && text[i] == sep) {
        s.SeparatorAt = i;
        ++i;
        const size_t fracStart = i;
        while (i < n && IsDigit(text[i]))
            ++i;
        s.HasDigits = s.HasDigits || i > fracStart;
    } else if (!s.HasDigits) {
        return false;
    }
    s.End = i;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        // Exponent digits are taken only while the exponent is below 500.
        int exponent = 0;
        const size_t expStart = i;
        while (i < n && IsDigit(text[i]) && exponent < 500) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i > expStart)
            s.End = i;
    }
    while (i < n && text[i] == ' ')
        ++i;
    return i == n;
}

enum class TParseResult { Ok, Invalid, OutOfRange };

// Copies the scanned number (without sign) into `out` in the C-locale form,
// NUL-terminated; `out` holds End - Begin + 1 characters.
void CopyNormalized(std::string_view text, const TNumberScan& s, char* out)
{
    for (size_t i = s.Begin; i < s.End; ++i)
        out[i - s.Begin] = i == s.SeparatorAt ? '.' : text[i];
    out[s.End - s.Begin] = '\0';
}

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
    const size_t len = s.End - s.Begin;
    char small[256];
    std::string large;
    char* buf = small;
    if (len + 1 > sizeof small) {
        large.resize(len + 1);
        buf = large.data();
    }
    CopyNormalized(text, s, buf);
#if defined(PULSINO_HAS_POSIX_LOCALE_T)
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const long double v = strtold_l(buf, &end, cLocale);
    if (std::isinf(v))
        return TParseResult::OutOfRange;
    value = v;
#else
    long double v = 0;
    const auto res = std::from_chars(buf, buf + len, v);
    if (res.ec == std::errc::result_out_of_range) {
        if (DecimalOrder(buf, len) > 0)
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
    const size_t len = s.End - s.Begin;
    double v = 0;
    if (sep == '.' || s.SeparatorAt == kNoSeparator) {
        const char* first = text.data() + s.Begin;
        const auto res = std::from_chars(first, first + len, v);
        if (res.ec == std::errc{} && res.ptr == first + len)
            return s.Negative ? -v : v;
    } else if (len + 1 <= 128) {
        char buf[128];
        CopyNormalized(text, s, buf);
        const auto res = std::from_chars(buf, buf + len, v);
        if (res.ec == std::errc{} && res.ptr == buf + len)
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
