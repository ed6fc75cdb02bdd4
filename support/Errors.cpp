/*
 * Builds the message texts of the error classes, which their base keeps as one finished string.
 * Conversion errors come from named factories that quote the rejected text, while the others make
 * their message in the constructor.
 */
#include "Errors.h"

namespace pulsino {

namespace {
// Puts `text` in single quotes without escaping it, then adds `rest`; the 2 reserved bytes are the
// quotes.
std::string Quoted(std::string_view text, std::string_view rest)
{
    std::string m;
    m.reserve(text.size() + rest.size() + 2);
    m += '\'';
    m += text;
    m += '\'';
    m += rest;
    return m;
}
} // namespace

EConvertError EConvertError::InvalidFloat(std::string_view text)
{
    return EConvertError(Quoted(text, " is not a valid floating point value"));
}

EConvertError EConvertError::InvalidInteger(std::string_view text)
{
    return EConvertError(Quoted(text, " is not a valid integer value"));
}

EConvertError EConvertError::InvalidBoolean(std::string_view text)
{
    return EConvertError(Quoted(text, " is not a valid boolean value"));
}

EOverflow::EOverflow() : Exception("Floating point overflow") {}
EZeroDivide::EZeroDivide() : Exception("Floating point division by zero") {}
EInvalidOp::EInvalidOp() : Exception("Invalid floating point operation") {}

// The path is copied into a string first because std::string's + may not accept a string_view.
EFOpenError::EFOpenError(std::string_view path)
    : Exception("ファイル " + std::string(path) + " は開けません") {}

EFCreateError::EFCreateError(std::string_view path)
    : Exception("ファイル " + std::string(path) + " を作成できません") {}

EWriteError::EWriteError() : Exception("ストリームへの書き込みエラー") {}

} // namespace pulsino
