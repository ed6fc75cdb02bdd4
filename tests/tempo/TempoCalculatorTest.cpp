/*
 * Drives the tempo calculator through headless displays and checks the texts, pictures and timer
 * state it leaves behind. Ticks are passed in as plain numbers and the timer fires only when a
 * test calls Fire, so no test waits for real time. A tap passes its tick to the calculator, which
 * averages the sequence since the first tap and writes tempo, beat time, delays and source; a
 * change of source or target then renews the pitch. Most fixtures start from the default settings,
 * while tests of the bare start state and of stored factors build their own calculator. Expected
 * texts are rounded as displayed, with exact halves going to the even number.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "HeadlessTempo.h"

namespace pulsino {
namespace {

using Delays = std::array<std::string, 4>;

// A calculator on headless displays after a first start without settings:
// plain pictures, 120 BPM everywhere, pitch 0.00. Ticks are handed in.
class Tempo : public ::testing::Test {
protected:
    Tempo() { FTempo.ApplyDefaultSettings(); }

    void Tap(uint32_t tick) { C.TapBtnClick(tick); }
    // The taps are evenly spaced from first on: (0, 500, 5) gives 0, 500, 1000, 1500 and 2000, so
    // five taps span four intervals.
    void TapEvery(uint32_t first, uint32_t step, int count)
    {
        for (int i = 0; i < count; ++i)
            Tap(first + static_cast<uint32_t>(i) * step);
    }
    // The order is fixed: twice the beat, the beat, half and a quarter of it, each times the delay
    // factor. The expected Delays in the tables rely on it.
    Delays ShownDelays() const
    {
        return {D.DelayEdit1.Text(), D.DelayEdit2.Text(), D.DelayEdit3.Text(), D.DelayEdit4.Text()};
    }

    // Must stay declared before D and C, which bind to its parts; members are initialised in
    // declaration order.
    THeadlessTempo FTempo;
    THeadlessDisplays& D = FTempo.Displays;
    TTempoCalculator& C = FTempo.Calculator;
};

const Delays kPlain500{"1000", "500", "250", "125"};

// --- Creation -----------------------------------------------------------------

TEST(TempoCreation, shouldStartIdleWithAnEmptyCounterAndNoPictures)
{
    // Built without the default settings, so the calculator already holds 500 ms and factor 1
    // while no picture is visible yet. The fixture's constructor would hide this state.
    THeadlessTempo t;
    EXPECT_EQ(t.Calculator.TapCount(), 0u);
    EXPECT_EQ(t.Calculator.Interval(), 500);
    EXPECT_EQ(t.Calculator.DelayFactor(), 1);
    EXPECT_EQ(t.Displays.CountLabel.Text(), "");
    EXPECT_FALSE(t.Displays.Label1.Visible());
    EXPECT_FALSE(t.Displays.Timer1.Enabled());
    EXPECT_FALSE(t.Displays.Pictures.Visible(nsPlain, nlHalf));
}

TEST_F(Tempo, shouldShowThePlainSetAndZeroPitchAfterAFirstStart)
{
    EXPECT_TRUE(D.Pictures.ShowsOnly(nsPlain));
    EXPECT_EQ(ShownDelays(), kPlain500);
    EXPECT_EQ(D.PitchEdit.Text(), "0.00");
}

// --- Tapping ------------------------------------------------------------------

TEST_F(Tempo, shouldOpenASequenceOnTheFirstTapWithoutComputing)
{
    // One tap has no interval to measure, so only the count, the first tick and the label change.
    // The tempo stays at 120.0000 and the timer stays off with its 3000 ms; the second tap is the
    // first to start it.
    Tap(7000);
    EXPECT_EQ(C.TapCount(), 1u);
    EXPECT_EQ(C.FirstTick(), 7000u);
    EXPECT_EQ(C.Elapsed(), 0u);
    EXPECT_EQ(D.CountLabel.Text(), "1");
    EXPECT_EQ(D.Label1.FontColour(), lcRed);
    EXPECT_TRUE(D.Label1.Visible());
    EXPECT_FALSE(D.Timer1.Enabled());
    EXPECT_EQ(D.Timer1.Interval(), 3000u);
    EXPECT_EQ(D.TempoEdit.Text(), "120.0000");
}

TEST_F(Tempo, shouldShowTheSameValuesForEverySteadyTap)
{
    Tap(1000);
    // The average is the time since the first tap divided by the number of intervals: at 2500 that
    // is 1500 / 3 = 500. The timer is set to four average intervals, 4 * 500 = 2000 ms.
    for (uint32_t tick : {1500u, 2000u, 2500u}) {
        Tap(tick);
        SCOPED_TRACE(tick);
        EXPECT_EQ(C.Interval(), 500);
        EXPECT_EQ(D.TempoEdit.Text(), "120.0000");
        EXPECT_EQ(D.TimeEdit.Text(), "500");
        EXPECT_EQ(ShownDelays(), kPlain500);
        EXPECT_EQ(D.SourceEdit.Text(), "120.0000");
        EXPECT_TRUE(D.Timer1.Enabled());
        EXPECT_EQ(D.Timer1.Interval(), 2000u);
    }
    EXPECT_EQ(C.TapCount(), 4u);
    EXPECT_EQ(C.Elapsed(), 1500u);
    EXPECT_EQ(D.CountLabel.Text(), "4");
}

struct TapCase {
    const char* name;
    std::vector<uint32_t> ticks;
    std::string tempo;
    std::string time;
    Delays delays;
    // Four unrounded average intervals in milliseconds, kept in 32 bits.
    uint32_t timerInterval;
};

class TapSequence : public Tempo, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapSequence, shouldShowTheAverageIntervalAsTheWindowShowsIt)
{
    const TapCase& c = GetParam();
    for (uint32_t tick : c.ticks)
        Tap(tick);
    EXPECT_EQ(D.TempoEdit.Text(), c.tempo);
    EXPECT_EQ(D.SourceEdit.Text(), c.tempo);
    EXPECT_EQ(D.TimeEdit.Text(), c.time);
    EXPECT_EQ(ShownDelays(), c.delays);
    EXPECT_EQ(D.Timer1.Interval(), c.timerInterval);
    EXPECT_TRUE(D.Timer1.Enabled());
}

// Tempo is 60000 divided by the unrounded average, so "uneven" gives 60000 / 333.5 = 179.9100 and
// not the 179.6407 of the shown 334. Its timer value is 4 * 333.5 = 1334. In "longestInterval" 4 *
// 4294967295 is 17179869180, which leaves 4294967292 modulo 2^32, while the delays are shown in
// full because they are not cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    All, TapSequence,
    ::testing::Values(
        // 166.5 rounds to even.
        TapCase{"every333", {0, 333, 666}, "180.1802", "333", {"666", "333", "166", "83"}, 1332},
        // 62.5 rounds to even.
        TapCase{"every250", {0, 250}, "240.0000", "250", {"500", "250", "125", "62"}, 1000},
        // 258.5 rounds to even, 129.25 down.
        TapCase{"every517", {0, 517}, "116.0542", "517", {"1034", "517", "258", "129"}, 2068},
        // Average 333.5: the beat rounds to even, the delays from the unrounded interval.
        TapCase{"uneven", {0, 333, 667}, "179.9100", "334", {"667", "334", "167", "83"}, 1334},
        // 296 ms before the wrap and 500 ms later.
        TapCase{"acrossTheWrap", {4294967000u, 204}, "120.0000", "500", kPlain500, 2000},
        // Four intervals beyond 2^32 keep their low 32 bits.
        TapCase{"longestInterval", {0, 4294967295u}, "0.0000", "4294967295",
                {"8589934590", "4294967295", "2147483648", "1073741824"}, 4294967292u}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Tempo, shouldMeasureAcrossTheTickWrap)
{
    // Unsigned subtraction carries the difference over the wrap: 296 ms up to 2^32 plus 204 after
    // it make 500.
    Tap(4294967000u);
    Tap(204);
    EXPECT_EQ(C.Elapsed(), 500u);
    EXPECT_EQ(C.Interval(), 500);
}

TEST_F(Tempo, shouldRenewThePitchOnEveryTapThroughTheSourceChange)
{
    // Pitch is in semitones, 12 * log2(target / source), so 240 over 120 is one octave. Tapping at
    // 250 ms moves the source to 240 as well, and the ratio of 1 brings the pitch to 0.00 without
    // a direct call to UpdatePitch.
    D.TargetEdit.WriteValue(240);
    EXPECT_EQ(D.PitchEdit.Text(), "12.00");
    TapEvery(0, 250, 2);
    EXPECT_EQ(D.SourceEdit.Text(), "240.0000");
    EXPECT_EQ(D.PitchEdit.Text(), "0.00");
}

// --- Auto-reset -----------------------------------------------------------------

class ShortSequence : public Tempo, public ::testing::WithParamInterface<int> {};

TEST_P(ShortSequence, shouldStayOpenWhenTheTimerFires)
{
    const int taps = GetParam();
    TapEvery(0, 500, taps);
    // Firing repeatedly shows that a sequence of two to four taps is not closed by a later firing
    // either; the timer just keeps running with the same interval.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(D.Timer1.Fire());
    EXPECT_EQ(C.TapCount(), static_cast<uint32_t>(taps));
    EXPECT_TRUE(D.Timer1.Enabled());
    EXPECT_EQ(D.Timer1.Interval(), 2000u);
    EXPECT_EQ(D.Label1.FontColour(), lcRed);
}

// Four is the upper edge: a fifth tap lets the timer close the sequence, as the test of five taps
// below shows.
INSTANTIATE_TEST_SUITE_P(TwoToFourTaps, ShortSequence, ::testing::Values(2, 3, 4));

TEST_F(Tempo, shouldAverageAPauseIntoAShortSequence)
{
    // Since three taps are too few to close, the pause counts as part of the sequence: 4000 ms
    // over 3 intervals is 1333.33, which gives 45 BPM and a timer interval of 5333.
    TapEvery(0, 500, 3);
    D.Timer1.Fire();
    D.Timer1.Fire();
    Tap(4000);
    EXPECT_EQ(C.TapCount(), 4u);
    EXPECT_EQ(D.TimeEdit.Text(), "1333");
    EXPECT_EQ(D.TempoEdit.Text(), "45.0000");
    EXPECT_EQ(D.Timer1.Interval(), 5333u);
}

TEST_F(Tempo, shouldCloseASequenceOfFiveTapsWhenTheTimerFires)
{
    // Closing sets TapCount to 0 and stops the timer, but the label keeps its 5 and the tempo
    // stays readable. Only the colour on screen tells that the sequence has ended.
    TapEvery(0, 333, 5);
    ASSERT_TRUE(D.Timer1.Fire());
    EXPECT_EQ(C.TapCount(), 0u);
    EXPECT_EQ(C.DelayFactor(), 1);
    EXPECT_FALSE(D.Timer1.Enabled());
    EXPECT_EQ(D.Label1.FontColour(), lcBlack);
    EXPECT_TRUE(D.Label1.Visible());
    EXPECT_EQ(D.CountLabel.Text(), "5");
    EXPECT_EQ(D.TempoEdit.Text(), "180.1802");

    // The next tap starts again at 1 instead of continuing to 6. With no second tap yet, the old
    // tempo stays and the timer stays off.
    Tap(90000);
    EXPECT_EQ(C.TapCount(), 1u);
    EXPECT_EQ(D.CountLabel.Text(), "1");
    EXPECT_EQ(D.Label1.FontColour(), lcRed);
    EXPECT_EQ(D.TempoEdit.Text(), "180.1802");
    EXPECT_FALSE(D.Timer1.Enabled());
}

// The factor belongs to the pictures shown: neither the auto-reset nor Reset
// drops it, so every later sequence computes in the mode shown.
struct ModeCase {
    const char* name;
    int clicks;     // Length Change clicks from the plain set
    TNoteSet shown;
    // Multiplies the plain delays, so 1.5 turns 1000, 500, 250, 125 into 1500, 750, 375, 187.5,
    // the last shown as 188.
    double factor;
    Delays at500;   // a 500 ms beat in that mode
    Delays at400;   // a 400 ms beat in that mode
};

class KeptMode : public Tempo, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(KeptMode, shouldSurviveTheAutoResetAndReset)
{
    const ModeCase& m = GetParam();
    for (int i = 0; i < m.clicks; ++i)
        C.LengthBtnClick();
    // Five taps are needed here; with fewer the firing below would leave the sequence open and the
    // zero count would fail.
    TapEvery(0, 500, 5);
    EXPECT_EQ(ShownDelays(), m.at500);
    ASSERT_TRUE(D.Timer1.Fire());
    EXPECT_EQ(C.TapCount(), 0u);
    EXPECT_EQ(C.DelayFactor(), m.factor);
    EXPECT_EQ(ShownDelays(), m.at500); // the auto-reset changes nothing on screen

    // Two taps suffice to recompute the delays. They use 400 ms instead of 500 so that delays left
    // over from the first sequence cannot pass for new ones.
    TapEvery(10000, 400, 2);
    EXPECT_EQ(ShownDelays(), m.at400);
    EXPECT_TRUE(D.Pictures.ShowsOnly(m.shown));

    // Reset puts the interval back to 500 ms but computes the delays with the kept factor, so the
    // 500 ms row of the same mode comes back, not the plain one.
    C.ResetBtnClick();
    EXPECT_EQ(C.DelayFactor(), m.factor);
    EXPECT_EQ(ShownDelays(), m.at500);
    TapEvery(20000, 400, 2);
    EXPECT_EQ(ShownDelays(), m.at400);
    EXPECT_TRUE(D.Pictures.ShowsOnly(m.shown));
}

// Clicks lead from plain through dotted and double dotted to triplet. Halves go to the even
// number, as in 1.75 * 250 = 437.5, shown as 438; a third of 125 is 41.67, shown as 42.
INSTANTIATE_TEST_SUITE_P(
    Modes, KeptMode,
    ::testing::Values(ModeCase{"plain", 0, nsPlain, 1, kPlain500, {"800", "400", "200", "100"}},
                      ModeCase{"dotted", 1, nsDotted, 1.5, {"1500", "750", "375", "188"}, {"1200", "600", "300", "150"}},
                      ModeCase{"doubleDotted", 2, nsDoubleDotted, 1.75, {"1750", "875", "438", "219"},
                               {"1400", "700", "350", "175"}},
                      ModeCase{"triplet", 3, nsTriplet, TTempoCalculator::kTripletFactor, {"333", "167", "83", "42"},
                               {"267", "133", "67", "33"}}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

TEST_F(Tempo, shouldMoveOnFromTheShownSetAfterAnAutoReset)
{
    // One click selects dotted. If the auto-reset dropped the mode, the second click would not
    // arrive at double dotted.
    C.LengthBtnClick();
    TapEvery(0, 500, 5);
    D.Timer1.Fire();
    C.LengthBtnClick();
    EXPECT_TRUE(D.Pictures.ShowsOnly(nsDoubleDotted));
    EXPECT_EQ(C.DelayFactor(), 1.75);
}

// --- Reset ----------------------------------------------------------------------

TEST_F(Tempo, shouldResetTo120ButKeepTheTripletPicturesAndTheTarget)
{
    for (int i = 0; i < 3; ++i)
        C.LengthBtnClick();
    // A target other than 120 makes the final pitch depend on the source that Reset writes back.
    D.TargetEdit.WriteValue(100);
    TapEvery(0, 333, 3);
    C.ResetBtnClick();
    EXPECT_EQ(C.TapCount(), 0u);
    EXPECT_EQ(C.DelayFactor(), TTempoCalculator::kTripletFactor);
    EXPECT_EQ(C.Interval(), 500);
    EXPECT_FALSE(D.Timer1.Enabled());
    EXPECT_EQ(D.TempoEdit.Text(), "120.0000");
    EXPECT_EQ(D.SourceEdit.Text(), "120.0000");
    EXPECT_EQ(D.TimeEdit.Text(), "500");
    EXPECT_EQ(ShownDelays(), (Delays{"333", "167", "83", "42"}));
    EXPECT_EQ(D.CountLabel.Text(), "");
    EXPECT_EQ(D.Label1.FontColour(), lcBlack);
    EXPECT_FALSE(D.Label1.Visible());
    EXPECT_TRUE(D.Pictures.ShowsOnly(nsTriplet));
    EXPECT_EQ(D.TargetEdit.Text(), "100.0000");
    // The source changed back to 120, so the pitch follows.
    EXPECT_EQ(D.PitchEdit.Text(), "-3.16");
}

// --- Length Change ----------------------------------------------------------------

struct LengthCase {
    TNoteSet shown;
    double factor;
    Delays delays;
};

TEST_F(Tempo, shouldCycleThroughTheFourModesAt500)
{
    // Starts after the plain set, which the fixture already shows, and ends on it, so the step
    // from triplet back to plain is covered too.
    const LengthCase cycle[] = {
        {nsDotted, 1.5, {"1500", "750", "375", "188"}},
        {nsDoubleDotted, 1.75, {"1750", "875", "438", "219"}},
        {nsTriplet, TTempoCalculator::kTripletFactor, {"333", "167", "83", "42"}},
        {nsPlain, 1, kPlain500},
    };
    for (const LengthCase& step : cycle) {
        C.LengthBtnClick();
        SCOPED_TRACE(step.factor);
        EXPECT_TRUE(D.Pictures.ShowsOnly(step.shown));
        EXPECT_EQ(C.DelayFactor(), step.factor);
        EXPECT_EQ(ShownDelays(), step.delays);
        EXPECT_EQ(D.TimeEdit.Text(), "500");
        EXPECT_EQ(D.TempoEdit.Text(), "120.0000");
    }
}

TEST_F(Tempo, shouldUseOneThirdForTheTriplets)
{
    // Compares the bits of the double nearest to 1/3, because a shortened decimal such as
    // 0.333333333333333 would round to the same delays and go unnoticed.
    EXPECT_EQ(std::bit_cast<uint64_t>(TTempoCalculator::kTripletFactor), 0x3FD5555555555555u);
}

TEST_F(Tempo, shouldUseTheLastMeasuredIntervalAndLeaveTheTapStateAlone)
{
    // The delays come from the tapped 333 ms, not from the default 500: 333 * 2 * 1.5 = 999, and
    // 499.5 rounds to the even 500. The open sequence keeps its count and its running timer.
    TapEvery(0, 333, 3);
    C.LengthBtnClick();
    EXPECT_EQ(ShownDelays(), (Delays{"999", "500", "250", "125"}));
    EXPECT_EQ(C.TapCount(), 3u);
    EXPECT_EQ(D.TimeEdit.Text(), "333");
    EXPECT_TRUE(D.Timer1.Enabled());
}

TEST(TempoLengthChange, shouldShowThePlainSetWhenNoSetIsShown)
{
    // With no visible set to move on from, the click selects plain rather than dotted, and it also
    // fills the delay fields.
    THeadlessTempo t;
    t.Calculator.LengthBtnClick();
    EXPECT_TRUE(t.Displays.Pictures.ShowsOnly(nsPlain));
    EXPECT_EQ(t.Calculator.DelayFactor(), 1);
    EXPECT_EQ(t.Displays.DelayEdit1.Text(), "1000");
}

// --- Stored delay factor -----------------------------------------------------------

struct FactorCase {
    const char* name;
    double factor;
    TNoteSet shown;
    Delays delays;
};

class StoredFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(StoredFactor, shouldComputeWithTheStoredValueAndShowItsSet)
{
    const FactorCase& c = GetParam();
    THeadlessTempo t;
    t.Calculator.ApplyDelayFactor(c.factor);
    EXPECT_EQ(t.Calculator.DelayFactor(), c.factor);
    EXPECT_TRUE(t.Displays.Pictures.ShowsOnly(c.shown));
    EXPECT_EQ(t.Displays.DelayEdit1.Text(), c.delays[0]);
    EXPECT_EQ(t.Displays.DelayEdit2.Text(), c.delays[1]);
    EXPECT_EQ(t.Displays.DelayEdit3.Text(), c.delays[2]);
    EXPECT_EQ(t.Displays.DelayEdit4.Text(), c.delays[3]);
}

// Only 1, 1.5 and 1.75 pick their own sets; other values fall to the triplet pictures. The
// 15-digit third therefore needs no exact match, and a factor of 2 shows triplets while its delays
// are still computed with 2.
INSTANTIATE_TEST_SUITE_P(
    All, StoredFactor,
    ::testing::Values(FactorCase{"plain", 1, nsPlain, kPlain500},
                      FactorCase{"dotted", 1.5, nsDotted, {"1500", "750", "375", "188"}},
                      FactorCase{"doubleDotted", 1.75, nsDoubleDotted, {"1750", "875", "438", "219"}},
                      FactorCase{"storedThird", 0.333333333333333, nsTriplet, {"333", "167", "83", "42"}},
                      FactorCase{"anyOther", 2, nsTriplet, {"2000", "1000", "500", "250"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StoredFactorPictures, shouldOnlyMakeTheChosenSetVisible)
{
    THeadlessTempo t;
    // The plain set has to be visible first: ApplyDelayFactor adds the dotted set without hiding
    // it, unlike a Length Change click, which leaves one set showing.
    t.Calculator.ShowNoteSet(nsPlain);
    t.Calculator.ApplyDelayFactor(1.5);
    EXPECT_TRUE(t.Displays.Pictures.Visible(nsPlain, nlSixteenth));
    EXPECT_TRUE(t.Displays.Pictures.Visible(nsDotted, nlSixteenth));
}

TEST(StoredFactorFailure, shouldRejectAFactorWhoseDelaysLeaveTheIntegerRange)
{
    THeadlessTempo t;
    // The delays at 1e300 fit no integer type, so the conversion throws before a field or picture
    // has changed; the first delay still reads 1000.
    EXPECT_THROW(t.Calculator.ApplyDelayFactor(1e300), EInvalidOp);
    EXPECT_EQ(t.Displays.DelayEdit1.Text(), "1000");
    EXPECT_FALSE(t.Displays.Pictures.Visible(nsTriplet, nlHalf));
}

// --- Pitch ----------------------------------------------------------------------

struct PitchCase {
    double source;
    double target;
    std::string pitch;
};

class Pitch : public Tempo, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(Pitch, shouldFollowEveryChangeOfSourceOrTarget)
{
    // Neither write is followed by a call to UpdatePitch: the change of a field has to trigger it.
    // For 110 over 100 the result is 12 * log2(1.1) = 1.65.
    D.TargetEdit.WriteValue(GetParam().target);
    D.SourceEdit.WriteValue(GetParam().source);
    EXPECT_EQ(D.PitchEdit.Text(), GetParam().pitch);
}

INSTANTIATE_TEST_SUITE_P(All, Pitch,
                         ::testing::Values(PitchCase{120, 240, "12.00"}, PitchCase{120, 60, "-12.00"},
                                           PitchCase{100, 110, "1.65"}, PitchCase{120, 120, "0.00"},
                                           PitchCase{77.7, 77.7, "0.00"}));

TEST_F(Tempo, shouldFailOnAnEmptyTargetOrSourceAndKeepThePitch)
{
    D.TargetEdit.WriteValue(240);
    // One field is emptied at a time and refilled at the end of the pass, so the second pass tests
    // the source alone. ADD_FAILURE, unlike FAIL, does not return, so that refill still happens.
    for (THeadlessNumericDisplay* emptied : {&D.TargetEdit, &D.SourceEdit}) {
        const std::string before = emptied->Text();
        emptied->Type("");
        try {
            C.UpdatePitch();
            ADD_FAILURE() << "no error";
        } catch (const EZeroDivide& e) {
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        }
        EXPECT_EQ(D.PitchEdit.Text(), "12.00");
        emptied->Type(before);
    }
}

// --- Enter in a BPM field -----------------------------------------------------------

struct EnterCase {
    const char* name;
    bool inSource;
    std::string typed;
    std::string shown;
    std::string pitch;
};

class Enter : public Tempo, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(Enter, shouldTidyTheFieldAndRecomputeThePitch)
{
    const EnterCase& c = GetParam();
    THeadlessNumericDisplay& field = c.inSource ? D.SourceEdit : D.TargetEdit;
    field.Type(c.typed);
    // Typing alone does not recompute; the Enter key does, and it also rewrites the text with four
    // decimals.
    C.SourceEditKeyDown(field, TTempoCalculator::kEnterKey);
    EXPECT_EQ(field.Text(), c.shown);
    EXPECT_EQ(D.PitchEdit.Text(), c.pitch);
}

// A field that reads 1 against 120 in the other gives 12 * log2(120) = 82.88, with the sign
// depending on which of the two it is.
INSTANTIATE_TEST_SUITE_P(
    All, Enter,
    ::testing::Values(
        // Reads 1 (the lower bound), so the raw text is kept; the pitch uses 1.
        EnterCase{"belowMin", true, "0.5", "0.5000", "82.88"},
        EnterCase{"empty", true, "", "1.0000", "82.88"},
        EnterCase{"targetBelowMin", false, "0.5", "0.5000", "-82.88"},
        EnterCase{"shortText", true, "121.5", "121.5000", "-0.22"},
        EnterCase{"blanksAroundIt", true, " 240 ", "240.0000", "-12.00"},
        EnterCase{"alreadyTidy", true, "120.0000", "120.0000", "0.00"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Tempo, shouldIgnoreKeysOtherThanEnter)
{
    // Both texts are ones Enter would rewrite, so an unwanted reaction to another key would show
    // in the field or in the pitch.
    D.SourceEdit.Type("0.5");
    D.TargetEdit.Type("");
    C.SourceEditKeyDown(D.SourceEdit, 65);
    C.SourceEditKeyDown(D.TargetEdit, 9);
    EXPECT_EQ(D.SourceEdit.Text(), "0.5");
    EXPECT_EQ(D.TargetEdit.Text(), "");
    EXPECT_EQ(D.PitchEdit.Text(), "0.00");
}

struct BadEnterCase {
    const char* name;
    std::string typed;
    std::string message;
};

class BadEnter : public Tempo, public ::testing::WithParamInterface<BadEnterCase> {};

TEST_P(BadEnter, shouldFailWithTheConversionErrorAndKeepTheText)
{
    const BadEnterCase& c = GetParam();
    D.SourceEdit.Type(c.typed);
    try {
        C.SourceEditKeyDown(D.SourceEdit, TTempoCalculator::kEnterKey);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The error comes before the field is rewritten and before the pitch is computed, so the
    // user's text stays there to be corrected.
    EXPECT_EQ(D.SourceEdit.Text(), c.typed);
    EXPECT_EQ(D.PitchEdit.Text(), "0.00");
}

INSTANTIATE_TEST_SUITE_P(
    All, BadEnter,
    ::testing::Values(BadEnterCase{"lonePlus", "+", "'+' is not a valid floating point value"},
                      // Cleaning reads 123, but the raw text is parsed as it stands.
                      BadEnterCase{"letters", "12a3", "'12a3' is not a valid floating point value"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Two taps in one tick -------------------------------------------------------------

TEST_F(Tempo, shouldFailOnTwoTapsInOneTickAndKeepTheSequenceOpen)
{
    // A closed 333 ms sequence leaves 180.1802 and 1332 behind, values that differ from the
    // defaults and so show what the failing tap did not reach.
    TapEvery(0, 333, 5);
    D.Timer1.Fire();
    ASSERT_EQ(C.TapCount(), 0u);

    Tap(9000);
    try {
        Tap(9000);
        FAIL() << "no error";
    } catch (const EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    // The count, the zero interval, the beat time and the delays are written before the tempo
    // division throws. Tempo, source and timer come after it and keep the values of the earlier
    // sequence.
    EXPECT_EQ(C.TapCount(), 2u);
    EXPECT_EQ(C.Interval(), 0);
    EXPECT_EQ(D.TimeEdit.Text(), "0");
    EXPECT_EQ(ShownDelays(), (Delays{"0", "0", "0", "0"}));
    EXPECT_EQ(D.TempoEdit.Text(), "180.1802");
    EXPECT_EQ(D.SourceEdit.Text(), "180.1802");
    EXPECT_FALSE(D.Timer1.Enabled());
    EXPECT_EQ(D.Timer1.Interval(), 1332u);
    EXPECT_EQ(D.CountLabel.Text(), "2");

    // The sequence still starts at 9000 and the failed tap still counts: 400 ms over 2 intervals
    // is 200, hence 300 BPM and a timer interval of 800.
    Tap(9400);
    EXPECT_EQ(C.TapCount(), 3u);
    EXPECT_EQ(D.TempoEdit.Text(), "300.0000");
    EXPECT_EQ(D.TimeEdit.Text(), "200");
    EXPECT_TRUE(D.Timer1.Enabled());
    EXPECT_EQ(D.Timer1.Interval(), 800u);
}

} // namespace
} // namespace pulsino
