/*
 * Drives a TSpinButtons control with synthesized mouse events, direct SetPressed and SetHot calls
 * and hand-fired timer ticks, and compares what its OnSpin handler receives. A press reports its
 * half at once and starts the delay timer; a delay tick starts the repeat timer, whose ticks
 * report the held half again until a release stops both. Halves are numbered 1 for the upper and 2
 * for the lower, with 0 for none. The fixture gathers the reports in a vector, so a surplus report
 * fails a test just as a missing one does. Derived fixtures install a handler that throws, or
 * clear it and compare rendered images.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Errors.h"
#include "QtTestSupport.h"
#include "EditorTestSupport.h"
#include "TSpinButtons.h"
#include "ThemesSupport.h"

namespace pulsino {
namespace {

// A pair of 17 x 34 buttons that records every report.
class SpinButtons : public ::testing::Test {
protected:
    SpinButtons()
    {
        FButtons.resize(17, 34);
        FButtons.OnSpin = [this](TSpinButtons* sender, uint8_t button) {
            EXPECT_EQ(sender, &FButtons);
            Reports.push_back(button);
        };
    }

    // With a height of 34 the split lies at y 17, so y 5 falls in the upper half and y 25 in the
    // lower one.
    static constexpr QPoint Upper{8, 5};
    static constexpr QPoint Lower{8, 25};

    // A hover or drag move, delivered directly: the control is not shown.
    void Move(QPoint pos, Qt::MouseButtons held = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, pos, FButtons.mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(&FButtons, &move);
    }

    // Both timers need the check, because the delay stays enabled while the repeat runs.
    bool TimersOff() { return !FButtons.DelayTimer().Enabled() && !FButtons.RepeatTimer().Enabled(); }

    TSpinButtons FButtons;
    std::vector<uint8_t> Reports;
};

TEST_F(SpinButtons, shouldStartIdleWithTheTimerPeriodsSet)
{
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_EQ(FButtons.Hot(), 0);
    EXPECT_TRUE(TimersOff());
    EXPECT_EQ(FButtons.DelayTimer().Interval(), 400u);
    EXPECT_EQ(FButtons.RepeatTimer().Interval(), 20u);
}

TEST_F(SpinButtons, shouldReportAShortClickExactlyOnce)
{
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    EXPECT_EQ(FButtons.Pressed(), 1);
    EXPECT_TRUE(FButtons.DelayTimer().Enabled());
    EXPECT_FALSE(FButtons.RepeatTimer().Enabled());
    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Upper);
    // The one report comes from the press; the release adds none. The braces build a vector
    // holding the single value 1, not a vector of one zero.
    EXPECT_EQ(Reports, std::vector<uint8_t>{1});
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_TRUE(TimersOff());
}

TEST_F(SpinButtons, shouldReportAnyMouseButtonOnTheLowerHalf)
{
    QTest::mouseClick(&FButtons, Qt::RightButton, {}, Lower);
    EXPECT_EQ(Reports, std::vector<uint8_t>{2});
    EXPECT_TRUE(TimersOff());
}

TEST_F(SpinButtons, shouldRepeatAfterTheDelayUntilRelease)
{
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Lower);
    EXPECT_EQ(Reports.size(), 1u);

    // The delay's tick only starts the repeat, and the delay keeps running.
    FButtons.DelayTimer().Fire();
    EXPECT_EQ(Reports.size(), 1u);
    EXPECT_TRUE(FButtons.RepeatTimer().Enabled());
    EXPECT_TRUE(FButtons.DelayTimer().Enabled());

    FButtons.RepeatTimer().Fire();
    FButtons.RepeatTimer().Fire();
    FButtons.DelayTimer().Fire(); // a later delay tick changes nothing
    FButtons.RepeatTimer().Fire();
    // One report from the press and three from the repeat ticks; neither delay tick adds any.
    EXPECT_EQ(Reports, (std::vector<uint8_t>{2, 2, 2, 2}));

    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Lower);
    EXPECT_TRUE(TimersOff());
    EXPECT_EQ(FButtons.Pressed(), 0);
}

TEST_F(SpinButtons, shouldRepeatOnTheRealTimersWhileHeld)
{
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    // With 400 ms of delay and 20 ms between repeats, the fourth report is due about 460 ms after
    // the press. The 5000 ms are only an upper limit for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reports.size() >= 4; }, 5000));
    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Upper);
    // Counted after the release, as the number of ticks varies from run to run. The parentheses
    // below then build that many elements of value 1.
    const auto reported = Reports.size();
    EXPECT_TRUE(TimersOff());
    EXPECT_EQ(Reports, std::vector<uint8_t>(reported, 1));
}

struct SplitCase {
    int y;
    uint8_t half;
};

class SpinButtonsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SpinButtonsSplit, shouldSplitAtHalfTheHeightRoundedDown)
{
    // Half of 17 rounds down to 8, so y 7 is the last row of the upper half and y 8 the first of
    // the lower.
    TSpinButtons buttons;
    buttons.resize(17, 17);
    EXPECT_EQ(buttons.HalfAt(GetParam().y), GetParam().half);
}

INSTANTIATE_TEST_SUITE_P(Height17, SpinButtonsSplit,
                         ::testing::Values(SplitCase{0, 1}, SplitCase{7, 1}, SplitCase{8, 2}, SplitCase{16, 2}));

TEST_F(SpinButtons, shouldKeepTheHeldHalfWhenThePointerMovesToTheOther)
{
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    Move(Lower, Qt::LeftButton);
    EXPECT_EQ(FButtons.Pressed(), 1);
    EXPECT_EQ(FButtons.Hot(), 2);
    // The pressed look (3) stays with the held upper half, while the lower half under the pointer
    // gets only the hot look (2).
    EXPECT_EQ(FButtons.ThemeState(1), 3);
    EXPECT_EQ(FButtons.ThemeState(2), 2);
    FButtons.DelayTimer().Fire();
    FButtons.RepeatTimer().Fire();
    EXPECT_EQ(Reports, (std::vector<uint8_t>{1, 1}));
    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Lower);
}

TEST_F(SpinButtons, shouldReportOnceForAPressAndAnImmediateRelease)
{
    FButtons.SetPressed(2);
    FButtons.SetPressed(0);
    EXPECT_EQ(Reports, std::vector<uint8_t>{2});
    EXPECT_TRUE(TimersOff());
}

TEST_F(SpinButtons, shouldCarryTheNewHalfAfterAPressOfTheOther)
{
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    // There is no release in between: the change from 1 to 2 counts as a new press that reports at
    // once, and the later repeat tick carries 2 as well.
    FButtons.SetPressed(2);
    FButtons.DelayTimer().Fire();
    FButtons.RepeatTimer().Fire();
    EXPECT_EQ(Reports, (std::vector<uint8_t>{1, 2, 2}));
    FButtons.SetPressed(0);
}

TEST_F(SpinButtons, shouldReportWithoutAHandler)
{
    FButtons.OnSpin = nullptr;
    FButtons.SetPressed(1);
    FButtons.DelayTimer().Fire();
    FButtons.RepeatTimer().Fire();
    FButtons.SetPressed(0);
    EXPECT_TRUE(TimersOff());
}

TEST_F(SpinButtons, shouldTrackTheHotHalfAndClearItOnLeave)
{
    Move(Lower);
    EXPECT_EQ(FButtons.Hot(), 2);
    Move(Upper);
    EXPECT_EQ(FButtons.Hot(), 1);
    // 3 marks both halves as hot, so each of them takes theme state 2.
    FButtons.SetHot(3);
    EXPECT_EQ(FButtons.ThemeState(1), 2);
    EXPECT_EQ(FButtons.ThemeState(2), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&FButtons, &leave);
    EXPECT_EQ(FButtons.Hot(), 0);
    EXPECT_EQ(FButtons.ThemeState(1), 1);
}

// A handler that fails ends the press before its error passes on.
class FailingSpinButtons : public SpinButtons {
protected:
    // The base constructor has already set its own handler, which this one replaces. The report is
    // recorded before the throw, so a failed press still counts in Reports.
    FailingSpinButtons()
    {
        FButtons.OnSpin = [this](TSpinButtons*, uint8_t button) {
            Reports.push_back(button);
            if (Fail)
                throw EConvertError::InvalidFloat("+");
        };
    }
    // Cleared to let a press begin normally, then set again to make a later repeat tick fail.
    bool Fail = true;
};

TEST_F(FailingSpinButtons, shouldEndTheMousePressAndReportTheError)
{
    test::MessageCollector collector;
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    // The shown message ends in a full stop, which the what() text of the exception does not have.
    EXPECT_EQ(collector.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_TRUE(TimersOff());
    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Upper);
    EXPECT_EQ(Reports.size(), 1u);
}

TEST_F(FailingSpinButtons, shouldEndTheRepeatWhenATickFails)
{
    // The tick shows the error itself: it must not unwind through the timer.
    test::MessageCollector collector;
    Fail = false;
    FButtons.SetPressed(1);
    FButtons.DelayTimer().Fire();
    Fail = true;
    EXPECT_NO_THROW(FButtons.RepeatTimer().Fire());
    EXPECT_EQ(collector.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_TRUE(TimersOff());
}

TEST_F(FailingSpinButtons, shouldShowTheErrorOfARealTickAndStopRepeating)
{
    test::MessageCollector collector;
    Fail = false;
    QTest::mousePress(&FButtons, Qt::LeftButton, {}, Upper);
    // A second report proves that the repeat is already running, so the failure set up next hits a
    // real timer tick and not the press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reports.size() >= 2; }, 5000));
    Fail = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !collector.Errors.empty(); }, 5000));
    EXPECT_EQ(collector.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_TRUE(TimersOff());
    QTest::mouseRelease(&FButtons, Qt::LeftButton, {}, Upper);
}

TEST_F(FailingSpinButtons, shouldPassTheErrorOfSetPressedToItsCaller)
{
    // A direct call has a caller who can catch, so here the exception comes through instead of
    // being shown. The press is ended all the same.
    EXPECT_THROW(FButtons.SetPressed(2), EConvertError);
    EXPECT_EQ(FButtons.Pressed(), 0);
    EXPECT_TRUE(TimersOff());
}

class SpinButtonsLook : public SpinButtons {
protected:
    // Renders the control in a given state. The handler is cleared first, since only the picture
    // matters, and the press is ended after the grab because the image has to show the half still
    // held. The hot value stays set until the next call overwrites it.
    QImage Look(uint8_t pressed, uint8_t hot)
    {
        FButtons.OnSpin = nullptr;
        FButtons.SetPressed(pressed);
        FButtons.SetHot(hot);
        QImage image = FButtons.grab().toImage();
        FButtons.SetPressed(0);
        return image;
    }
};

TEST_F(SpinButtonsLook, shouldDrawThemedHalvesWithPressedAndHotStates)
{
    // The style has to be switched before theming is queried and before any image is taken, and
    // all images compared must come from the same style.
    test::StyleScope fusion("Fusion");
    ASSERT_TRUE(ThemingActive());
    const QImage normal = Look(0, 0);
    EXPECT_NE(Look(1, 0), normal);
    EXPECT_NE(Look(2, 0), normal);
    EXPECT_NE(Look(1, 0), Look(2, 0));
    EXPECT_NE(Look(0, 3), normal);
}

TEST_F(SpinButtonsLook, shouldDrawClassicHalvesPushedWithoutAHotLook)
{
    test::StyleScope windows("Windows");
    ASSERT_FALSE(ThemingActive());
    const QImage normal = Look(0, 0);
    EXPECT_EQ(Look(0, 3), normal);
    EXPECT_NE(Look(1, 0), normal);
    EXPECT_NE(Look(2, 0), normal);
    EXPECT_NE(Look(1, 0), Look(2, 0));
}

} // namespace
} // namespace pulsino
