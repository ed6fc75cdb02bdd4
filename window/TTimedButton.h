#pragma once
// A push button that knows when the press that began its click happened, by the
// clock of the input event (QInputEvent::timestamp): the mouse press for a
// click (which completes at the release), the Space press (Space clicks at its
// release), the Enter press (which clicks at once). A click that no input event
// began, click() from code for instance, has no time. A held Enter clicks once:
// its repeats, marked or not, are dropped.

#include <QPushButton>

#include <cstdint>

#include "KeyHold.h"

namespace pulsino {

class TTimedButton : public QPushButton {
    Q_OBJECT
public:
    explicit TTimedButton(const QString& caption, QWidget* parent = nullptr);

    // Event time of the press that began the latest click; 0 when it had none.
    uint64_t PressTime() const { return FPressTime; }

protected:
    bool event(QEvent* e) override;

private:
    // Whether a press of Enter (or Return) is the keyboard's repeat of a held one.
    bool IsEnterRepeat(QEvent* e);

    uint64_t FHandledTime = 0; // time of the input event being handled; 0 outside one
    uint64_t FPressTime = 0;
    TKeyHold FEnter;
};

} // namespace pulsino
