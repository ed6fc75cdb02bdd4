#pragma once
// The calculator's view of the auto-reset timer.

#include "CalculatorDisplays.h"
#include "TTimer.h"

namespace pulsino {

class TTimerLink : public TTimerControl {
public:
    explicit TTimerLink(TTimer& timer) : FTimer(timer) {}
    void SetEnabled(bool enabled) override { FTimer.SetEnabled(enabled); }
    void SetInterval(uint32_t milliseconds) override { FTimer.SetInterval(milliseconds); }

private:
    TTimer& FTimer;
};

} // namespace pulsino
