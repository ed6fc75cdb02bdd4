#pragma once
// What the tempo calculator needs of the window's controls. The main window
// implements these with its widgets; HeadlessDisplays.h implements them without
// a window for tests and benchmarks. The calculator only ever talks to these.

#include <cstdint>
#include <string>

namespace pulsino {

// The four sets of note pictures, one per note-length mode.
enum TNoteSet { nsPlain, nsDotted, nsDoubleDotted, nsTriplet };

// The four places of the delay table: half, quarter, eighth and sixteenth note.
enum TNoteLength { nlHalf, nlQuarter, nlEighth, nlSixteenth };

// Font colours of the tap indicator.
enum TLabelColour { lcBlack, lcRed };

// A value editor that keeps its number only as text.
class TNumericDisplay {
public:
    virtual ~TNumericDisplay() = default;

    // Shows the value's text form (fixed form with the display's decimals, else the
    // general form); no bound applies. Must store the new text first and then raise
    // the change event, and only when the text changed: the event may re-enter the
    // calculator (SourceEditChange) and may throw.
    virtual void WriteValue(double value) = 0;

    // Parses the current text: empty reads 0, anything else is cleaned and raised
    // to the display's Min. Throws EConvertError (or EOverflow) for no number.
    virtual double ReadValue() const = 0;

    // The text exactly as shown.
    virtual std::string RawText() const = 0;
};

// The auto-reset timer. Enabling an enabled timer must not restart its period.
class TTimerControl {
public:
    virtual ~TTimerControl() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetInterval(uint32_t milliseconds) = 0;
};

// A label; the calculator sets CountLabel's text and Label1's colour and visibility.
class TLabelDisplay {
public:
    virtual ~TLabelDisplay() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetFontColour(TLabelColour colour) = 0;
    virtual void SetVisible(bool visible) = 0;
};

// The sixteen note pictures (img2 .. img16c), addressed by set and place.
class TNotePictures {
public:
    virtual ~TNotePictures() = default;
    virtual bool Visible(TNoteSet set, TNoteLength length) const = 0;
    virtual void SetVisible(TNoteSet set, TNoteLength length, bool visible) = 0;
};

// Every control the calculator reaches, bound once when it is constructed. The
// referenced objects must outlive the calculator.
struct TCalculatorDisplays {
    TNumericDisplay& TempoEdit;  // BPM, 4 decimals, Min 0
    TNumericDisplay& TimeEdit;   // beat length in ms, general form
    TNumericDisplay& DelayEdit1; // half note
    TNumericDisplay& DelayEdit2; // quarter note
    TNumericDisplay& DelayEdit3; // eighth note
    TNumericDisplay& DelayEdit4; // sixteenth note
    TNumericDisplay& SourceEdit; // source BPM, 4 decimals, Min 1; its change runs SourceEditChange
    TNumericDisplay& TargetEdit; // target BPM, 4 decimals, Min 1; its change runs SourceEditChange
    TNumericDisplay& PitchEdit;  // semitones, 2 decimals
    TTimerControl& Timer1;       // auto-reset; expiry runs Timer1Timer
    TLabelDisplay& CountLabel;   // tap counter text
    TLabelDisplay& Label1;       // "Tap Count" indicator: colour and visibility
    TNotePictures& Pictures;
};

} // namespace pulsino
