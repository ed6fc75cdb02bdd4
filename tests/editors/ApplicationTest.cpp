/*
 * Checks how error messages are worded for display and what becomes of an exception that leaves a
 * Qt event handler. The table cases call ErrorBoxText directly. The handler case sends a throwing
 * object two events, then compares the collected messages and the growth of the unguarded error
 * counter.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "Application.h"
#include "Errors.h"
#include "QtTestSupport.h"

namespace pulsino {
namespace {

struct BoxTextCase {
    std::string message;
    std::string shown;
};

class ErrorBoxText : public ::testing::TestWithParam<BoxTextCase> {};

// Only the last character decides: '-' (0x2D) sorts before '.' (0x2E) and gets no stop, '.' itself
// is not doubled, and letters or kana sort after it. An empty message stays empty.
TEST_P(ErrorBoxText, shouldAddAFullStopOnlyAfterCharactersSortingAfterIt)
{
    EXPECT_EQ(TApplication::ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    All, ErrorBoxText,
    ::testing::Values(BoxTextCase{"Floating point overflow", "Floating point overflow."},
                      BoxTextCase{"'+' is not a valid floating point value", "'+' is not a valid floating point value."},
                      BoxTextCase{"ends with a stop.", "ends with a stop."},
                      BoxTextCase{"ends with a dash -", "ends with a dash -"},
                      BoxTextCase{"ファイル a を作成できません", "ファイル a を作成できません."},
                      BoxTextCase{"", ""}));

class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw EZeroDivide();
        return QObject::event(e);
    }
};

// The last-resort catch: what no handler of ours guarded is still shown, and
// counted, so that the tests can tell that our own handlers never get there.
TEST(DefaultErrorHandler, shouldShowAnErrorThrownByAnEventAndGoOn)
{
    test::AllowedUnguardedErrors() = 2;
    // The counter is compared as a difference, so errors counted earlier in the same process do
    // not matter.
    const unsigned before = TApplication::UnguardedErrors();
    test::MessageCollector collector;
    Thrower thrower;
    QEvent first(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &first);
    // A second event shows that delivery still works after the first exception.
    QEvent second(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &second);
    EXPECT_EQ(collector.Errors,
              (std::vector<std::string>{"Floating point division by zero.", "Floating point division by zero."}));
    EXPECT_EQ(TApplication::UnguardedErrors() - before, 2u);
}

} // namespace
} // namespace pulsino
