#pragma once
// One key that taps from anywhere in a window, whatever control has the focus:
// its presses reach the tap handler, with their event time, before any control
// sees them. A held key taps once. Auto-repeat comes as presses marked as such,
// or, on X11, as release and press pairs that carry one time; Qt marks such a
// pair only when the press is already queued behind the release, so a press at
// the time of the last release, or a press while the key is down, is a repeat too.
// Presses with Ctrl, Alt or Meta are left to the controls.

#include <QObject>

#include <cstdint>
#include <functional>

class QWidget;

namespace pulsino {

class TTapKey : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(uint64_t eventTime)>;

    // Watches the application's key events for `key` inside `window` and runs
    // `onTap` once per press. The handler must not throw: Qt called it.
    TTapKey(QWidget& window, int key, THandler onTap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InWindow(QObject* receiver) const;

    QWidget& FWindow;
    int FKey;
    THandler FOnTap;
    bool FDown = false;        // a press seen and its release not yet
    uint64_t FReleaseTime = 0; // event time of the last release
};

} // namespace pulsino
