#include "TSpinEditor.h"

#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QStyle>

#include <cmath>
#include <limits>
#include <optional>

#include "Errors.h"
#include "NumberText.h"

namespace pulsino {

namespace {

constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;

// A step's sum kept in the 64-bit mantissa and stored as a Double.
double StoredStep(long double sum)
{
    const auto stored = static_cast<double>(sum);
    if (std::isinf(stored) && !std::isinf(sum))
        throw EOverflow();
    return stored;
}

} // namespace

TSpinEditor::TSpinEditor(QWidget* parent) : TNumericEditor(parent), FButtons(new TSpinButtons(this))
{
    FButtons->setObjectName(QStringLiteral("SpinButtons"));
    // No width until the first placement.
    FButtons->setGeometry(0, 0, 0, 0);
    FButtons->setCursor(Qt::ArrowCursor);
    FButtons->show();
    FButtons->OnSpin = [this](TSpinButtons* sender, uint8_t button) { StepValue(sender, button); };
    SetPrecision(0);
    SetValue(0);
}

TSpinEditor::~TSpinEditor() = default;

double TSpinEditor::GetAsFloat() const { return Value(); }

int32_t TSpinEditor::GetAsInteger() const
{
    const int64_t rounded = RoundHalfEven(Value());
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
        throw EInvalidOp();
    return static_cast<int32_t>(rounded);
}

void TSpinEditor::SetAsFloat(double value) { SetValue(value); }

void TSpinEditor::SetAsInteger(int32_t value) { SetValue(value); }

void TSpinEditor::BeginEditing()
{
    TNumericEditor::BeginEditing();
    FButtons->repaint();
}

QRect TSpinEditor::GetEditRect() const
{
    QRect r = TNumericEditor::GetEditRect();
    r.setWidth(ClientRect().width() - FButtons->width() - r.left());
    return r;
}

void TSpinEditor::StepValue(TSpinButtons* /*sender*/, uint8_t button)
{
    // Each read takes the number as shown, with the bounds applied.
    const long double increment = FIncrement;
    if (button == 1) {
        if (Max() > 0 && Value() + increment > Max())
            return;
        SetValue(StoredStep(Value() + increment));
    } else {
        if (Value() - increment >= Min())
            SetValue(StoredStep(Value() - increment));
    }
}

void TSpinEditor::PlaceButtons()
{
    if (!HandleAllocated())
        return;
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect client = ClientRect();
    const bool single = BorderStyle() == bsSingle;
    const int top = single ? 1 : 0;
    const int height = single ? client.height() - 1 : client.height() + 1;
    FButtons->setGeometry(client.left() + client.width() - w, client.top() + top, w, height);
    FButtons->raise();
    FButtons->show();
}

void TSpinEditor::CreateWnd()
{
    TNumericEditor::CreateWnd();
    PlaceButtons();
    // The text rectangle follows the buttons' width.
    UpdateEditRect();
    FButtons->repaint();
}

void TSpinEditor::Resized()
{
    TNumericEditor::Resized();
    PlaceButtons();
    UpdateEditRect();
    FButtons->repaint();
}

void TSpinEditor::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    TNumericEditor::KeyDown(key, shift);
    // Each key-down of a held arrow (the keyboard's own repeat) steps again.
    if (key == kKeyUp)
        PressForKey(1);
    else if (key == kKeyDown)
        PressForKey(2);
}

void TSpinEditor::PressForKey(uint8_t half)
{
    // A key held through a release that came in the middle of its repeat goes
    // on as if it had never gone up: the auto-repeat keeps its first press's
    // schedule rather than waiting the whole delay again.
    if (const std::optional<uint32_t> held = KeyHeldThroughRelease())
        FButtons->ContinuePress(half, *held);
    else
        FButtons->SetPressed(half);
}

void TSpinEditor::KeyUp(int& key, Qt::KeyboardModifiers shift)
{
    TNumericEditor::KeyUp(key, shift);
    // Any key going up ends a press, whichever key it is.
    FButtons->SetPressed(0);
}

bool TSpinEditor::DoMouseWheelDown(Qt::KeyboardModifiers shift, QPoint pos)
{
    TNumericEditor::DoMouseWheelDown(shift, pos);
    FButtons->SetPressed(2);
    FButtons->SetPressed(0);
    return true;
}

bool TSpinEditor::DoMouseWheelUp(Qt::KeyboardModifiers shift, QPoint pos)
{
    TNumericEditor::DoMouseWheelUp(shift, pos);
    FButtons->SetPressed(1);
    FButtons->SetPressed(0);
    return true;
}

void TSpinEditor::MouseEnter()
{
    TNumericEditor::MouseEnter();
    FButtons->SetHot(3);
}

void TSpinEditor::MouseLeave()
{
    TNumericEditor::MouseLeave();
    FButtons->SetHot(0);
}

void TSpinEditor::HandleStateChange(QEvent* e)
{
    TNumericEditor::HandleStateChange(e);
    // Another style may have another scroll-bar width.
    if (e->type() == QEvent::StyleChange) {
        PlaceButtons();
        UpdateEditRect();
    }
}

void TSpinEditor::HandleFocusOut(QFocusEvent* e)
{
    // The key that pressed a half now goes up elsewhere, and its key-up would
    // never end the press: without this the repeat would step on for good.
    FButtons->SetPressed(0);
    TNumericEditor::HandleFocusOut(e);
}

void TSpinEditor::HandleMouseMove(QMouseEvent* e)
{
    TNumericEditor::HandleMouseMove(e);
    // The pointer coming back from the buttons brings no enter event: light both
    // halves again, as over the rest of the editor. Moves that a held mouse
    // button brings from outside the editor change nothing.
    if (FButtons->Hot() != 3 && rect().contains(e->position().toPoint()))
        FButtons->SetHot(3);
}

} // namespace pulsino
