#include "TTimedButton.h"

#include <QInputEvent>

namespace pulsino {

TTimedButton::TTimedButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Every click begins with pressed(), emitted while the event that pressed
    // the button is being handled; a drag off the button ends without a click.
    connect(this, &QAbstractButton::pressed, this, [this] { FPressTime = FHandledTime; });
}

bool TTimedButton::event(QEvent* e)
{
    const uint64_t outer = FHandledTime;
    FHandledTime = e->isInputEvent() ? static_cast<QInputEvent*>(e)->timestamp() : 0;
    const bool handled = QPushButton::event(e);
    FHandledTime = outer;
    return handled;
}

} // namespace pulsino
