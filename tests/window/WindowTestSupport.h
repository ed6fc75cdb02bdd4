#pragma once
// Helpers shared by the window tests.

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdint>

#include "TForm1.h"

namespace pulsino::test {

// Clicks "Tap" with a press and a release that both carry `tick` as their event
// time, as the window system stamps them: the tap is timed by that tick.
inline void ClickTapAt(TForm1& form, uint32_t tick)
{
    const QPoint centre = form.TapBtn->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, form.TapBtn->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event.setTimestamp(tick);
        QApplication::sendEvent(form.TapBtn, &event);
    }
}

} // namespace pulsino::test
