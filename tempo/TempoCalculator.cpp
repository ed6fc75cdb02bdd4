#include "TempoCalculator.h"

#include <cmath>

#include "Errors.h"
#include "NumberText.h"

namespace pulsino {

namespace {
constexpr TNoteLength kLengths[] = {nlHalf, nlQuarter, nlEighth, nlSixteenth};
constexpr TNoteSet kSets[] = {nsPlain, nsDotted, nsDoubleDotted, nsTriplet};
} // namespace

TTempoCalculator::TTempoCalculator(const TCalculatorDisplays& displays) : FDisplays(displays) {}

void TTempoCalculator::InitState()
{
    FTapCount = 0;
    FInterval = 500;
    FDelayFactor = 1;
    FDisplays.CountLabel.SetText({});
}

void TTempoCalculator::WriteRounded(TNumericDisplay& display, long double value)
{
    display.WriteValue(static_cast<double>(RoundHalfEven(value)));
}

void TTempoCalculator::TapBtnClick(uint32_t tick)
{
    FDisplays.Timer1.SetEnabled(false);
    ++FTapCount;
    if (FTapCount == 1) {
        FElapsed = 0;
        FFirstTick = tick;
    } else {
        FElapsed = tick - FFirstTick; // unsigned: modulo 2^32 across the wrap
    }
    FDisplays.CountLabel.SetText(FormatInteger(FTapCount));
    FDisplays.Label1.SetFontColour(lcRed);
    FDisplays.Label1.SetVisible(true);
    if (FTapCount == 1)
        return;

    const double interval = static_cast<double>(static_cast<long double>(FElapsed) / (FTapCount - 1));
    FInterval = interval;
    WriteRounded(FDisplays.TimeEdit, interval);
    UpdateDelays();
    // Two taps within one tick: the floating-point unit would trap here.
    if (interval == 0)
        throw EZeroDivide();
    FDisplays.TempoEdit.WriteValue(static_cast<double>(60000.0L / interval));
    FDisplays.SourceEdit.WriteValue(FDisplays.TempoEdit.ReadValue());
    const int64_t period = RoundHalfEven(static_cast<long double>(interval) * 4);
    FDisplays.Timer1.SetInterval(static_cast<uint32_t>(static_cast<uint64_t>(period)));
    FDisplays.Timer1.SetEnabled(true);
}

void TTempoCalculator::Timer1Timer()
{
    // Short sequences stay open, so a late tap continues them.
    if (FTapCount <= 4)
        return;
    // The factor stays: it belongs to the pictures shown, which stay too.
    FTapCount = 0;
    FDisplays.Timer1.SetEnabled(false);
    FDisplays.Label1.SetFontColour(lcBlack);
}

void TTempoCalculator::ResetBtnClick()
{
    FTapCount = 0;
    FDisplays.Timer1.SetEnabled(false);
    FDisplays.TempoEdit.WriteValue(120);
    FDisplays.SourceEdit.WriteValue(FDisplays.TempoEdit.ReadValue());
    FDisplays.TimeEdit.WriteValue(500);
    FInterval = 500;
    // A 500 ms beat in the mode the pictures show: the factor is kept.
    UpdateDelays();
    FDisplays.CountLabel.SetText({});
    FDisplays.Label1.SetFontColour(lcBlack);
    FDisplays.Label1.SetVisible(false);
}

void TTempoCalculator::LengthBtnClick()
{
    // The shown pictures decide the next mode, never the factor.
    const TNotePictures& pictures = FDisplays.Pictures;
    TNoteSet next;
    if (pictures.Visible(nsPlain, nlHalf)) {
        FDelayFactor = 1.5;
        next = nsDotted;
    } else if (pictures.Visible(nsDotted, nlHalf)) {
        FDelayFactor = 1.75;
        next = nsDoubleDotted;
    } else if (pictures.Visible(nsDoubleDotted, nlHalf)) {
        FDelayFactor = kTripletFactor;
        next = nsTriplet;
    } else {
        FDelayFactor = 1;
        next = nsPlain;
    }
    UpdateDelays();
    ShowNoteSet(next);
}

void TTempoCalculator::SourceEditChange()
{
    UpdatePitch();
}

void TTempoCalculator::SourceEditKeyDown(TNumericDisplay& editor, int key)
{
    if (key != kEnterKey)
        return;
    // Only an empty text reads below 1; any other text keeps what was typed,
    // even below Min.
    if (editor.ReadValue() >= 1)
        editor.WriteValue(ParseDouble(editor.RawText()));
    else
        editor.WriteValue(1);
    UpdatePitch();
}

void TTempoCalculator::UpdateDelays()
{
    const long double interval = FInterval;
    const long double factor = FDelayFactor;
    WriteRounded(FDisplays.DelayEdit1, interval * 2 * factor);
    WriteRounded(FDisplays.DelayEdit2, interval * factor);
    WriteRounded(FDisplays.DelayEdit3, interval / 2 * factor);
    WriteRounded(FDisplays.DelayEdit4, interval / 4 * factor);
}

void TTempoCalculator::UpdatePitch()
{
    const double source = FDisplays.SourceEdit.ReadValue();
    const double target = FDisplays.TargetEdit.ReadValue();
    // An empty field reads 0: the quotient or its logarithm would trap.
    if (source == 0 || target == 0)
        throw EZeroDivide();
    const long double ratio = static_cast<long double>(source) / target;
    FDisplays.PitchEdit.WriteValue(static_cast<double>(std::log2(ratio) * -12));
}

void TTempoCalculator::ApplyDelayFactor(double factor)
{
    FDelayFactor = factor;
    UpdateDelays();
    TNoteSet set;
    if (factor == 1)
        set = nsPlain;
    else if (factor == 1.5)
        set = nsDotted;
    else if (factor != 1.75)
        set = nsTriplet;
    else
        set = nsDoubleDotted;
    // The other twelve keep the hidden state they were created with.
    for (TNoteLength length : kLengths)
        FDisplays.Pictures.SetVisible(set, length, true);
}

void TTempoCalculator::ShowNoteSet(TNoteSet set)
{
    for (TNoteSet s : kSets)
        for (TNoteLength length : kLengths)
            FDisplays.Pictures.SetVisible(s, length, s == set);
}

} // namespace pulsino
