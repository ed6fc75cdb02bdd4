/*
 * Wraps a QLineEdit so that keys, characters, wheel notches, focus changes and painting pass
 * through overridable steps. Qt's event handlers run those steps under TApplication::Guard; a key
 * press goes through KeyDown, then WantsKey, then the character filter, and reaches the edit box
 * only if all let it through. The typed getters and setters convert to and from the one text.
 * Border width and contents margins are kept in step by DrawBorder, on which ClientRect and the
 * mouse coordinates depend.
 */
#include "TCellEditor.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <cmath>
#include <utility>

#include "Application.h"
#include "Errors.h"
#include "NumberText.h"
#include "ThemesSupport.h"

namespace pulsino {

namespace {

constexpr int kWheelDelta = 120;
// WantsKey accepts this code, so a key without a virtual-key code still reaches the edit box.
constexpr int kNoVirtualKey = 255;

// Date-times are days since 1899-12-30; the fraction is the time of day, also
// for days before that date (-1.25 is 1899-12-29 06:00).
const QDateTime& DateTimeOrigin()
{
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0));
    return origin;
}

// The user's short date-time format with a four-digit year, so that the text
// reads back as the same date.
QString DateTimeFormat()
{
    QString format = QLocale::system().dateTimeFormat(QLocale::ShortFormat);
    // Replacing "yy" in a format that already has "yyyy" would double the year, hence the test.
    // "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

bool IsArrowKey(int key) { return key >= 37 && key <= 40; }

} // namespace

TCellEditor::TCellEditor(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setMouseTracking(true);
    // Clicks focus the editor in mousePressEvent, after OnMouseDown.
    setFocusPolicy(Qt::TabFocus);
    setAutoFillBackground(true);
    // FBorderWidth starts at -1, so this first call sets the margins whatever the theming answer
    // is. Inside the constructor the virtual Resized is this class's own, not a descendant's
    // override.
    DrawBorder();
    resize(121, 20);
    RegisterScreenCursor(crReversedArrow, ReversedArrowCursor());
}

TCellEditor::~TCellEditor() = default;

bool TCellEditor::UsesDefaultPaint() const { return true; }

void TCellEditor::PaintEditor(QPainter&) {}

bool TCellEditor::GetAsBoolean() const { return ParseBoolean(GetAsString()); }

