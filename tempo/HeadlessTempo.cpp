/*
 * Wires the calculator to its headless displays and sets starting values.
 */
#include "HeadlessTempo.h"

namespace pulsino {

THeadlessTempo::THeadlessTempo() : Calculator(Displays.Bind())
{
    Displays.SourceEdit.OnChange = [this] { Calculator.SourceEditChange(); };
    Displays.TargetEdit.OnChange = [this] { Calculator.SourceEditChange(); };
    Displays.Timer1.OnTimer = [this] { Calculator.Timer1Timer(); };
    Calculator.InitState();
}

void THeadlessTempo::ApplyDefaultSettings()
{
    Calculator.ApplyDelayFactor(1);
    Displays.TargetEdit.WriteValue(120);
    Displays.SourceEdit.WriteValue(120);
    // Over texts already at "120.0000" the writes raise no event, so the pitch needs its own
    // update.
    Calculator.UpdatePitch();
}

} // namespace pulsino
