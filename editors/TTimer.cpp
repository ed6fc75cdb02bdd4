#include "TTimer.h"

#include <limits>

namespace pulsino {

TTimer::TTimer(QObject* parent) : QObject(parent)
{
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TTimer::Fire);
    UpdateTimer();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(uint32_t interval)
{
    if (interval == FInterval)
        return;
    FInterval = interval;
    UpdateTimer();
}

void TTimer::Fire()
{
    if (OnTimer)
        OnTimer();
}

void TTimer::UpdateTimer()
{
    FTimer.stop();
    if (FEnabled && FInterval != 0) {
        // QTimer takes an int; intervals past its range fire at the longest period it has.
        const auto ms = FInterval > static_cast<uint32_t>(std::numeric_limits<int>::max())
            ? std::numeric_limits<int>::max()
            : static_cast<int>(FInterval);
        FTimer.start(ms);
    }
}

} // namespace pulsino