double TCellEditor::GetAsDateTime() const
{
    const QString text = Text();
    QDateTime value = QLocale::system().toDateTime(text.trimmed(), DateTimeFormat());
    if (!value.isValid())
        throw EConvertError("'" + text.toStdString() + "' is not a valid date and time");
    value.setTimeSpec(Qt::UTC);
    QDateTime origin = DateTimeOrigin();
    origin.setTimeSpec(Qt::UTC);
    const double days = static_cast<double>(origin.date().daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    // The time of day moves the value away from zero on both sides: 1899-12-28 18:00 has days -2
    // and fraction 0.75, which gives -2.75.
    return days < 0 ? days - fraction : days + fraction;
}

double TCellEditor::GetAsFloat() const { return ParseDouble(GetAsString()); }

int32_t TCellEditor::GetAsInteger() const { return ParseInteger(GetAsString()); }

std::string TCellEditor::GetAsString() const { return Text().toStdString(); }

void TCellEditor::SetAsBoolean(bool value) { SetText(QString::fromStdString(FormatBoolean(value))); }

void TCellEditor::SetAsDateTime(double value)
{
    // Truncation towards zero mirrors GetAsDateTime: -2.75 splits into day -2 and fraction 0.75,
    // that is 1899-12-28 18:00. Rounding down would pick day -3.
    const double days = std::trunc(value);
    const double fraction = std::fabs(value - days);
    const QDate date = DateTimeOrigin().date().addDays(static_cast<qint64>(days));
    // A fraction just below 1 can round up to 86400000 ms, which is no valid time of day, so the
    // result is capped at 23:59:59.999.
    const QTime time = QTime::fromMSecsSinceStartOfDay(
        static_cast<int>(std::min(std::llround(fraction * 86400000.0), 86399999LL)));
    SetText(QLocale::system().toString(QDateTime(date, time), DateTimeFormat()));
}

void TCellEditor::SetAsFloat(double value) { SetText(QString::fromStdString(FormatGeneral(value))); }

void TCellEditor::SetAsInteger(int32_t value) { SetText(QString::fromStdString(FormatInteger(value))); }

void TCellEditor::SetAsString(const std::string& value) { SetText(QString::fromStdString(value)); }

void TCellEditor::BeginEditing() {}

void TCellEditor::ClearEditor() {}

void TCellEditor::SelectAllText() {}

// A class name without its namespace: "pulsino::TNumericEditor" -> "TNumericEditor".
static std::string ShortClassName(const QObject& object)
{
    const std::string name = object.metaObject()->className();
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

void TCellEditor::CopyEditorFrom(const TCellEditor& source)
{
    throw EConvertError("Cannot assign a " + ShortClassName(source) + " to a " + ShortClassName(*this));
}

// Even with Qt::NoFocus a click still focuses the editor, because HandleMousePress calls setFocus,
// which does not look at the policy.
void TCellEditor::SetTabStop(bool value) { setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus); }

void TCellEditor::SetText(const QString& value)
{
    if (value == text())
        return;
    // The qualified call is needed: this class's own setText leads back to SetText.
    QLineEdit::setText(value);
    // Runs only after a real change of text. The version here is empty, so Change and DoEdit have
    // to be called by an override.
    TextChanged();
}

void TCellEditor::TextChanged() {}

void TCellEditor::SetAlignment(TAlignment value)
{
    FAlignment = value;
    // Before the window exists this does nothing; the stored value is then picked up when
    // CreateWnd first runs.
    RecreateWnd();
}

void TCellEditor::SetBorderStyle(TBorderStyle value)
{
    FBorderStyle = value;
    update();
    DrawBorder();
}

void TCellEditor::SetMargin(int value)
{
    FMargin = value;
    RecreateWnd();
}

void TCellEditor::SetVerticalAlignment(TVerticalAlignment value)
{
    FVerticalAlignment = value;
    RecreateWnd();
}

void TCellEditor::DrawBorder()
{
    const int width = FBorderStyle == bsNone ? 0 : (ThemingActive() ? 1 : 2);
    // The margins are touched only when the width differs, so calling this often is cheap and does
    // not trigger Resized each time.
    if (width != FBorderWidth) {
        FBorderWidth = width;
        // Width and margins are set before Resized, so an override that lays out its text there
        // already gets the new ClientRect.
        setContentsMargins(width, width, width, width);
        // A new frame changes the client area, as a resize would.
        Resized();
    }
    // Needed for an equal width too, as a new style can draw the same border differently.
    update();
}

void TCellEditor::EndLoading()
{
    // A surplus call is ignored; a negative count would make the next BeginLoading fail to silence
    // Change.
    if (FLoading > 0)
        --FLoading;
}

void TCellEditor::HandleNeeded()
{
    if (!FHandleAllocated)
        CreateWnd();
}

void TCellEditor::RecreateWnd()
{
    if (FHandleAllocated)
        CreateWnd();
}

void TCellEditor::Change()
{
    if (!Loading() && OnChange)
        OnChange(this);
}

void TCellEditor::DoEdit(const QString&)
{
    if (OnEdit)
        OnEdit(this);
}

void TCellEditor::CreateWnd()
{
    // Set before the border work, so that a Resized override reached from DrawBorder sees the
    // window as allocated and a HandleNeeded there does not start creation again.
    FHandleAllocated = true;
    DrawBorder();
}

void TCellEditor::Resized() {}

void TCellEditor::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TCellEditor::KeyUp(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TCellEditor::KeyPress(char16_t& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

bool TCellEditor::DoMouseWheelDown(Qt::KeyboardModifiers, QPoint) { return false; }

bool TCellEditor::DoMouseWheelUp(Qt::KeyboardModifiers, QPoint) { return false; }

void TCellEditor::MouseEnter() {}

void TCellEditor::MouseLeave() {}

bool TCellEditor::WantsKey(int key, Qt::KeyboardModifiers) const
{
    // Tab, Enter and Escape are left to the window for focus changes and its default and cancel
    // buttons.
    return key != 9 && key != 13 && key != 27;
}

int TCellEditor::VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    // Digits differ by their place on the keyboard: 5 in the main row gives 53, on the keypad 101.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (keypad ? 96 : '0') + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Asterisk: return keypad ? 106 : 0xBA;
    case Qt::Key_Plus: return keypad ? 107 : 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return keypad ? 109 : 0xBD;
    case Qt::Key_Period: return keypad ? 110 : 0xBE;
    case Qt::Key_Slash: return keypad ? 111 : 0xBF;
    default: return kNoVirtualKey;
    }
}

// The character a key press types: control characters for Backspace, Tab,
// Enter, Escape and Ctrl+letter; the event's text for printable keys.
static QString CharactersOf(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace: return QString(QChar(8));
    case Qt::Key_Tab: return QString(QChar(9));
    case Qt::Key_Return:
    case Qt::Key_Enter: return QString(QChar(13));
    case Qt::Key_Escape: return QString(QChar(27));
    default: break;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    // AltGr can arrive as Ctrl+Alt, so that pair falls through to the event's text. Ctrl alone
    // types a control character for letters, such as 3 for Ctrl+C, and nothing for other keys.
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier)) {
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
            return QString(QChar(static_cast<char16_t>(1 + (e->key() - Qt::Key_A))));
        return {};
    }
    const QString text = e->text();
    if (text.isEmpty() || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F)
        return {};
    return text;
}

