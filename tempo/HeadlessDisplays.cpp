/*
 * Keeps the calculator's displays as plain texts and flags, so change events and timer expiries
 * run directly inside the call that causes them.
 */
#include "HeadlessDisplays.h"

namespace pulsino {

THeadlessNumericDisplay::THeadlessNumericDisplay(int32_t precision, double min, std::string text)
    : FText(std::move(text))
{
    Rules.Precision = precision;
    Rules.Min = min;
}

void THeadlessNumericDisplay::WriteValue(double value)
{
    std::string text = Rules.DisplayText(value);
    // Texts are compared, not values: with 4 decimals, writing 120.00001 over "120.0000" raises no
    // event.
    if (text == FText)
        return;
    FText = std::move(text);
    if (OnChange)
        OnChange();
}

double THeadlessNumericDisplay::ReadValue() const
{
    return Rules.ReadValue(FText);
}

bool THeadlessTimer::Fire()
{
    if (!FEnabled || FInterval == 0)
        return false;
    if (OnTimer)
        OnTimer();
    return true;
}

bool THeadlessNotePictures::ShowsOnly(TNoteSet set) const
{
    // For nsDotted, row 1 must be all true and rows 0, 2 and 3 all false.
    for (size_t s = 0; s < FVisible.size(); ++s)
        for (bool visible : FVisible[s])
            if (visible != (s == static_cast<size_t>(set)))
                return false;
    return true;
}

TCalculatorDisplays THeadlessDisplays::Bind()
{
    // Positional, in the struct's member order: two swapped numeric displays would still compile.
    return TCalculatorDisplays{TempoEdit,  TimeEdit,   DelayEdit1, DelayEdit2, DelayEdit3,
                               DelayEdit4, SourceEdit, TargetEdit, PitchEdit,  Timer1,
                               CountLabel, Label1,     Pictures};
}

} // namespace pulsino
