#include <gtest/gtest.h>

#include "Application.h"

// One application object for the whole test process; each test makes its own windows.
// Errors and plain messages are collected by the tests (QtTestSupport.h), never shown.
int main(int argc, char* argv[])
{
    pulsino::TApplication app(argc, argv);
    pulsino::TApplication::SetErrorReporter([](const std::string& text) {
        ADD_FAILURE() << "unexpected error box: " << text;
    });
    pulsino::TApplication::SetMessageReporter([](const std::string& text) {
        ADD_FAILURE() << "unexpected message box: " << text;
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
