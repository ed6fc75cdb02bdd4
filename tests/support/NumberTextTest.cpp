/*
 * Tables of inputs and expected results pin how numbers are written, how texts are read back and
 * how values round to int64, mostly with one short test body run over each row. The decimal
 * separator is state that formatting and parsing share, so the NumberText fixture sets it to "."
 * before and after its tests. Rejected input is checked through MessageOf, which ties the
 * exception's type to its exact text. The last suite builds locales in a temporary folder, points
 * the environment at them and puts the environment back after each test.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "NumberText.h"

namespace pulsino {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The message (NULs included) of the exception of type E that f throws; fails when f throws none.
template <typename E, typename F>
std::string MessageOf(F f)
{
    // An exception of another type is not caught here; it leaves the function and GoogleTest
    // reports it as a failure of the test.
    try {
        f();
    } catch (const E& error) {
        return error.Message();
    }
    // ADD_FAILURE records the failure and carries on, so an empty string is returned for the
    // caller's comparison.
    ADD_FAILURE() << "no exception of the expected type";
    return {};
}

// Restores the "." separator whatever a test did to it.
class NumberText : public ::testing::Test {
protected:
    // Set on both sides: a test must not depend on what ran before it in the same process, nor
    // pass its own separator on.
    void SetUp() override { SetLocaleDecimalSeparator('.'); }
    void TearDown() override { SetLocaleDecimalSeparator('.'); }
};

// --- general form ---------------------------------------------------------

struct GeneralCase {
    double value;
    const char* text;
};

// Takes the separator handling from NumberText and the rows from WithParamInterface; TestWithParam
// would bring in a second Test base.
class GeneralForm : public NumberText, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(GeneralForm, shouldWriteFifteenDigitsPositionalOrScientific)
{
    EXPECT_EQ(FormatGeneral(GetParam().value), GetParam().text) << GetParam().value;
}

// Positional layout covers 0.0001 up to 15 digits before the point, and the choice is made after
// rounding. So 999999999999999.4 stays positional, 999999999999999.5 carries to 1E15, and
// 9.9999999999999995e-5 rounds up into 0.0001. Negative zero and negative NaN lose their sign.
INSTANTIATE_TEST_SUITE_P(
    Table, GeneralForm,
    ::testing::Values(
        GeneralCase{0.0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{120, "120"}, GeneralCase{1.75, "1.75"},
        GeneralCase{1.0 / 3, "0.333333333333333"}, GeneralCase{2.0 / 3, "0.666666666666667"},
        GeneralCase{0.1 + 0.2, "0.3"}, GeneralCase{1200, "1200"}, GeneralCase{1e14, "100000000000000"},
        GeneralCase{999999999999999, "999999999999999"}, GeneralCase{999999999999999.5, "1E15"},
        GeneralCase{1e15, "1E15"}, GeneralCase{123456789012345678.0, "1.23456789012346E17"},
        GeneralCase{0.0001, "0.0001"}, GeneralCase{0.00009, "9E-5"}, GeneralCase{-0.001234, "-0.001234"},
        GeneralCase{-2.5e-7, "-2.5E-7"}, GeneralCase{1.5e20, "1.5E20"},
        GeneralCase{DBL_MAX, "1.79769313486232E308"},
        GeneralCase{std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        // Rounding up to the next power of ten crosses into the other layout.
        GeneralCase{0.99999999999999995, "1"}, GeneralCase{9.9999999999999995e-5, "0.0001"},
        GeneralCase{999999999999999.4, "999999999999999"}, GeneralCase{-99999999999999.9, "-99999999999999.9"},
        // The 15-digit cut is made on the 18-digit string ...500, although the
        // exact value 6.72547876746327499830... lies below the half.
        GeneralCase{6.725478767463275, "6.72547876746328"},
        GeneralCase{1e100, "1E100"}, GeneralCase{-1.25e-300, "-1.25E-300"}, GeneralCase{1e-4, "0.0001"},
        GeneralCase{kInf, "INF"}, GeneralCase{-kInf, "-INF"}, GeneralCase{kNan, "NAN"}, GeneralCase{-kNan, "NAN"}));

// --- fixed form -----------------------------------------------------------

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

class FixedForm : public NumberText, public ::testing::WithParamInterface<FixedCase> {};

// A value goes through two roundings: first to 18 significant digits, half to even, then to the
// wanted decimals, half away from zero.
TEST_P(FixedForm, shouldRoundHalfAwayOnTheEighteenDigitRecord)
{
    EXPECT_EQ(FormatFixed(GetParam().value, GetParam().decimals), GetParam().text)
        << GetParam().value << " with " << GetParam().decimals;
}

// 2.675 is stored as 2.67499999999999982..., which gives 2.67, while 0.125 is exact and its half
// goes up to 0.13. 12345678901234.03125 has 19 digits: the tie in the record keeps the even 2 and
// gives .0312, whereas .09375 goes up to .0938. With 18 decimals 123.456 ends in zeros, as the
// record has no digits left for them.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedForm,
    ::testing::Values(
        FixedCase{120, 4, "120.0000"}, FixedCase{-120, 4, "-120.0000"}, FixedCase{1.0 / 3, 4, "0.3333"},
        FixedCase{0, 2, "0.00"}, FixedCase{0.0001, 2, "0.00"}, FixedCase{-0.004, 2, "0.00"},
        FixedCase{-0.005, 2, "-0.01"}, FixedCase{0.125, 2, "0.13"}, FixedCase{2.675, 2, "2.67"},
        FixedCase{1.005, 2, "1.00"}, FixedCase{2.5, 0, "3"},
        FixedCase{123.456, 18, "123.456000000000003000"},
        FixedCase{1234567890123456.75, 4, "1234567890123456.7500"}, FixedCase{1e18, 2, "1E18"},
        // Signs and zero.
        FixedCase{-0.0, 2, "0.00"}, FixedCase{-0.5, 0, "-1"}, FixedCase{0.4, 0, "0"}, FixedCase{-0.4, 0, "0"},
        FixedCase{0.0005, 3, "0.001"}, FixedCase{-0.00049, 3, "0.000"}, FixedCase{1e-30, 18, "0.000000000000000000"},
        FixedCase{0.05, 1, "0.1"}, FixedCase{0.0625, 0, "0"},
        // Carries through nines, adding a digit to the integer part.
        FixedCase{0.9999, 2, "1.00"}, FixedCase{9.9999, 3, "10.000"}, FixedCase{-99.995, 2, "-100.00"},
        FixedCase{0.995, 2, "0.99"},
        // The 18-digit record is rounded half to even where the double is an exact tie.
        FixedCase{12345678901234.03125, 4, "12345678901234.0312"},
        FixedCase{12345678901234.09375, 4, "12345678901234.0938"},
        FixedCase{12345678901234.03125, 6, "12345678901234.031200"},
        // No more than 18 decimals; no fewer than none.
        FixedCase{1.0 / 3, 20, "0.333333333333333315"}, FixedCase{1.0 / 3, 18, "0.333333333333333315"},
        FixedCase{2.5, -1, "3"},
        // From 1E18 on: general layout with up to 18 digits.
        FixedCase{123456789012345678.0, 2, "123456789012345680.00"},
        FixedCase{999999999999999999.0, 0, "1E18"}, FixedCase{1.5e20, 4, "1.5E20"}, FixedCase{-1e20, 2, "-1E20"},
        FixedCase{-1e300, 2, "-1.00000000000000005E300"},
        FixedCase{1234567890123456789012.0, 1, "1.23456789012345677E21"},
        FixedCase{kInf, 2, "INF"}, FixedCase{-kInf, 2, "-INF"}, FixedCase{kNan, 2, "NAN"}));

// --- integers and truth values ----------------------------------------------

TEST_F(NumberText, shouldFormatIntegersWithoutGrouping)
{
    EXPECT_EQ(FormatInteger(0), "0");
    EXPECT_EQ(FormatInteger(-40), "-40");
    EXPECT_EQ(FormatInteger(1234567), "1234567");
    // The magnitude of this value, 2^63, does not fit in int64_t, so a formatter that simply
    // negated its argument would overflow here.
    EXPECT_EQ(FormatInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(FormatInteger(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

TEST_F(NumberText, shouldFormatTruthValues)
{
    EXPECT_EQ(FormatBoolean(true), "True");
    EXPECT_EQ(FormatBoolean(false), "False");
}

// --- number parsing -------------------------------------------------------

struct ParseCase {
    const char* text;
    double value;
};

class NumberParsing : public NumberText, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(NumberParsing, shouldReadTheNearestValue)
{
    const double got = ParseDouble(GetParam().text);
    EXPECT_EQ(got, GetParam().value) << '"' << GetParam().text << '"';
    // -0.0 and 0.0 compare equal, so the sign needs its own check; "-." and "-1e-400" must give
    // negative zero.
    EXPECT_EQ(std::signbit(got), std::signbit(GetParam().value)) << '"' << GetParam().text << '"';
    EXPECT_EQ(static_cast<double>(ParseNumber(GetParam().text)), GetParam().value);
}

// Blanks around the number are allowed. A lone point reads as zero, and an exponent letter without
// digits after it counts as no exponent, so "1E+" is 1. Values too small for a double become zero
// with their sign kept. 1.7976931348623158e308 lies less than half a step above DBL_MAX and so
// rounds down to it.
INSTANTIATE_TEST_SUITE_P(
    Accepted, NumberParsing,
    ::testing::Values(
        ParseCase{"  -12.5  ", -12.5}, ParseCase{"+.5", 0.5}, ParseCase{"5.", 5}, ParseCase{".", 0},
        ParseCase{"-.", -0.0}, ParseCase{"1e3", 1000}, ParseCase{"1E+3", 1000}, ParseCase{"1E", 1},
        ParseCase{"1E+", 1}, ParseCase{"1e ", 1}, ParseCase{"2.5e-3", 0.0025}, ParseCase{"0", 0},
        ParseCase{"-0", -0.0}, ParseCase{".e7", 0}, ParseCase{"5.e3", 5000}, ParseCase{"120", 120},
        ParseCase{"0.333333333333333", 0.333333333333333}, ParseCase{"1.79769313486231E308", 1.79769313486231E308},
        ParseCase{"4.94065645841247E-324", std::numeric_limits<double>::denorm_min()},
        ParseCase{"1e-400", 0}, ParseCase{"-1e-400", -0.0}, ParseCase{"1e-4999", 0},
        // Exponent digits keep being taken while the exponent is below 500.
        ParseCase{"1e0000000000000000003", 1000}, ParseCase{"1e-0000000000000000003", 0.001},
        ParseCase{"00000000000000000000000000000000000000000001.5", 1.5},
        ParseCase{"1.7976931348623158e308", DBL_MAX}));

// ParseNumber returns a long double, whose 80-bit form reaches about 1.19e4932, so these values
// stay finite and nonzero although a double would overflow or become zero.
TEST_F(NumberText, shouldKeepTheEightyBitValueBeyondTheDoubleRange)
{
    EXPECT_GT(ParseNumber("1e500"), 9.99e499L);
    EXPECT_LT(ParseNumber("-1e500"), -9.99e499L);
    EXPECT_GT(ParseNumber("1e4932"), 9.99e4931L);
    EXPECT_GT(ParseNumber("1e-4900"), 0.0L);
    // A long row of digits and an exponent have to arrive at exactly the same value, not merely a
    // close one.
    EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), ParseNumber("1e400"));
}

TEST_F(NumberText, shouldOverflowWhenStoredAsDouble)
{
    // 1.7976931348623159e308 is just over half a step past DBL_MAX, so it no longer rounds down to
    // it. The last text is what FormatGeneral writes for DBL_MAX: 15 digits round it up out of the
    // range, and it cannot be read back.
    for (const char* text : {"1e500", "-1e500", "1e309", "1.7976931348623159e308", "1.79769313486232E308"})
        EXPECT_EQ(MessageOf<EOverflow>([&] { ParseDouble(text); }), "Floating point overflow") << text;
    EXPECT_THROW(ParseDouble("1" + std::string(400, '0')), EOverflow);
}

TEST_F(NumberText, shouldReadVeryLongDigitStrings)
{
    // The digit stands at 1e-401, below the smallest double, so the result is zero. With 300 zeros
    // it stands at 1e-301 and must be read exactly.
    EXPECT_EQ(ParseDouble("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(ParseDouble("0." + std::string(300, '0') + "1"), 1e-301);
    EXPECT_EQ(ParseDouble(std::string(300, '0') + "1.25" + std::string(300, '0')), 1.25);
}

// The parameter is a std::string and not a pointer because one row contains a NUL character, which
// has to appear in the message too.
class RejectedNumber : public NumberText, public ::testing::WithParamInterface<std::string> {};

TEST_P(RejectedNumber, shouldQuoteTheTextUnchanged)
{
    const std::string& text = GetParam();
    const std::string expected = "'" + text + "' is not a valid floating point value";
    EXPECT_EQ(MessageOf<EConvertError>([&] { ParseNumber(text); }), expected);
    EXPECT_EQ(MessageOf<EConvertError>([&] { ParseDouble(text); }), expected);
}

// The limit on exponents is one-sided: "1e4999" is refused, while "1e-4999" is accepted above as
// zero. "1.2e4932" has a permitted exponent but exceeds the largest 80-bit value. Blanks are
// allowed around a number but not inside it, and a tab counts as an ordinary wrong character.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedNumber,
    ::testing::Values("1e4999", "1e5000", "-1e4999", "1.2e4932", "1e5001", "1e499 9", "1,5", "1 000", "0x10",
                      "INF", "NAN", "inf", "- 5", "", " ", "\t1", "1\t", "+", "-", "e5", "E", "1..2", "1.2.3",
                      "--1", "+-1", "1e5e5", "1e--5", "1_000", "abc", "12a", std::string("1\0", 2), "1e+-3",
                      "1 e3", "1e 3", "$10", "1,000.5"));

// The separator replaces the point instead of joining it: under "," the text "1.5" is refused, and
// after the change back "1,5" is. Both writing and reading must pick up the change at once,
// ParseBoolean included, since it reads numbers too.
TEST_F(NumberText, shouldFollowTheSeparatorWhenItChanges)
{
    SetLocaleDecimalSeparator(',');
    EXPECT_EQ(LocaleDecimalSeparator(), ',');
    EXPECT_EQ(FormatGeneral(1.5), "1,5");
    EXPECT_EQ(FormatGeneral(-2.5e-7), "-2,5E-7");
    EXPECT_EQ(FormatFixed(120, 4), "120,0000");
    EXPECT_EQ(FormatFixed(1.5e20, 4), "1,5E20");
    EXPECT_EQ(ParseDouble("1,5"), 1.5);
    // Blanks, sign, missing whole part and exponent together: -0.5 times 10 is -5.
    EXPECT_EQ(ParseDouble(" -,5e1 "), -5);
    EXPECT_EQ(ParseDouble("1"), 1);
    EXPECT_EQ(ParseNumber("2,25"), 2.25L);
    EXPECT_EQ(ParseDouble("0," + std::string(200, '0') + "1"), 1e-201);
    EXPECT_TRUE(ParseBoolean("0,5"));
    EXPECT_EQ(MessageOf<EConvertError>([] { ParseDouble("1.5"); }), "'1.5' is not a valid floating point value");

    SetLocaleDecimalSeparator('.');
    EXPECT_EQ(FormatGeneral(1.5), "1.5");
    EXPECT_THROW(ParseDouble("1,5"), EConvertError);
}

// --- integer parsing ------------------------------------------------------

struct IntegerCase {
    const char* text;
    std::optional<int32_t> value; // none: rejected
};

class IntegerParsing : public NumberText, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerParsing, shouldReadDecimalAndHexadecimal)
{
    const IntegerCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(ParseInteger(c.text), *c.value) << '"' << c.text << '"';
        // The fallback 7 must not show for accepted text, and for rejected text it must come back
        // without an exception.
        EXPECT_EQ(ParseIntegerOr(c.text, 7), *c.value);
    } else {
        EXPECT_EQ(ParseIntegerOr(c.text, 7), 7) << '"' << c.text << '"';
        EXPECT_EQ(MessageOf<EConvertError>([&] { ParseInteger(c.text); }),
                  std::string("'") + c.text + "' is not a valid integer value");
    }
}

// Hexadecimal texts start with $, x or 0x, take no sign and are read as a 32-bit pattern:
// $FFFFFFFF is -1 and $80000000 the smallest value, though the decimal 2147483648 is refused.
// $100000000 needs a 33rd bit and fails, while leading zeros do not count against the limit.
// Blanks may come before a number but not after it.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerParsing,
    ::testing::Values(
        IntegerCase{"", {}}, IntegerCase{"abc", {}}, IntegerCase{"12 ", {}}, IntegerCase{"2147483648", {}},
        IntegerCase{"1.0", {}}, IntegerCase{"-2147483649", {}}, IntegerCase{"99999999999999999999", {}},
        IntegerCase{" ", {}}, IntegerCase{"+", {}}, IntegerCase{"-", {}}, IntegerCase{"$", {}},
        IntegerCase{"0x", {}}, IntegerCase{"x", {}}, IntegerCase{"-$FF", {}}, IntegerCase{"$-1", {}},
        IntegerCase{"+0x1", {}}, IntegerCase{"$100000000", {}}, IntegerCase{"$G", {}}, IntegerCase{"1 2", {}},
        IntegerCase{"\t1", {}}, IntegerCase{"1e3", {}}, IntegerCase{"00x1", {}}, IntegerCase{"0b1", {}},
        IntegerCase{" 40", 40}, IntegerCase{"-40", -40}, IntegerCase{"+7", 7}, IntegerCase{"007", 7},
        IntegerCase{"0", 0}, IntegerCase{"  -0", 0}, IntegerCase{"2147483647", 2147483647},
        IntegerCase{"-2147483648", std::numeric_limits<int32_t>::min()},
        IntegerCase{"$FF", 255}, IntegerCase{"0xff", 255}, IntegerCase{"xFF", 255}, IntegerCase{"0XfF", 255},
        IntegerCase{"XfF", 255}, IntegerCase{" $10", 16}, IntegerCase{"$00000000000FF", 255},
        IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"$80000000", std::numeric_limits<int32_t>::min()},
        IntegerCase{"$7FFFFFFF", 2147483647}));

// --- truth values -----------------------------------------------------------

struct BooleanCase {
    const char* text;
    std::optional<bool> value; // none: rejected
};

class BooleanParsing : public NumberText, public ::testing::WithParamInterface<BooleanCase> {};

// Text that reads as a number is true unless it is zero; other text must be "true" or "false" in
// upper or lower case.
TEST_P(BooleanParsing, shouldReadNumbersThenWords)
{
    const BooleanCase& c = GetParam();
    if (c.value)
        EXPECT_EQ(ParseBoolean(c.text), *c.value) << '"' << c.text << '"';
    else
        EXPECT_EQ(MessageOf<EConvertError>([&] { ParseBoolean(c.text); }),
                  std::string("'") + c.text + "' is not a valid boolean value");
}

// Blanks are allowed around a number but not around a word, so " 1e3 " is true and " true" is
// refused. "1e500" is true although ParseDouble would overflow on it. "1e4999" is refused as a
// number and is no word either, so the message speaks of a boolean.
INSTANTIATE_TEST_SUITE_P(
    Table, BooleanParsing,
    ::testing::Values(BooleanCase{"TRUE", true}, BooleanCase{"true", true}, BooleanCase{"True", true},
                      BooleanCase{"2", true}, BooleanCase{"-1", true}, BooleanCase{" 1e3 ", true},
                      BooleanCase{"1e500", true}, BooleanCase{"false", false}, BooleanCase{"FaLsE", false},
                      BooleanCase{"0", false}, BooleanCase{"0.0", false}, BooleanCase{"-0", false},
                      BooleanCase{".", false}, BooleanCase{"0e999", false}, BooleanCase{"yes", {}},
                      BooleanCase{"", {}}, BooleanCase{" true", {}}, BooleanCase{"true ", {}},
                      BooleanCase{"tru", {}}, BooleanCase{"truee", {}}, BooleanCase{"1e4999", {}},
                      BooleanCase{"1,5", {}}));

// --- rounding ---------------------------------------------------------------

struct RoundCase {
    long double value;
    int64_t rounded;
};

class Rounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, shouldRoundHalfToEven)
{
    EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().rounded) << static_cast<double>(GetParam().value);
}

// Exact halves go to the even neighbour, 250.5 to 250 and 251.5 to 252, while the nextafter rows
// lie one step off a half and must go to the nearest integer. 9223372036854775806.5L needs all 64
// bits of the 80-bit significand; as a double it would become 2^63 and fall outside int64_t.
INSTANTIATE_TEST_SUITE_P(
    Table, Rounding,
    ::testing::Values(RoundCase{0.5L, 0}, RoundCase{1.5L, 2}, RoundCase{2.5L, 2}, RoundCase{250.5L, 250},
                      RoundCase{251.5L, 252}, RoundCase{-0.5L, 0}, RoundCase{-1.5L, -2}, RoundCase{-2.5L, -2},
                      RoundCase{std::nextafter(0.5L, 0.0L), 0}, RoundCase{std::nextafter(2.5L, 3.0L), 3},
                      RoundCase{-2.7L, -3}, RoundCase{187.5L, 188}, RoundCase{1e-4000L, 0},
                      RoundCase{9223372036854775806.5L, 9223372036854775806},
                      RoundCase{9223372036854775807.0L, std::numeric_limits<int64_t>::max()},
                      RoundCase{-9223372036854775808.0L, std::numeric_limits<int64_t>::min()}));

// 9223372036854775807.5 is a tie whose even neighbour is 2^63, one more than int64_t holds, so the
// range has to be judged on the rounded value. Infinities and NaN have no integer at all and raise
// the same error.
TEST(RoundingLimits, shouldRaiseInvalidOperationOutsideInt64)
{
    for (long double v : {9223372036854775807.5L, 9223372036854775808.0L, -9223372036854775809.0L, 1e19L, -1e300L,
                          static_cast<long double>(kInf), static_cast<long double>(-kInf),
                          static_cast<long double>(kNan)})
        EXPECT_EQ(MessageOf<EInvalidOp>([&] { RoundHalfEven(v); }), "Invalid floating point operation")
            << static_cast<double>(v);
}

// --- the separator of the user's regional settings ---------------------------

// Builds private locales with localedef so that the reading can be tried with a
// "," and with a separator longer than one byte; skipped where that is impossible.
class RegionalSeparator : public NumberText {
protected:
    // Runs once for the suite, since building locales is slow compared with the tests that use
    // them.
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        // The process number keeps test processes that run at the same time out of each other's
        // folders.
        const fs::path dir = fs::temp_directory_path() / ("pulsino-locales-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        sLocales = dir.string();
        for (const char* name : {"de_DE", "ps_AF"}) {
            const std::string command = "localedef -i " + std::string(name) + " -f UTF-8 '" + sLocales + "/" +
                                        name + ".UTF-8' >/dev/null 2>&1";
            // The command stands on the left of && so that the second locale is still built after
            // the first has failed; one failure leaves sBuilt false for good.
            sBuilt = std::system(command.c_str()) == 0 && sBuilt;
        }
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::filesystem::remove_all(sLocales, ignored);
    }

    void SetUp() override
    {
        NumberText::SetUp();
        // All four variables influence which numeric locale is found, so they are cleared and each
        // test starts from the same environment, whatever the user's settings are.
        for (const char* name : {"LOCPATH", "LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* v = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // nullopt records a variable that was not set, as distinct from one set to an empty
            // text.
            FSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LOCPATH", sLocales.c_str(), 1);
    }

    void TearDown() override
    {
        // Variables that did not exist before are removed again, not left behind as empty ones.
        for (const auto& [name, value] : FSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        NumberText::TearDown();
    }

    static inline std::string sLocales;
    static inline bool sBuilt = true;
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(RegionalSeparator, shouldBeDotBeforeReadingAndForTheCLocale)
{
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
    ::setenv("LC_ALL", "C", 1);
    // Starts from "," so that the "." expected below can come from the reading alone; the next
    // test and the last one do the same.
    SetLocaleDecimalSeparator(',');
    ReadLocaleDecimalSeparator();
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

// A locale name that the system cannot load must replace the separator with "." and not leave the
// earlier "," standing.
TEST_F(RegionalSeparator, shouldFallBackToDotForAnUnknownLocale)
{
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    SetLocaleDecimalSeparator(',');
    ReadLocaleDecimalSeparator();
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

TEST_F(RegionalSeparator, shouldTakeTheCommaOfTheUsersNumericSettingsWithoutTouchingTheGlobalLocale)
{
    // Skipping belongs in the tests that need the built locales; the two above work without
    // localedef.
    if (!sBuilt)
        GTEST_SKIP() << "localedef or its locale sources are not available";
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    // LC_ALL was cleared in SetUp, so LC_NUMERIC decides here and the comma of de_DE is taken.
    ReadLocaleDecimalSeparator();
    EXPECT_EQ(LocaleDecimalSeparator(), ',');
    EXPECT_EQ(FormatGeneral(1.5), "1,5");
    // Reading the user's separator must not switch the C locale of the whole process, which would
    // change functions such as printf and strtod everywhere.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);

    ::setenv("LC_ALL", "C", 1); // takes precedence over LC_NUMERIC
    ReadLocaleDecimalSeparator();
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

// The separator is kept in a single char, so one of two bytes cannot be stored; taking just its
// first byte would write broken UTF-8 into each number.
TEST_F(RegionalSeparator, shouldUseDotWhenTheSeparatorIsLongerThanOneByte)
{
    if (!sBuilt)
        GTEST_SKIP() << "localedef or its locale sources are not available";
    ::setenv("LC_ALL", "ps_AF.UTF-8", 1); // U+066B, two bytes in UTF-8
    SetLocaleDecimalSeparator(',');
    ReadLocaleDecimalSeparator();
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

} // namespace
} // namespace pulsino

// glibc's newlocale keeps the search path it builds from LOCPATH, which only the
// regional-settings tests set; the leak checker of the sanitizer build ignores it.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