QString TCellEditor::FilterText(const QString& text)
{
    QString kept;
    for (QChar c : text) {
        char16_t key = c.unicode();
        // The handler gets the character by reference: zero drops it, another value replaces it.
        // The loop goes by UTF-16 units, so a character outside the basic plane arrives as two
        // calls.
        KeyPress(key);
        if (key != 0)
            kept += QChar(key);
    }
    return kept;
}

bool TCellEditor::PassesKeyFilter(char16_t) const { return true; }

bool TCellEditor::HonoursKey(QKeyCombination keys) const
{
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (!WantsKey(VirtualKey(keys.key(), modifiers), modifiers))
        return false;
    // The probe carries no text, so only control characters get to the filter: Ctrl+Z is asked
    // about as 26, while a plain letter yields no character and counts as honoured.
    const QKeyEvent press(QEvent::KeyPress, keys.key(), modifiers);
    for (QChar c : CharactersOf(&press))
        if (!PassesKeyFilter(c.unicode()))
            return false;
    return true;
}

bool TCellEditor::event(QEvent* e)
{
    // Qt sends this event before it looks for a matching shortcut. Accepting it claims the arrows
    // as ordinary key presses; ignoring it leaves Tab, Enter and Escape free for the window's
    // shortcuts. Other keys, and a failure inside Guard, fall to the edit box's own answer.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        bool decided = false;
        TApplication::Guard([&] {
            const int key = VirtualKey(k->key(), k->modifiers());
            if (!WantsKey(key, k->modifiers())) {
                k->ignore();
                decided = true;
            } else if (IsArrowKey(key)) {
                k->accept();
                decided = true;
            }
        });
        if (decided)
            return true;
    }
    return QLineEdit::event(e);
}

void TCellEditor::changeEvent(QEvent* e)
{
    TApplication::Guard([&] { HandleStateChange(e); });
}

