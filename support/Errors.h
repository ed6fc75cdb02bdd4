#pragma once
// The error classes of Pulsino. Each carries its user-facing message as UTF-8;
// what() returns it unchanged (the "." that the error box adds is not part of it).

#include <exception>
#include <string>

namespace pulsino {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// Text that is not a number, integer or truth value.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError InvalidFloat(std::string_view text);    // "'%s' is not a valid floating point value"
    static EConvertError InvalidInteger(std::string_view text);  // "'%s' is not a valid integer value"
    static EConvertError InvalidBoolean(std::string_view text);  // "'%s' is not a valid boolean value"
};

// "Floating point overflow"
class EOverflow : public Exception {
public:
    EOverflow();
};

// "Floating point division by zero"
class EZeroDivide : public Exception {
public:
    EZeroDivide();
};

// "Invalid floating point operation"
class EInvalidOp : public Exception {
public:
    EInvalidOp();
};

// "ファイル %s は開けません": an existing file that cannot be read.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string_view path);
};

// "ファイル %s を作成できません": a file that cannot be created or replaced.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(std::string_view path);
};

// "ストリームへの書き込みエラー": a write that stopped short.
class EWriteError : public Exception {
public:
    EWriteError();
};

} // namespace pulsino
