#include "TTimer.h"

#include <algorithm>
#include <limits>

#include "Application.h"

namespace pulsino {

TTimer::TTimer(QObject* parent) : QObject(parent)
{
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FShortPeriod)
            Restart(FInterval);
        // An error of the handler is shown here, never thrown back into QTimer's signal.
        TApplication::Guard([this] { Fire(); });
    });
    Restart(FInterval);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Restart(FInterval);
}

void TTimer::EnableWithin(uint32_t firstPeriod)
{
    if (FEnabled)
        return;
    FEnabled = true;
    Restart(std::min(firstPeriod, FInterval));
}

void TTimer::SetInterval(uint32_t interval)
{
    if (interval == FInterval)
        return;
    FInterval = interval;
    Restart(FInterval);
}

void TTimer::Fire()
{
    if (OnTimer)
        OnTimer();
}

void TTimer::Restart(uint32_t firstPeriod)
{
    FTimer.stop();
    FShortPeriod = false;
    if (FEnabled && FInterval != 0) {
        // QTimer takes an int; periods past its range fire at the longest period it has.
        const auto ms = firstPeriod > static_cast<uint32_t>(std::numeric_limits<int>::max())
            ? std::numeric_limits<int>::max()
            : static_cast<int>(firstPeriod);
        FTimer.start(ms);
        FShortPeriod = firstPeriod != FInterval;
    }
}

} // namespace pulsino
