/*
 * Checks where an exception from a timer's handler ends up: in the collected messages after a
 * timed expiry, with its caller after Fire().
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Errors.h"
#include "QtTestSupport.h"
#include "TTimer.h"

namespace pulsino {
namespace {

TEST(Timer, shouldShowAnErrorOfItsHandlerAndKeepRunning)
{
    test::MessageCollector messages;
    TTimer timer;
    int expiries = 0;
    timer.OnTimer = [&] {
        ++expiries;
        throw EZeroDivide();
    };
    timer.SetInterval(1);
    timer.SetEnabled(true);
    // A second expiry proves that the first exception did not stop the timer; five seconds is only
    // the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return expiries >= 2; }, 5000));
    timer.SetEnabled(false);
    ASSERT_GE(messages.Errors.size(), 2u);
    EXPECT_EQ(messages.Errors.front(), "Floating point division by zero.");
}

TEST(Timer, shouldLetFireByHandThrowToItsCaller)
{
    TTimer timer;
    timer.OnTimer = [] { throw EZeroDivide(); };
    EXPECT_THROW(timer.Fire(), EZeroDivide);
}

} // namespace
} // namespace pulsino
