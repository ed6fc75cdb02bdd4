#pragma once
// A timer with the rules the tool relies on: enabling an enabled timer does not
// restart its period, disabling stops it, an interval of 0 never fires, and the
// interval is a 32-bit unsigned count of milliseconds.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace pulsino {

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    uint32_t Interval() const { return FInterval; }
    // A new interval restarts the count-down of an enabled timer.
    void SetInterval(uint32_t interval);

    std::function<void()> OnTimer; // one handler; assignment replaces it

    // Runs OnTimer as an expiry would; for tests and for callers that fire by hand.
    void Fire();

private:
    void UpdateTimer();

    QTimer FTimer;
    bool FEnabled = true;
    uint32_t FInterval = 1000;
};

} // namespace pulsino
