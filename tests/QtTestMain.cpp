#include <gtest/gtest.h>

#include "Application.h"
#include "QtTestSupport.h"

namespace {

// Fails every test during which an error of ours reached the application's
// last-resort catch: such an error has unwound through Qt's own frames instead
// of being shown where Qt called our code.
class UnguardedErrorCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        pulsino::test::AllowedUnguardedErrors() = 0;
        FBefore = pulsino::TApplication::UnguardedErrors();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        EXPECT_EQ(pulsino::TApplication::UnguardedErrors() - FBefore, pulsino::test::AllowedUnguardedErrors())
            << "an error unwound through Qt to TApplication::notify";
    }

private:
    unsigned FBefore = 0;
};

} // namespace

// One application object for the whole test process; each test makes its own windows.
// Errors, plain messages and questions are collected by the tests (QtTestSupport.h), never shown.
int main(int argc, char* argv[])
{
    pulsino::TApplication app(argc, argv);
    pulsino::TApplication::SetErrorReporter([](const std::string& text) {
        ADD_FAILURE() << "unexpected error box: " << text;
    });
    pulsino::TApplication::SetMessageReporter([](const std::string& text) {
        ADD_FAILURE() << "unexpected message box: " << text;
    });
    pulsino::TApplication::SetAsker([](const std::string& text) {
        ADD_FAILURE() << "unexpected question box: " << text;
        return false;
    });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new UnguardedErrorCheck);
    return RUN_ALL_TESTS();
}
