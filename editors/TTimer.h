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
    // Enables the timer with its first expiry `firstPeriod` ms away (at most
    // one interval); the expiries after it come every interval. An enabled
    // timer is left alone, as by SetEnabled(true).
    void EnableWithin(uint32_t firstPeriod);
    // Milliseconds until the next expiry; -1 while the timer does not run.
    int RemainingTime() const { return FTimer.remainingTime(); }
    uint32_t Interval() const { return FInterval; }
    // A new interval restarts the count-down of an enabled timer.
    void SetInterval(uint32_t interval);

    std::function<void()> OnTimer; // one handler; assignment replaces it

    // Runs OnTimer as an expiry would; for tests and for callers that fire by hand.
    void Fire();

private:
    // Runs the timer when enabled, its first expiry `firstPeriod` ms away.
    void Restart(uint32_t firstPeriod);

    QTimer FTimer;
    bool FEnabled = true;
    uint32_t FInterval = 1000;
    bool FShortPeriod = false; // the running period is a shortened first one
};

} // namespace pulsino
