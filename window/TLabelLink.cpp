/*
 * Forwards the calculator's calls to the label; a colour other than lcRed is passed on as black.
 */
#include "TLabelLink.h"

namespace pulsino {

void TLabelLink::SetText(const std::string& text) { FLabel.SetCaption(QString::fromStdString(text)); }

void TLabelLink::SetFontColour(TLabelColour colour)
{
    FLabel.SetFontColour(colour == lcRed ? QColor(255, 0, 0) : QColor(0, 0, 0));
}

void TLabelLink::SetVisible(bool visible) { FLabel.setVisible(visible); }

} // namespace pulsino
