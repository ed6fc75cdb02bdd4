#pragma once
// An up button above a down button in one custom-drawn control. A press reports
// once at once and, while the half stays pressed, again every 20 ms from 400 ms
// after the press. The control knows nothing of numbers: its owner steps.

#include <QWidget>

#include <cstdint>
#include <functional>

#include "TTimer.h"

namespace pulsino {

class TSpinButtons;

// Sender and the half that reports: 1 the upper half, 2 the lower half.
using TSpinEvent = std::function<void(TSpinButtons* sender, uint8_t button)>;

class TSpinButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr uint32_t DelayInterval = 400;
    static constexpr uint32_t RepeatInterval = 20;

    // Both timers are owned by the control; it sets no size of its own.
    explicit TSpinButtons(QWidget* parent = nullptr);
    ~TSpinButtons() override;

    // Presses a half (1 or 2: reports at once, starts the delay) or releases (0).
    void SetPressed(uint8_t value);
    // Presses a half again for a key that has been held `heldFor` ms without
    // really going up: reports at once, and the auto-repeat goes on as for a
    // press made `heldFor` ms ago (at once when the delay has already passed).
    void ContinuePress(uint8_t value, uint32_t heldFor);
    // Lights halves: bit 0 the upper, bit 1 the lower; 0 none, 3 both.
    void SetHot(uint8_t value);

    uint8_t Pressed() const { return FPressed; }
    uint8_t Hot() const { return FHot; }

    // The half a client Y belongs to: 1 above Height div 2, else 2.
    uint8_t HalfAt(int y) const;
    // How a half (1 or 2) is drawn themed: 3 pressed, 2 hot, 1 normal.
    uint8_t ThemeState(uint8_t half) const;

    TTimer& DelayTimer() { return *FDelayTimer; }
    TTimer& RepeatTimer() { return *FRepeatTimer; }

    TSpinEvent OnSpin; // the owner's handler of presses; may be empty

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void DelayTimerTimer();
    void RepeatTimerTimer();
    // Raises OnSpin; a handler's error ends the press before it passes on,
    // so no repeat follows a failed report.
    void Spin();
    void Release();
    void PaintThemed(QPainter& painter, const QRect& upper, const QRect& lower);
    void PaintClassic(QPainter& painter, const QRect& upper, const QRect& lower);

    uint8_t FHot = 0;
    uint8_t FPressed = 0;
    TTimer* FRepeatTimer;
    TTimer* FDelayTimer;
};

} // namespace pulsino
