#pragma once
// Collects what the default error handler and the plain message dialog would show,
// for as long as the collector lives.

#include <string>
#include <vector>

#include "Application.h"

namespace pulsino::test {

class MessageCollector {
public:
    MessageCollector()
    {
        FOldErrors = TApplication::SetErrorReporter([this](const std::string& t) { Errors.push_back(t); });
        FOldMessages = TApplication::SetMessageReporter([this](const std::string& t) { Messages.push_back(t); });
    }
    ~MessageCollector()
    {
        TApplication::SetErrorReporter(FOldErrors);
        TApplication::SetMessageReporter(FOldMessages);
    }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    std::vector<std::string> Errors;   // texts of error boxes, "." rule applied
    std::vector<std::string> Messages; // texts of plain message dialogs

private:
    TApplication::Reporter FOldErrors;
    TApplication::Reporter FOldMessages;
};

// Errors that a test sends to the application's last-resort catch on purpose
// (the catch itself under test); every other test must send none there.
inline unsigned& AllowedUnguardedErrors()
{
    static unsigned allowed = 0;
    return allowed;
}

} // namespace pulsino::test
