#pragma once
// One key that taps from anywhere in a window, whatever control has the focus:
// its presses reach the tap handler, with their event time, before any control
// sees them. A held key taps once (TKeyHold tells its repeats).
// Presses with Ctrl, Alt or Meta are left to the controls.

#include <QKeySequence>
#include <QObject>

#include <cstdint>
#include <functional>

#include "KeyHold.h"
#include "WindowKeys.h"

class QWidget;

namespace pulsino {

class TTapKey : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(uint64_t eventTime)>;

    // Watches the application's key events for `key` inside `window` and runs
    // `onTap` once per press. The handler must not throw: Qt called it.
    TTapKey(QWidget& window, int key, THandler onTap);
    // The same for one of the window's keys (a plain one: "T").
    TTapKey(QWidget& window, const TWindowKey& key, THandler onTap);

    // The key watched, as Qt codes it.
    int Key() const { return FKey; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InWindow(QObject* receiver) const;

    QWidget& FWindow;
    int FKey;
    THandler FOnTap;
    TKeyHold FHold;
};

// The key sequence of one of the window's keys.
QKeySequence KeySequenceOf(const TWindowKey& key);

} // namespace pulsino
