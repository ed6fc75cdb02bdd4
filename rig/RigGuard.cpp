#include "RigGuard.h"

#include <cstdio>
#include <utility>

namespace pulsino {

namespace {

TRigErrorReport& Report()
{
    static TRigErrorReport report;
    return report;
}

} // namespace

void SetRigErrorReport(TRigErrorReport report) { Report() = std::move(report); }

void ReportRigError(const std::exception& error) noexcept
{
    try {
        if (Report()) {
            Report()(error);
            return;
        }
    } catch (...) {
        // the report failed: the stream below still tells it
    }
    std::fprintf(stderr, "pulsino: %s\n", error.what());
}

} // namespace pulsino