void TCellEditor::HandleStateChange(QEvent* e)
{
    QLineEdit::changeEvent(e);
    // A new style can change the theming answer and with it the border width, so the margins are
    // worked out again.
    if (e->type() == QEvent::StyleChange)
        DrawBorder();
}

void TCellEditor::showEvent(QShowEvent* e)
{
    TApplication::Guard([&] {
        QLineEdit::showEvent(e);
        // Creates the window on the first show only; later shows find it allocated.
        HandleNeeded();
    });
}

void TCellEditor::paintEvent(QPaintEvent* e)
{
    TApplication::Guard([&] { HandlePaint(e); });
}

void TCellEditor::HandlePaint(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    // Opened only after the base has painted, since a widget can have one active painter at a
    // time.
    QPainter painter(this);
    if (!UsesDefaultPaint()) {
        painter.save();
        // PaintEditor draws with (0, 0) at the client area's corner and cannot spill onto the
        // border. The restore below brings back widget coordinates, which PaintBorder relies on.
        painter.setClipRect(ClientRect());
        painter.translate(ClientRect().topLeft());
        PaintEditor(painter);
        painter.restore();
    }
    PaintBorder(painter);
}

void TCellEditor::PaintBorder(QPainter& painter)
{
    if (FBorderWidth <= 0)
        return;
    const QRect r = rect();
    if (FBorderWidth == 1) {
        // Only the 1-pixel ring of the themed frame is painted.
        painter.save();
        // For a widget of 121 by 20 the inner 119 by 18 is cut out, so a style that also fills its
        // frame cannot cover the text painted before.
        painter.setClipRegion(QRegion(r).subtracted(QRegion(r.adjusted(1, 1, -1, -1))));
        QStyleOptionFrame option;
        option.initFrom(this);
        option.rect = r;
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
        painter.restore();
    } else {
        qDrawWinPanel(&painter, r, palette(), true);
    }
}

void TCellEditor::resizeEvent(QResizeEvent* e)
{
    TApplication::Guard([&] {
        QLineEdit::resizeEvent(e);
        Resized();
    });
}

void TCellEditor::focusInEvent(QFocusEvent* e)
{
    TApplication::Guard([&] { HandleFocusIn(e); });
}

void TCellEditor::HandleFocusIn(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    update();
    // Focus coming back from a popup menu is no new entry, just as HandleFocusOut does not count
    // the loss to it as an exit.
    if (e->reason() != Qt::PopupFocusReason && OnEnter)
        OnEnter(this);
}

void TCellEditor::focusOutEvent(QFocusEvent* e)
{
    TApplication::Guard([&] { HandleFocusOut(e); });
}

void TCellEditor::HandleFocusOut(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    update();
    // Forgotten on leaving, so a key press after the focus returns cannot be paired with a release
    // from before.
    FKeyWentUp = {};
    if (e->reason() == Qt::PopupFocusReason)
        return;
    // An error box that takes the focus has not been asked for by the user:
    // the rewrite waits until the field is really left, as it would only
    // raise the error on screen (or the one behind it) a second time.
    const bool toErrorBox = e->reason() == Qt::ActiveWindowFocusReason && TApplication::ShowingError();
    // The rewrite on leaving is an action of its own: when it fails, OnExit
    // still follows and sees the text it left.
    if (!toErrorBox)
        TApplication::Guard([this] { KillFocus(); });
    // Follows even when KillFocus was skipped for an error box.
    if (OnExit)
        OnExit(this);
}

void TCellEditor::KillFocus() {}

void TCellEditor::keyPressEvent(QKeyEvent* e)
{
    if (!TApplication::Guard([&] { HandleKeyPress(e); }))
        e->accept();
    // Cleared outside Guard, so the value never outlives this key press, even when a handler
    // throws.
    FHeldThroughRelease.reset();
}

