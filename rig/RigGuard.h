#pragma once
// Where Qt calls the rig's code (its timers, socket notifiers and queued
// calls), an error of ours ends that work and is reported there, never
// unwinding through Qt's frames. The program sets how it is reported (the
// window shows it); without that it goes to the standard error stream.

#include <exception>
#include <functional>

namespace pulsino {

using TRigErrorReport = std::function<void(const std::exception& error)>;
void SetRigErrorReport(TRigErrorReport report);
void ReportRigError(const std::exception& error) noexcept;

template <class Handler>
bool RigGuard(Handler&& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        ReportRigError(error);
        return false;
    }
}

} // namespace pulsino
