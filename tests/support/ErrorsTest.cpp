/*
 * Pins the exact wording of the pulsino exceptions through a table of messages, and checks with
 * two throws that they can be caught by their base classes.
 */
#include <gtest/gtest.h>

#include "Errors.h"

namespace pulsino {
namespace {

struct MessageCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // A std::string copies the text while the temporary exception behind what() still exists; a
    // bare pointer would dangle once the table is built.
    std::string message;
    std::string expected;
};

class ErrorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessages, shouldCarryTheExactUserText)
{
    EXPECT_EQ(GetParam().message, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, ErrorMessages,
    ::testing::Values(
        MessageCase{"float", EConvertError::InvalidFloat(" +").what(), "' +' is not a valid floating point value"},
        MessageCase{"integer", EConvertError::InvalidInteger("12 ").what(), "'12 ' is not a valid integer value"},
        MessageCase{"boolean", EConvertError::InvalidBoolean("yes").what(), "'yes' is not a valid boolean value"},
        MessageCase{"overflow", EOverflow().what(), "Floating point overflow"},
        MessageCase{"zerodivide", EZeroDivide().what(), "Floating point division by zero"},
        MessageCase{"invalidop", EInvalidOp().what(), "Invalid floating point operation"},
        MessageCase{"fopen", EFOpenError("/x/pulsino.ini").what(), "ファイル /x/pulsino.ini は開けません"},
        MessageCase{"fcreate", EFCreateError("/x/pulsino.ini").what(), "ファイル /x/pulsino.ini を作成できません"},
        MessageCase{"write", EWriteError().what(), "ストリームへの書き込みエラー"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ErrorHierarchy, shouldBeCaughtAsExceptionAndStdException)
{
    EXPECT_THROW(throw EZeroDivide(), Exception);
    EXPECT_THROW(throw EFCreateError("p"), std::exception);
}

} // namespace
} // namespace pulsino
