#include <gtest/gtest.h>

#include "Errors.h"
#include "NumberText.h"
#include "NumericText.h"

namespace pulsino {
namespace {

struct KeyCase {
    char32_t key;
    const char* text;
    size_t caret;
    const char* selected;
    TEditOptions options;
    bool accepted;
};

class KeyFilter : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFilter, shouldLetOnlyTheCharactersOfANumberThrough)
{
    TNumericText rules;
    rules.Options = GetParam().options;
    EXPECT_EQ(rules.AcceptsCharacter(GetParam().key, GetParam().text, GetParam().caret, GetParam().selected),
              GetParam().accepted);
}

constexpr TEditOptions kDefault{eoAllowFloat, eoAllowSigns};

INSTANTIATE_TEST_SUITE_P(
    All, KeyFilter,
    ::testing::Values(
        KeyCase{'5', "", 0, "", kDefault, true}, KeyCase{8, "12", 2, "", kDefault, true},
        // Letters, blanks, Enter, Escape, Ctrl+A and Ctrl+Z are cancelled.
        KeyCase{'a', "12", 2, "", kDefault, false}, KeyCase{' ', "12", 2, "", kDefault, false},
        KeyCase{13, "12", 2, "", kDefault, false}, KeyCase{27, "12", 2, "", kDefault, false},
        KeyCase{1, "12", 2, "", kDefault, false}, KeyCase{26, "12", 2, "", kDefault, false},
        // Copy, Tab, paste and cut pass unchanged.
        KeyCase{3, "12", 2, "", kDefault, true}, KeyCase{9, "12", 2, "", kDefault, true},
        KeyCase{22, "12", 2, "", kDefault, true}, KeyCase{24, "12", 2, "", kDefault, true},
        // One separator, unless the selection holds the first one.
        KeyCase{'.', "15", 1, "", kDefault, true}, KeyCase{'.', "1.5", 3, "", kDefault, false},
        KeyCase{'.', "1.5", 1, ".", kDefault, true}, KeyCase{'.', "15", 1, "", {eoAllowSigns}, false},
        // A sign at the caret 0 of an unsigned text, or over a selected sign.
        KeyCase{'-', "15", 0, "", kDefault, true}, KeyCase{'-', "-15", 0, "", kDefault, false},
        KeyCase{'-', "15", 1, "", kDefault, false}, KeyCase{'+', "-15", 0, "-", kDefault, true},
        KeyCase{'-', "+15", 0, "+1", kDefault, true}, KeyCase{'-', "15", 0, "", {eoAllowFloat}, false},
        // eoAllowAll lets everything through.
        KeyCase{'a', "12", 2, "", {eoAllowAll}, true}, KeyCase{13, "12", 2, "", {eoAllowAll}, true}));

TEST(KeyFilter, shouldUseTheRegionalSeparator)
{
    SetLocaleDecimalSeparator(',');
    TNumericText rules;
    const bool comma = rules.AcceptsCharacter(',', "15", 1, "");
    const bool point = rules.AcceptsCharacter('.', "15", 1, "");
    SetLocaleDecimalSeparator('.');
    EXPECT_TRUE(comma);
    EXPECT_FALSE(point);
}

struct PasteCase {
    const char* text;
    size_t start;
    size_t length;
    const char* clip;
    double min;
    double max;
    const char* result;
};

class PasteRule : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteRule, shouldInsertTheCleanedAndClampedPiece)
{
    TNumericText rules;
    rules.Min = GetParam().min;
    rules.Max = GetParam().max;
    EXPECT_EQ(rules.Paste(GetParam().text, GetParam().start, GetParam().length, GetParam().clip),
              GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    All, PasteRule,
    ::testing::Values(PasteCase{"12", 1, 0, "a4b", 0, 0, "142"},
                      // The piece is clamped on its own, as if it were the whole value.
                      PasteCase{"", 0, 0, "0", 1, 0, "1"}, PasteCase{"", 0, 0, "150", 0, 100, "100"},
                      // Nothing to paste only removes the selection.
                      PasteCase{"12", 0, 2, "", 0, 0, ""}, PasteCase{"123", 1, 1, "xyz", 0, 0, "13"},
                      // A separator only when the rest has none; a sign only at position 0.
                      PasteCase{"1.5", 3, 0, "2.5", 0, 0, "1.525"}, PasteCase{"1.5", 0, 3, "2.5", 0, 0, "2.5"},
                      PasteCase{"12", 1, 0, "-3", 0, 0, "132"}, PasteCase{"-5", 0, 0, "-3", -10, 0, "-3-5"},
                      // Positions beyond the text are held to its end.
                      PasteCase{"12", 9, 4, "3", 0, 0, "123"}));

TEST(PasteRule, shouldFailOnAPieceThatIsNoNumber)
{
    TNumericText rules;
    try {
        (void)rules.Paste("", 0, 0, "+");
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'+' is not a valid floating point value");
    }
}

} // namespace
} // namespace pulsino
