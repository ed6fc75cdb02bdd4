#include <gtest/gtest.h>

#include <string>

#include "DelayToolTip.h"
#include "NumberText.h"

namespace pulsino {
namespace {

struct RateCase {
    const char* name;
    char separator;
    std::string shown;
    std::string expected;
};

class DelayRate : public ::testing::TestWithParam<RateCase> {
protected:
    void SetUp() override { SetLocaleDecimalSeparator(GetParam().separator); }
    void TearDown() override { SetLocaleDecimalSeparator(FSaved); }

private:
    char FSaved = LocaleDecimalSeparator();
};

TEST_P(DelayRate, shouldGiveHertzWithThreeDecimalsAndSamplesRoundedHalfToEven)
{
    EXPECT_EQ(DelayRateText(GetParam().shown), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DelayToolTip, DelayRate,
    ::testing::Values(
        // 16537.5 samples at 44.1 kHz: the tie goes up to the even 16538.
        RateCase{"tieUpToEven", '.', "375", "375 ms = 2.667 Hz = 16538 samples at 44.1 kHz, 18000 at 48 kHz"},
        // 5512.5 samples: the tie goes down to the even 5512.
        RateCase{"tieDownToEven", '.', "125", "125 ms = 8.000 Hz = 5512 samples at 44.1 kHz, 6000 at 48 kHz"},
        RateCase{"oneSecond", '.', "1000", "1000 ms = 1.000 Hz = 44100 samples at 44.1 kHz, 48000 at 48 kHz"},
        RateCase{"hertzRoundedUp", '.', "1500", "1500 ms = 0.667 Hz = 66150 samples at 44.1 kHz, 72000 at 48 kHz"},
        RateCase{"hertzRoundedDown", '.', "3", "3 ms = 333.333 Hz = 132 samples at 44.1 kHz, 144 at 48 kHz"},
        // 4.5 samples at 48 kHz: the tie goes down to 4.
        RateCase{"tieAt48kHz", '.', "0.09375",
                 "0.09375 ms = 10666.667 Hz = 4 samples at 44.1 kHz, 4 at 48 kHz"},
        RateCase{"longestTapInterval", '.', "4294967295",
                 "4294967295 ms = 0.000 Hz = 189408057710 samples at 44.1 kHz, 206158430160 at 48 kHz"},
        RateCase{"commaSeparator", ',', "375", "375 ms = 2,667 Hz = 16538 samples at 44,1 kHz, 18000 at 48 kHz"},
        RateCase{"commaSeparatorFraction", ',', "0,5", "0,5 ms = 2000,000 Hz = 22 samples at 44,1 kHz, 24 at 48 kHz"}),
    [](const ::testing::TestParamInfo<RateCase>& param) { return std::string(param.param.name); });

TEST(DelayToolTip, shouldNameTheFieldAndAddTheRateOnTheNextLine)
{
    EXPECT_EQ(DelayToolTip("375"),
              "Delay time of the note beside it\n375 ms = 2.667 Hz = 16538 samples at 44.1 kHz, 18000 at 48 kHz");
}

TEST(DelayToolTip, shouldLeaveTheRateOutWhenThereIsNoPositiveDelayToShowOne)
{
    // Empty and zero fields, and texts no delay field shows, which must not raise either:
    // the hint is built while Qt delivers a change of the field's text.
    for (const char* shown : {"", "0", "-0", "-375", "abc", "0,5", "1e300", "5E-324"}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(DelayRateText(shown), "");
        EXPECT_EQ(DelayToolTip(shown), "Delay time of the note beside it");
    }
}

} // namespace
} // namespace pulsino
