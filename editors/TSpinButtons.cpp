#include "TSpinButtons.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <qdrawutil.h>

#include "Application.h"
#include "ThemesSupport.h"

namespace pulsino {

TSpinButtons::TSpinButtons(QWidget* parent)
    : QWidget(parent), FRepeatTimer(new TTimer(this)), FDelayTimer(new TTimer(this))
{
    FRepeatTimer->setObjectName(QStringLiteral("RepeatTimer"));
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetInterval(RepeatInterval);
    FRepeatTimer->OnTimer = [this] { RepeatTimerTimer(); };

    FDelayTimer->setObjectName(QStringLiteral("DelayTimer"));
    FDelayTimer->SetEnabled(false);
    FDelayTimer->SetInterval(DelayInterval);
    FDelayTimer->OnTimer = [this] { DelayTimerTimer(); };

    // Hover moves light the half under the pointer; the paint covers every pixel.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// The timers are children and go with the control, the repeat timer first.
TSpinButtons::~TSpinButtons() = default;

void TSpinButtons::SetPressed(uint8_t value)
{
    FPressed = value;
    if (value != 0) {
        // Enabling a running delay timer leaves its period alone, so a key's own
        // repeat does not postpone the auto-repeat.
        FDelayTimer->SetEnabled(true);
        Spin();
    } else {
        FDelayTimer->SetEnabled(false);
        FRepeatTimer->SetEnabled(false);
    }
    update();
}

void TSpinButtons::ContinuePress(uint8_t value, uint32_t heldFor)
{
    FPressed = value;
    if (heldFor < DelayInterval) {
        FDelayTimer->EnableWithin(DelayInterval - heldFor);
    } else {
        FDelayTimer->SetEnabled(true);
        FRepeatTimer->SetEnabled(true);
    }
    Spin();
    update();
}

void TSpinButtons::SetHot(uint8_t value)
{
    FHot = value;
    update();
}

uint8_t TSpinButtons::HalfAt(int y) const
{
    return y < height() / 2 ? 1 : 2;
}

uint8_t TSpinButtons::ThemeState(uint8_t half) const
{
    if ((FPressed & half) != 0)
        return 3;
    if ((FHot & half) != 0)
        return 2;
    return 1;
}

void TSpinButtons::DelayTimerTimer()
{
    // The delay timer keeps running until release; its later ticks change nothing.
    FRepeatTimer->SetEnabled(true);
}

void TSpinButtons::RepeatTimerTimer()
{
    // The tick shows the error itself, also when fired by hand: Spin has
    // already ended the press, so no tick follows.
    TApplication::Guard([this] { Spin(); });
}

void TSpinButtons::Spin()
{
    if (!OnSpin)
        return;
    try {
        OnSpin(this, FPressed);
    } catch (...) {
        Release();
        throw;
    }
}

void TSpinButtons::Release()
{
    FPressed = 0;
    FRepeatTimer->SetEnabled(false);
    FDelayTimer->SetEnabled(false);
    update();
}

void TSpinButtons::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    event->accept();
    FPressed = HalfAt(event->position().toPoint().y());
    FDelayTimer->SetEnabled(true);
    update();
    // Qt calls this: a failed report is shown here, after Spin ended the press.
    TApplication::Guard([this] { Spin(); });
}

void TSpinButtons::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    event->accept();
    // A held half stays the pressed one wherever the pointer goes.
    FHot = HalfAt(event->position().toPoint().y());
    update();
}

void TSpinButtons::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    event->accept();
    Release();
}

void TSpinButtons::contextMenuEvent(QContextMenuEvent* event)
{
    // The editor's menu takes the mouse, so no release would reach us: the
    // press ends here, and the event goes on to the editor.
    Release();
    event->ignore();
}

void TSpinButtons::leaveEvent(QEvent* event)
{
    event->accept();
    FHot = 0;
    update();
}

void TSpinButtons::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // The upper half reaches one pixel above the client area, as the buttons'
    // top border then lies under the editor's own frame line.
    const QRect upper(QPoint(0, -1), QPoint(w - 1, h / 2 - 1));
    const QRect lower(QPoint(0, h / 2), QPoint(w - 1, h - 1));
    if (ThemingActive())
        PaintThemed(painter, upper, lower);
    else
        PaintClassic(painter, upper, lower);
}

void TSpinButtons::PaintThemed(QPainter& painter, const QRect& upper, const QRect& lower)
{
    const QStyle* s = style();
    const auto draw = [&](const QRect& r, uint8_t half, QStyle::PrimitiveElement arrow) {
        QStyleOptionButton panel;
        panel.initFrom(this);
        panel.rect = r;
        panel.state = QStyle::State_Enabled;
        switch (ThemeState(half)) {
        case 3:
            panel.state |= QStyle::State_Sunken;
            break;
        case 2:
            panel.state |= QStyle::State_Raised | QStyle::State_MouseOver;
            break;
        default:
            panel.state |= QStyle::State_Raised;
            break;
        }
        s->drawPrimitive(QStyle::PE_PanelButtonCommand, &panel, &painter, this);

        QStyleOptionSpinBox indicator;
        indicator.initFrom(this);
        indicator.rect = r;
        indicator.state = panel.state;
        indicator.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        s->drawPrimitive(arrow, &indicator, &painter, this);
    };
    draw(upper, 1, QStyle::PE_IndicatorSpinUp);
    draw(lower, 2, QStyle::PE_IndicatorSpinDown);
}

void TSpinButtons::PaintClassic(QPainter& painter, const QRect& upper, const QRect& lower)
{
    const QPalette& pal = palette();
    const auto draw = [&](const QRect& r, uint8_t half, QStyle::PrimitiveElement arrow) {
        // Classic scroll arrows: raised when up, a flat dark frame with the arrow
        // moved one pixel when pushed; no hot look.
        const bool pushed = FPressed == half;
        if (pushed)
            qDrawPlainRect(&painter, r, pal.color(QPalette::Dark), 1, &pal.button());
        else
            qDrawWinButton(&painter, r, pal, false, &pal.button());
        QStyleOption indicator;
        indicator.initFrom(this);
        indicator.state = QStyle::State_Enabled;
        indicator.rect = r.adjusted(2, 2, -2, -2);
        if (pushed)
            indicator.rect.translate(1, 1);
        style()->drawPrimitive(arrow, &indicator, &painter, this);
    };
    draw(upper, 1, QStyle::PE_IndicatorArrowUp);
    draw(lower, 2, QStyle::PE_IndicatorArrowDown);
}

} // namespace pulsino
