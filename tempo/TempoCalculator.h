#pragma once
// The logic of the main window: taps become an average beat interval, a tempo, a
// beat length and a delay table in four note-length modes; a source and a target
// BPM become a pitch shift. Every result goes into a display and some are read
// back from it, so what is shown is what the next step computes with.
//
// The window owns one calculator and forwards its event handlers to the
// operations of the same name. Operations may throw the errors of Errors.h; the
// state stays consistent and the caller's default error report shows them.

#include <cstdint>

#include "CalculatorDisplays.h"

namespace pulsino {

class TTempoCalculator {
public:
    static constexpr int kEnterKey = 13;            // virtual-key code of Enter
    static constexpr double kTripletFactor = 1.0 / 3; // one third, not two thirds

    explicit TTempoCalculator(const TCalculatorDisplays& displays);

    // The first steps of window creation: no sequence, interval 500, factor 1,
    // empty tap counter.
    void InitState();

    // A click on "Tap" at the given millisecond tick (wraps at 2^32). From the
    // second tap on writes interval, beat, delays, tempo and source BPM and arms
    // the auto-reset timer with four intervals. Two taps in one tick throw
    // EZeroDivide with the timer off.
    void TapBtnClick(uint32_t tick);

    // The auto-reset timer fired: closes a sequence of five taps or more; the
    // displays and the note-length mode stay.
    void Timer1Timer();

    // "Reset" or Esc: back to 120 BPM values, counter empty; the delays are a
    // 500 ms beat's in the note-length mode shown (dotted: 1500/750/375/188).
    void ResetBtnClick();

    // "Length Change": next note-length mode after the set of pictures shown.
    void LengthBtnClick();

    // Change event of SourceEdit or TargetEdit.
    void SourceEditChange();

    // Key in SourceEdit or TargetEdit (`editor`): Enter tidies its text and
    // recomputes the pitch. Throws EConvertError when the raw text is no number.
    void SourceEditKeyDown(TNumericDisplay& editor, int key);

    // Writes the four delays from FInterval and FDelayFactor.
    void UpdateDelays();

    // PitchEdit := -12 * log2(source / target). Throws EZeroDivide when either reads 0.
    void UpdatePitch();

    // Applies a stored delay factor: delays and the matching set of pictures.
    void ApplyDelayFactor(double factor);

    // Shows the four pictures of `set` and hides the twelve others.
    void ShowNoteSet(TNoteSet set);

    uint32_t TapCount() const { return FTapCount; }
    uint32_t Elapsed() const { return FElapsed; }
    uint32_t FirstTick() const { return FFirstTick; }
    double Interval() const { return FInterval; }
    double DelayFactor() const { return FDelayFactor; }

private:
    void WriteRounded(TNumericDisplay& display, long double value);

    TCalculatorDisplays FDisplays;
    uint32_t FTapCount = 0;   // taps in the open sequence; 0: none open
    uint32_t FElapsed = 0;    // ms from the first to the latest tap
    uint32_t FFirstTick = 0;  // tick of the first tap
    double FInterval = 500;   // average beat interval in ms
    double FDelayFactor = 1;  // note-length factor of the delay table
};

} // namespace pulsino
