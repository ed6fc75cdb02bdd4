#pragma once
// A calculator wired to headless displays the way the main window wires it to
// its widgets: the change events of SourceEdit and TargetEdit run
// SourceEditChange, the timer's expiry runs Timer1Timer.

#include "HeadlessDisplays.h"
#include "TempoCalculator.h"

namespace pulsino {

class THeadlessTempo {
public:
    // Runs the calculator's InitState, as window creation does first.
    THeadlessTempo();
    THeadlessTempo(const THeadlessTempo&) = delete;
    THeadlessTempo& operator=(const THeadlessTempo&) = delete;

    // What a first start without a settings file applies: factor 1 with the plain
    // pictures, target and source 120, then the pitch.
    void ApplyDefaultSettings();

    THeadlessDisplays Displays;
    TTempoCalculator Calculator;
};

} // namespace pulsino