void TCellEditor::HandleKeyPress(QKeyEvent* e)
{
    // A press with the key and the timestamp of the release just before it is
    // the second half of a repeat that came unmarked: the key never went up.
    const TKeyStamp released = std::exchange(FKeyWentUp, TKeyStamp{});
    const bool heldThrough =
        !e->isAutoRepeat() && released.Key == e->key() && released.Timestamp == e->timestamp();
    // FKeyWentDown is left alone here, so the time counts from the first press: down at 1000 with
    // a release and press at 1500 gives 500, the next pair at 1530 gives 530. The cast keeps the
    // difference right across a wrap of a 32-bit clock: from 4294967290 to 10 is 16 ms.
    if (heldThrough && FKeyWentDown.Key == e->key())
        FHeldThroughRelease = static_cast<uint32_t>(e->timestamp() - FKeyWentDown.Timestamp); // 32-bit clock
    else if (!e->isAutoRepeat())
        FKeyWentDown = {e->key(), e->timestamp()};

    const Qt::KeyboardModifiers shift = e->modifiers();
    int key = VirtualKey(e->key(), shift);
    // The handler may also change the key to another code. WantsKey below then judges the new
    // code, while the characters and the edit box still go by the original event.
    KeyDown(key, shift);
    if (key == 0) {
        e->accept();
        return;
    }
    const QString chars = CharactersOf(e);
    if (!WantsKey(key, shift)) {
        // Tab, Enter and Escape belong to the window (default and cancel
        // buttons); the character handler still sees Enter and Escape.
        if (key != 9)
            FilterText(chars);
        e->ignore();
        return;
    }
    if (!chars.isEmpty()) {
        const QString kept = FilterText(chars);
        if (kept.isEmpty()) {
            e->accept();
            return;
        }
        // The event's own text cannot be changed, so a replacement is inserted directly. insert
        // works on a read-only field too, hence the test for it, and control characters are not
        // inserted.
        if (kept != chars) {
            // A handler replaced the character: type the replacement instead.
            if (!isReadOnly() && kept.front().unicode() >= 0x20)
                insert(kept);
            e->accept();
            return;
        }
    }
    EditKey(e);
}

void TCellEditor::EditKey(QKeyEvent* e)
{
    // The base ignores keys it has no use for, which would pass them to the parent widget; the
    // accept has to come after it to overrule that.
    QLineEdit::keyPressEvent(e);
    // Keys the editor wants never travel on to the window.
    e->accept();
}

void TCellEditor::keyReleaseEvent(QKeyEvent* e)
{
    if (!TApplication::Guard([&] { HandleKeyRelease(e); }))
        e->accept();
}

void TCellEditor::HandleKeyRelease(QKeyEvent* e)
{
    QLineEdit::keyReleaseEvent(e);
    // Releases marked as repeats raise no OnKeyUp and leave no stamp, so a held key reports one
    // release at its end.
    if (e->isAutoRepeat())
        return;
    // Taken as a real release at once; a press that follows with the same
    // timestamp shows that it was not (HandleKeyPress).
    FKeyWentUp = {e->key(), e->timestamp()};
    int key = VirtualKey(e->key(), e->modifiers());
    KeyUp(key, e->modifiers());
}

void TCellEditor::mousePressEvent(QMouseEvent* e)
{
    if (!TApplication::Guard([&] { HandleMousePress(e); }))
        e->accept();
}

void TCellEditor::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt delivers the second press of a double click as this event alone.
    if (!TApplication::Guard([&] { HandleMousePress(e); }))
        e->accept();
}

void TCellEditor::HandleMousePress(QMouseEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick)
        QLineEdit::mouseDoubleClickEvent(e);
    else
        QLineEdit::mousePressEvent(e);
    // Comes before setFocus, so the handler runs ahead of OnEnter when the click brings the focus.
    // The position is relative to the client area: with a 2-pixel border, widget point (2, 2) is
    // reported as (0, 0).
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), e->position().toPoint() - ClientRect().topLeft());
    setFocus(Qt::MouseFocusReason);
}

