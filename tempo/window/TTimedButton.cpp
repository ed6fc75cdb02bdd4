#include "TTimedButton.h"

#include <QInputEvent>
#include <QKeyEvent>

namespace pulsino {

TTimedButton::TTimedButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    // Every click begins with pressed(), emitted while the event that pressed
    // the button is being handled; a drag off the button ends without a click.
    connect(this, &QAbstractButton::pressed, this, [this] { FPressTime = FHandledTime; });
}

bool TTimedButton::event(QEvent* e)
{
    if (IsEnterRepeat(e)) {
        e->accept();
        return true;
    }
    const uint64_t outer = FHandledTime;
    FHandledTime = e->isInputEvent() ? static_cast<QInputEvent*>(e)->timestamp() : 0;
    const bool handled = QPushButton::event(e);
    FHandledTime = outer;
    return handled;
}

bool TTimedButton::IsEnterRepeat(QEvent* e)
{
    if (e->type() == QEvent::FocusOut) {
        FEnterDown = false; // the release goes elsewhere
        return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const uint64_t time = key->timestamp();
    if (e->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat()) {
            FEnterDown = false;
            FEnterReleaseTime = time;
        }
        return false;
    }
    // X11 may leave a repeat unmarked: a release and a press of one time.
    const bool repeat = key->isAutoRepeat() || FEnterDown || (time != 0 && time == FEnterReleaseTime);
    FEnterDown = true;
    return repeat;
}

} // namespace pulsino
