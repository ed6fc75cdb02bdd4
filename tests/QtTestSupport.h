#pragma once
// Collects what the default error handler, the plain message dialog and the
// question box would show (answering each question alike),
// for as long as the collector lives.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Application.h"

namespace pulsino::test {

// Runs the events of the test's thread until `done` holds; false after `ms`
// milliseconds without. For state that other threads (a server, a peer) bring.
inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A settings file of the test's own, "pulsino.ini" in a temporary folder.
class TSettingsFile {
public:
    bool Valid() const { return FFolder.isValid(); }
    std::filesystem::path Path() const { return std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini"; }
    std::string Read() const
    {
        std::ifstream in(Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Write(const std::string& bytes) const { std::ofstream(Path(), std::ios::binary) << bytes; }

private:
    QTemporaryDir FFolder;
};

class MessageCollector {
public:
    MessageCollector()
    {
        FOldErrors = TApplication::SetErrorReporter([this](const std::string& t) { Errors.push_back(t); });
        FOldMessages = TApplication::SetMessageReporter([this](const std::string& t) { Messages.push_back(t); });
        FOldAsker = TApplication::SetAsker([this](const std::string& t) {
            Questions.push_back(t);
            return Answer;
        });
    }
    ~MessageCollector()
    {
        TApplication::SetErrorReporter(FOldErrors);
        TApplication::SetMessageReporter(FOldMessages);
        TApplication::SetAsker(FOldAsker);
    }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    std::vector<std::string> Errors;   // texts of error boxes, "." rule applied
    std::vector<std::string> Messages; // texts of plain message dialogs
    std::vector<std::string> Questions; // texts of question boxes
    bool Answer = false;                // how every question is answered

private:
    TApplication::Reporter FOldErrors;
    TApplication::Reporter FOldMessages;
    TApplication::Asker FOldAsker;
};

// Errors that a test sends to the application's last-resort catch on purpose
// (the catch itself under test); every other test must send none there.
inline unsigned& AllowedUnguardedErrors()
{
    static unsigned allowed = 0;
    return allowed;
}

} // namespace pulsino::test