void TCellEditor::mouseMoveEvent(QMouseEvent* e)
{
    if (!TApplication::Guard([&] { HandleMouseMove(e); }))
        e->accept();
}

void TCellEditor::HandleMouseMove(QMouseEvent* e) { QLineEdit::mouseMoveEvent(e); }

void TCellEditor::mouseReleaseEvent(QMouseEvent* e)
{
    if (!TApplication::Guard([&] { HandleMouseRelease(e); }))
        e->accept();
}

void TCellEditor::HandleMouseRelease(QMouseEvent* e) { QLineEdit::mouseReleaseEvent(e); }

void TCellEditor::wheelEvent(QWheelEvent* e)
{
    if (!TApplication::Guard([&] { HandleWheel(e); }))
        e->accept();
}

void TCellEditor::HandleWheel(QWheelEvent* e)
{
    // Fine-grained wheels send less than a notch at a time, so the remainder is carried over:
    // three events of 50 add up to 150, which makes one notch and leaves 30 for the next event.
    FWheelAccumulator += e->angleDelta().y();
    bool handled = false;
    const QPoint pos = e->position().toPoint() - ClientRect().topLeft();
    while (FWheelAccumulator >= kWheelDelta) {
        FWheelAccumulator -= kWheelDelta;
        // The call stands left of the ||, so every notch is delivered even after an earlier one
        // was handled.
        handled = DoMouseWheelUp(e->modifiers(), pos) || handled;
    }
    while (FWheelAccumulator <= -kWheelDelta) {
        FWheelAccumulator += kWheelDelta;
        handled = DoMouseWheelDown(e->modifiers(), pos) || handled;
    }
    // An event that completes no notch, or whose notches all went unhandled, is left to the edit
    // box.
    if (handled)
        e->accept();
    else
        QLineEdit::wheelEvent(e);
}

void TCellEditor::enterEvent(QEnterEvent* e)
{
    TApplication::Guard([&] {
        QLineEdit::enterEvent(e);
        MouseEnter();
    });
}

void TCellEditor::leaveEvent(QEvent* e)
{
    TApplication::Guard([&] {
        QLineEdit::leaveEvent(e);
        MouseLeave();
    });
}

void TCellEditor::inputMethodEvent(QInputMethodEvent* e)
{
    const bool done = TApplication::Guard([&] {
        // Committed text is typed text: it passes the character handler too.
        if (e->commitString().isEmpty()) {
            // Text still being composed is not filtered; it meets the character handler only once
            // it is committed.
            QLineEdit::inputMethodEvent(e);
            return;
        }
        // The event is rebuilt around the filtered text, with the composition state and the
        // replaced range carried over unchanged.
        QInputMethodEvent filtered(e->preeditString(), e->attributes());
        filtered.setCommitString(FilterText(e->commitString()), e->replacementStart(), e->replacementLength());
        QLineEdit::inputMethodEvent(&filtered);
        // The edit box worked on the copy, so the original has to be accepted here.
        e->accept();
    });
    if (!done)
        e->accept();
}

void TCellEditor::contextMenuEvent(QContextMenuEvent* e)
{
    if (!TApplication::Guard([&] { HandleContextMenu(e); }))
        e->accept();
}

void TCellEditor::HandleContextMenu(QContextMenuEvent* e) { QLineEdit::contextMenuEvent(e); }

void TCellEditor::dropEvent(QDropEvent* e)
{
    // A drop that failed inserted nothing: the source keeps its text.
    if (!TApplication::Guard([&] { HandleDrop(e); }))
        e->ignore();
}

// Dropped text goes in without FilterText, so OnKeyPress does not see it; an override that
// restricts characters has to do so itself.
void TCellEditor::HandleDrop(QDropEvent* e) { QLineEdit::dropEvent(e); }

} // namespace pulsino
