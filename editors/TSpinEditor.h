#pragma once
// The numeric editor with a pair of spin buttons at the right edge of its
// client area. Besides typing, the number steps up or down by Increment with
// the buttons, the Up and Down keys and the wheel; a step that would leave the
// range Min to Max is refused whole, never shortened to the bound.

#include "TNumericEditor.h"
#include "TSpinButtons.h"

namespace pulsino {

class TSpinEditor : public TNumericEditor {
    Q_OBJECT
public:
    // Text "0", Increment 1, Precision 0; the buttons are created with the editor.
    explicit TSpinEditor(QWidget* parent = nullptr);
    ~TSpinEditor() override;

    double GetAsFloat() const override;
    // Value rounded to the nearest integer, halves to even: 2.5 -> 2, 3.5 -> 4.
    // Throws EInvalidOp when the rounded value lies outside the 32-bit range.
    int32_t GetAsInteger() const override;
    // Writes Value once (no general form first).
    void SetAsFloat(double value) override;
    void SetAsInteger(int32_t value) override;
    void BeginEditing() override;
    // The text rectangle ends where the buttons begin.
    QRect GetEditRect() const override;

    // One step: Button 1 up, any other value down. Refused when it would cross
    // Max (only while Max > 0) or Min. Throws EConvertError when the text is no number.
    void StepValue(TSpinButtons* sender, uint8_t button);
    // Puts the buttons flush with the right client edge, scroll-bar wide and
    // full height (below a 1-pixel top line with a single border).
    void PlaceButtons();

    double Increment() const { return FIncrement; }
    void SetIncrement(double value) { FIncrement = value; }

    TSpinButtons& Buttons() { return *FButtons; }

protected:
    void CreateWnd() override;
    void Resized() override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void KeyUp(int& key, Qt::KeyboardModifiers shift) override;
    bool DoMouseWheelDown(Qt::KeyboardModifiers shift, QPoint pos) override;
    bool DoMouseWheelUp(Qt::KeyboardModifiers shift, QPoint pos) override;
    void MouseEnter() override;
    void MouseLeave() override;

    void HandleStateChange(QEvent* e) override;
    void HandleFocusOut(QFocusEvent* e) override;
    void HandleMouseMove(QMouseEvent* e) override;

private:
    // Presses a half for an arrow key going down.
    void PressForKey(uint8_t half);

    TSpinButtons* FButtons;
    double FIncrement = 1;
};

} // namespace pulsino
