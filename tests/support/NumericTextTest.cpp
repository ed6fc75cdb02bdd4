/*
 * Pins how numeric edit text is cleaned, read into a double and written back, using tables of
 * cases plus single tests for errors and round trips. Text going in is stripped of characters the
 * rules refuse, held to Min and Max, then parsed; a value going out is formatted by precision,
 * null text and suffix, without clamping. The round-trip tests join both directions, so a change
 * to one side can show up there. The decimal separator is shared state outside the rules, so the
 * last fixture swaps it and puts it back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Errors.h"
#include "NumberText.h"
#include "NumericText.h"

namespace pulsino {
namespace {

// A maximum of zero means no upper bound; the cleaning cases pin the same for a negative maximum,
// so 150 stays 150 with a max of 0 or -5.
constexpr double kNoMax = 0;

// The default minimum of 0 is a real bound: "-5" reads as 0 unless a case passes a negative min.
// Precision, NullText and TextAfter keep the defaults of TNumericText.
TNumericText Rules(double min = 0, double max = kNoMax, TEditOptions options = {eoAllowFloat, eoAllowSigns})
{
    TNumericText rules;
    rules.Min = min;
    rules.Max = max;
    rules.Options = options;
    return rules;
}

// --- Cleaning ---------------------------------------------------------------

struct SanitizeCase {
    // Becomes part of the generated test name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    bool allowSeparator;
    bool allowSign;
    double min;
    double max;
    std::string expected;
};

class SanitizeText : public ::testing::TestWithParam<SanitizeCase> {};

// The separator and sign permissions come from the arguments here, not from Options: "1.5" with
// allowSeparator false gives "15" although Rules() sets eoAllowFloat.
TEST_P(SanitizeText, shouldKeepOnlyANumberWithinTheBounds)
{
    const SanitizeCase& c = GetParam();
    EXPECT_EQ(Rules(c.min, c.max).SanitizeText(c.text, c.allowSeparator, c.allowSign), c.expected);
}

// The minimum has the last word: 150 with max 100 and min 200 ends at 200. Text within the bounds
// is kept as typed ("007.50"), while a clamped one is replaced by the bound's own text. Text
// without any number character stays empty even with a min of 5, but a lone minus counts as 0 and
// is then clamped.
INSTANTIATE_TEST_SUITE_P(
    All, SanitizeText,
    ::testing::Values(
        SanitizeCase{"empty", "", true, true, 5, 0, ""},
        SanitizeCase{"noNumberCharacterSkipsTheBounds", "none", true, true, 5, 0, ""},
        SanitizeCase{"lettersDropped", "12a3", true, true, 0, 0, "123"},
        SanitizeCase{"onlyFirstSeparator", "1.2.3", true, true, 0, 0, "1.23"},
        SanitizeCase{"separatorRefused", "1.5", false, true, 0, 0, "15"},
        SanitizeCase{"signAfterDroppedCharacter", "x-5", true, true, -10, 0, "-5"},
        SanitizeCase{"trailingSignDropped", "5-", true, true, -10, 0, "5"},
        SanitizeCase{"secondSignDropped", "--5", true, true, -10, 0, "-5"},
        SanitizeCase{"signRefused", "-5", true, false, -10, 0, "5"},
        SanitizeCase{"loneMinusIsZero", "-", true, true, -10, 0, "0"},
        SanitizeCase{"loneMinusClamped", "-", true, true, 1, 0, "1"},
        SanitizeCase{"blanksDropped", " 1 2 ", true, true, 0, 0, "12"},
        SanitizeCase{"aboveMax", "150", true, true, 0, 100, "100"},
        SanitizeCase{"maxInGeneralForm", "150", true, true, 0, 100.5, "100.5"},
        SanitizeCase{"zeroMaxIsNoBound", "150", true, true, 0, 0, "150"},
        SanitizeCase{"negativeMaxIsNoBound", "150", true, true, 0, -5, "150"},
        SanitizeCase{"maxBelowMinEndsAtMin", "150", true, true, 200, 100, "200"},
        SanitizeCase{"belowMin", "0.5", true, true, 1, 0, "1"},
        SanitizeCase{"negativeBelowZeroMin", "-5", true, true, 0, 0, "0"},
        SanitizeCase{"withinBoundsKeepsItsText", "007.50", true, true, 1, 100, "007.50"}),
    [](const auto& p) { return std::string(p.param.name); });

// Unlike a lone minus, a lone plus raises an error. FAIL() is reached only if the call returns,
// and the catch lets the message be checked along with the type.
TEST(SanitizeTextFailure, shouldRejectALonePlusWithItsText)
{
    try {
        Rules().SanitizeText("+", true, true);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'+' is not a valid floating point value");
    }
}

TEST(SanitizeTextFailure, shouldRejectABackspaceThatSurvivesCleaning)
{
    try {
        Rules().SanitizeText("1\b2", true, true);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'1\b2' is not a valid floating point value");
    }
}

// --- Reading ----------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string text;
    TNumericText rules;
    double expected;
};

class ReadValue : public ::testing::TestWithParam<ReadCase> {};

// Here Options decide what cleaning keeps. With eoAllowAll alone, "-1.5" loses both sign and
// separator and reads as 15.
TEST_P(ReadValue, shouldCleanClampAndParseTheText)
{
    const ReadCase& c = GetParam();
    EXPECT_DOUBLE_EQ(c.rules.ReadValue(c.text), c.expected);
}

// Empty or letters-only text gives 0 even when Min is 1, because the bounds are skipped; "-" with
// the same Min gives 1.
INSTANTIATE_TEST_SUITE_P(
    All, ReadValue,
    ::testing::Values(
        ReadCase{"letters", "12a3", Rules(), 123},
        ReadCase{"twoSeparators", "1.2.3", Rules(), 1.23},
        ReadCase{"separatorWithoutFloat", "1.5", Rules(0, kNoMax, {eoAllowSigns}), 15},
        ReadCase{"loneMinus", "-", Rules(), 0},
        ReadCase{"loneMinusWithMin", "-", Rules(1), 1},
        ReadCase{"emptyIgnoresMin", "", Rules(1), 0},
        ReadCase{"noNumberCharacterIgnoresMin", "none", Rules(1), 0},
        ReadCase{"negativeRaisedToZeroMin", "-5", Rules(), 0},
        ReadCase{"negativeWithinNegativeMin", "-5", Rules(-10), -5},
        ReadCase{"signWithoutAllowSigns", "-5", Rules(-10, kNoMax, {eoAllowFloat}), 5},
        ReadCase{"allowAllStillCleans", "-1.5", Rules(-10, kNoMax, {eoAllowAll}), 15},
        ReadCase{"plusSign", "+5", Rules(), 5},
        ReadCase{"max", "150", Rules(0, 100), 100},
        ReadCase{"maxBelowMin", "150", Rules(200, 100), 200},
        ReadCase{"fixedForm", "180.1802", Rules(1), 180.1802},
        ReadCase{"unit", "250 ms", Rules(), 250},
        ReadCase{"unitWithDigits", "12 x2", Rules(), 122}),
    [](const auto& p) { return std::string(p.param.name); });

// A Min of 1 does not rescue the lone plus: the error comes instead of the bound.
TEST(ReadValueFailure, shouldRejectALonePlusWithItsText)
{
    try {
        Rules(1).ReadValue("+");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'+' is not a valid floating point value");
    }
}

// A one and 400 zeros is 1e400, past the double limit of about 1.8e308. The error type differs
// from the one for malformed text.
TEST(ReadValueFailure, shouldOverflowOnDigitsBeyondTheDoubleRange)
{
    EXPECT_THROW(Rules().ReadValue("1" + std::string(400, '0')), EOverflow);
}

// --- Writing ----------------------------------------------------------------

struct DisplayCase {
    const char* name;
    double value;
    int32_t precision;
    TEditOptions options;
    std::string nullText;
    std::string textAfter;
    std::string expected;
};

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

// Fixed decimals need both a positive precision and eoAllowFloat; otherwise the general form is
// used, so 0.5 at precision 4 without eoAllowFloat shows as "0.5". Null text replaces a zero,
// negative zero included, and takes no suffix.
TEST_P(DisplayText, shouldFormatTheValueAsTheEditorShowsIt)
{
    const DisplayCase& c = GetParam();
    TNumericText rules;
    rules.Precision = c.precision;
    rules.Options = c.options;
    rules.NullText = c.nullText;
    rules.TextAfter = c.textAfter;
    EXPECT_EQ(rules.DisplayText(c.value), c.expected);
}

const TEditOptions kDefault{eoAllowFloat, eoAllowSigns};

INSTANTIATE_TEST_SUITE_P(
    All, DisplayText,
    ::testing::Values(
        DisplayCase{"fixed4", 120, 4, kDefault, "", "", "120.0000"},
        DisplayCase{"fixedRounds", 60000.0 / 333, 4, kDefault, "", "", "180.1802"},
        DisplayCase{"zeroFixed2", 0, 2, kDefault, "", "", "0.00"},
        DisplayCase{"negativeFixed2", -12, 2, kDefault, "", "", "-12.00"},
        DisplayCase{"general", 1000, 0, kDefault, "", "", "1000"},
        DisplayCase{"generalFraction", 0.5, 0, kDefault, "", "", "0.5"},
        DisplayCase{"negativePrecisionIsGeneral", 0.5, -1, kDefault, "", "", "0.5"},
        DisplayCase{"noFloatIsGeneral", 0.5, 4, TEditOptions{eoAllowSigns}, "", "", "0.5"},
        DisplayCase{"nullText", 0, 2, kDefault, "none", "", "none"},
        DisplayCase{"nullTextNegativeZero", -0.0, 2, kDefault, "none", "", "none"},
        DisplayCase{"nullTextWithoutTextAfter", 0, 2, kDefault, "none", " ms", "none"},
        DisplayCase{"nullTextOnlyForZero", 5, 2, kDefault, "none", "", "5.00"},
        DisplayCase{"textAfter", 250, 0, kDefault, "", " ms", "250 ms"},
        DisplayCase{"textAfterFixed", 1.5, 2, kDefault, "", " x", "1.50 x"},
        DisplayCase{"textAfterWithDigits", 12, 0, kDefault, "", " x2", "12 x2"}),
    [](const auto& p) { return std::string(p.param.name); });

// Writing leaves 0.5 as "0.50" although Min is 1; the bound applies only once that text is read,
// giving 1.
TEST(DisplayTextRoundTrip, shouldNotClampOnWritingButOnTheNextRead)
{
    TNumericText rules = Rules(1);
    const std::string text = rules.DisplayText(0.5);
    EXPECT_EQ(text, "0.50");
    EXPECT_EQ(rules.ReadValue(text), 1);
}

// "none" holds no number character, so it cleans to empty text and reads as 0.
TEST(DisplayTextRoundTrip, shouldReadNullTextAsZero)
{
    TNumericText rules;
    rules.NullText = "none";
    EXPECT_EQ(rules.ReadValue(rules.DisplayText(0)), 0);
}

// Compares texts rather than values, since rounding loses digits: 1/3 shows as "0.3333" and cannot
// read back as 1/3. The min of -1000 lets -7.25 through; the default of 0 would raise it.
TEST(DisplayTextRoundTrip, shouldReadBackTheShownValue)
{
    TNumericText rules = Rules(-1000);
    rules.Precision = 4;
    for (double v : {120.0, 60000.0 / 333, 1.0 / 3, 99999.99995, -7.25}) {
        const std::string shown = rules.DisplayText(v);
        EXPECT_EQ(rules.DisplayText(rules.ReadValue(shown)), shown) << v;
    }
}

// --- Another decimal separator ------------------------------------------------

class CommaSeparator : public ::testing::Test {
protected:
    void SetUp() override { SetLocaleDecimalSeparator(','); }
    // Without this, later tests in the same process would run with the comma.
    void TearDown() override { SetLocaleDecimalSeparator(FSaved); }

private:
    // Initialised when the fixture is constructed, which GoogleTest does before SetUp, so it holds
    // the separator from before the change.
    char FSaved = LocaleDecimalSeparator();
};

TEST_F(CommaSeparator, shouldKeepTheLocaleSeparatorAndDropTheDot)
{
    TNumericText rules;
    // The dot is now an ordinary dropped character: "1.2,5" becomes "12,5", which is 12.5.
    EXPECT_EQ(rules.ReadValue("1.2,5"), 12.5);
    EXPECT_EQ(rules.DisplayText(1.5), "1,50");
}

} // namespace
} // namespace pulsino
