#pragma once
// The calculator's displays without a window. The numeric display formats and
// parses through TNumericText, exactly as the numeric editor does, so a
// calculator driven through these shows the texts the window will show.
// Used by the tests, the benchmarks and the fuzz targets.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "CalculatorDisplays.h"
#include "NumericText.h"

namespace pulsino {

// A numeric editor's text and its rules.
class THeadlessNumericDisplay : public TNumericDisplay {
public:
    // Precision and Min as the window's editor; `text` is its initial text.
    THeadlessNumericDisplay(int32_t precision, double min, std::string text);

    void WriteValue(double value) override;
    double ReadValue() const override;
    std::string RawText() const override { return FText; }

    // Replaces the text as typing would: no change event.
    void Type(std::string text) { FText = std::move(text); }
    const std::string& Text() const { return FText; }

    TNumericText Rules;
    std::function<void()> OnChange; // raised by WriteValue when the text changed

private:
    std::string FText;
};

// The auto-reset timer's state; Fire() stands in for an expiry.
class THeadlessTimer : public TTimerControl {
public:
    void SetEnabled(bool enabled) override { FEnabled = enabled; }
    void SetInterval(uint32_t milliseconds) override { FInterval = milliseconds; }
    bool Enabled() const { return FEnabled; }
    uint32_t Interval() const { return FInterval; }

    // Runs OnTimer when an expiry could happen (enabled, interval above 0);
    // returns whether it ran.
    bool Fire();

    std::function<void()> OnTimer;

private:
    bool FEnabled = false;     // disabled at creation,
    uint32_t FInterval = 3000; // with the interval of the form
};

class THeadlessLabel : public TLabelDisplay {
public:
    THeadlessLabel(std::string text, bool visible) : FText(std::move(text)), FVisible(visible) {}
    void SetText(const std::string& text) override { FText = text; }
    void SetFontColour(TLabelColour colour) override { FColour = colour; }
    void SetVisible(bool visible) override { FVisible = visible; }
    const std::string& Text() const { return FText; }
    TLabelColour FontColour() const { return FColour; }
    bool Visible() const { return FVisible; }

private:
    std::string FText;
    TLabelColour FColour = lcBlack;
    bool FVisible;
};

// Sixteen visibility flags, all hidden at creation.
class THeadlessNotePictures : public TNotePictures {
public:
    bool Visible(TNoteSet set, TNoteLength length) const override { return FVisible[set][length]; }
    void SetVisible(TNoteSet set, TNoteLength length, bool visible) override { FVisible[set][length] = visible; }

    // Whether the four pictures of `set` are visible and the twelve others hidden.
    bool ShowsOnly(TNoteSet set) const;

private:
    std::array<std::array<bool, 4>, 4> FVisible{};
};

// Every display of the window, with the initial texts of its form.
struct THeadlessDisplays {
    THeadlessNumericDisplay TempoEdit{4, 0, "120.0000"};
    THeadlessNumericDisplay TimeEdit{0, 0, "500"};
    THeadlessNumericDisplay DelayEdit1{0, 0, "1000"};
    THeadlessNumericDisplay DelayEdit2{0, 0, "500"};
    THeadlessNumericDisplay DelayEdit3{0, 0, "250"};
    THeadlessNumericDisplay DelayEdit4{0, 0, "125"};
    THeadlessNumericDisplay SourceEdit{4, 1, "120.0000"};
    THeadlessNumericDisplay TargetEdit{4, 1, "120.0000"};
    THeadlessNumericDisplay PitchEdit{2, 0, "0.00"};
    THeadlessTimer Timer1;
    THeadlessLabel CountLabel{"999", true};
    THeadlessLabel Label1{"Tap Count", false};
    THeadlessNotePictures Pictures;

    TCalculatorDisplays Bind();
};

} // namespace pulsino
