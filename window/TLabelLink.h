#pragma once
// The calculator's view of a label: its text, font colour and visibility.

#include "CalculatorDisplays.h"
#include "TLabel.h"

namespace pulsino {

class TLabelLink : public TLabelDisplay {
public:
    explicit TLabelLink(TLabel& label) : FLabel(label) {}
    void SetText(const std::string& text) override;
    void SetFontColour(TLabelColour colour) override;
    void SetVisible(bool visible) override;

private:
    TLabel& FLabel;
};

} // namespace pulsino
