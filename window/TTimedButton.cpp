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
        FEnter.Forget(); // the release goes elsewhere
        return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (e->type() == QEvent::KeyRelease) {
        FEnter.Release(key->isAutoRepeat(), key->timestamp());
        return false;
    }
    return !FEnter.Press(key->isAutoRepeat(), key->timestamp());
}

} // namespace pulsino
