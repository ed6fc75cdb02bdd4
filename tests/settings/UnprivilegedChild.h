#pragma once
// Runs part of a test in a forked child that file permissions bind: as "nobody"
// when the tests run as root (root passes every permission check), as the
// present user otherwise.

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Errors.h"

namespace test {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct TChildOutcome {
    std::string Skip;    // why the case could not run, else empty
    std::string Output;  // what the child reported
    int Status = 0;      // as waitpid gives it
};

// What an action ended with: "done" or the error class and its message.
inline std::string Outcome(const std::function<void()>& action)
{
    try {
        action();
        return "done";
    } catch (const pulsino::EFOpenError& error) {
        return "EFOpenError: " + error.Message();
    } catch (const pulsino::EFCreateError& error) {
        return "EFCreateError: " + error.Message();
    } catch (const pulsino::EWriteError& error) {
        return "EWriteError: " + error.Message();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

// Runs `body` in a child that holds no privileges; `limits` runs in the child
// just before it. The child's report comes back through a pipe.
inline TChildOutcome RunUnprivileged(const std::function<std::string()>& body, const std::function<void()>& limits = {})
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {"no pipe", "", 0};
    const pid_t child = ::fork();
    if (child < 0)
        return {"no fork", "", 0};
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
            report = std::string("SKIP:cannot drop root privileges: ") + std::strerror(errno);
        } else {
            if (limits)
                limits();
            report = body();
        }
        const char* data = report.data();
        size_t left = report.size();
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, left);
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    TChildOutcome outcome;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0)
        outcome.Output.append(buffer, static_cast<size_t>(count));
    ::close(channel[0]);
    ::waitpid(child, &outcome.Status, 0);
    if (outcome.Output.rfind("SKIP:", 0) == 0)
        outcome.Skip = outcome.Output.substr(5);
    return outcome;
}

} // namespace test
