#include "TTimer.h"

#include <limits>

#include "Application.h"

namespace pulsino {

TTimer::TTimer(QObject* parent) : QObject(parent)
{
    FTimer.setTimerType(Qt::PreciseTimer);
    // An error of the handler is shown here, never thrown back into QTimer's signal.
    connect(&FTimer, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Fire(); }); });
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
