#pragma once
// The common base of the value editors: a one-line edit box that draws its own
// border (1 pixel themed, 2 pixels sunken classic, none for bsNone) and reserves
// it as contents margins, carries the layout settings that its descendants turn
// into the text rectangle, raises OnChange/OnEdit through Change and DoEdit, and
// offers typed access to its content through virtual operations.
//
// Keys reach handlers as virtual-key codes (Enter 13, Esc 27, Up 38, Down 40);
// a KeyDown handler that zeroes the key stops all further handling of it.

#include <QLineEdit>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "SharedCommon.h"

class QPainter;

namespace pulsino {

class TCellEditor;

using TNotifyEvent = std::function<void(TCellEditor* sender)>;
using TEditEvent = std::function<void(TCellEditor* sender)>;
using TKeyEvent = std::function<void(TCellEditor* sender, int& key, Qt::KeyboardModifiers shift)>;
using TKeyPressEvent = std::function<void(TCellEditor* sender, char16_t& key)>;
using TMouseEvent =
    std::function<void(TCellEditor* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos)>;

class TCellEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit TCellEditor(QWidget* parent = nullptr);
    ~TCellEditor() override;

    // Typed access to the content, in slot order.
    virtual bool UsesDefaultPaint() const;
    virtual void PaintEditor(QPainter& painter);
    virtual bool GetAsBoolean() const;
    virtual double GetAsDateTime() const; // days since 1899-12-30
    virtual double GetAsFloat() const;
    virtual int32_t GetAsInteger() const;
    virtual std::string GetAsString() const;
    virtual void SetAsBoolean(bool value);
    virtual void SetAsDateTime(double value);
    virtual void SetAsFloat(double value);
    virtual void SetAsInteger(int32_t value);
    virtual void SetAsString(const std::string& value);
    virtual void BeginEditing();
    virtual void ClearEditor();
    virtual void SelectAllText();

    // Copies the settings of another editor; this class knows no source and
    // throws EConvertError "Cannot assign a <source> to a <this>".
    virtual void CopyEditorFrom(const TCellEditor& source);

    // The text. Setting a different text raises OnChange (unless loading), then
    // OnEdit; an equal text raises nothing. Typing raises neither.
    QString Text() const { return text(); }
    void SetText(const QString& value);
    void setText(const QString& value) { SetText(value); } // hides the silent base setter

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value); // re-creates the window, also for an equal value
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    int Margin() const { return FMargin; }
    void SetMargin(int value); // re-creates the window, also for an equal value
    TVerticalAlignment VerticalAlignment() const { return FVerticalAlignment; }
    void SetVerticalAlignment(TVerticalAlignment value); // re-creates the window, also for an equal value

    // Whether Tab reaches the editor; a click focuses it either way.
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool value);

    // Width of the border on each side: 0 for bsNone, else 1 themed, 2 classic.
    int BorderWidth() const { return FBorderWidth; }
    // Sets the border width from the current theming answer and repaints it.
    void DrawBorder();
    // The client area (inside the border), in widget coordinates.
    QRect ClientRect() const { return contentsRect(); }

    // While loading (the window being built from its description) Change stays
    // silent; OnEdit is still raised. Nests.
    void BeginLoading() { ++FLoading; }
    void EndLoading();
    bool Loading() const { return FLoading > 0; }

    // The window's life: created when first shown or when a setting needs it,
    // created again when a layout setting changes.
    bool HandleAllocated() const { return FHandleAllocated; }
    void HandleNeeded();
    void RecreateWnd();

    TNotifyEvent OnChange;
    TEditEvent OnEdit;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown;

    // The virtual-key code of a key event (letters 65-90, Enter 13, Up 38...);
    // 255 for keys without one.
    static int VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    // Raises OnChange unless loading.
    virtual void Change();
    // Raises OnEdit; the text is not passed on.
    virtual void DoEdit(const QString& text);
    // Window creation: sets the border. Descendants add their own steps.
    virtual void CreateWnd();
    // The client area changed size (resize or border change).
    virtual void Resized();
    // A key went down: raises OnKeyDown. Zero the key to stop its handling.
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
    // A key went up: raises OnKeyUp.
    virtual void KeyUp(int& key, Qt::KeyboardModifiers shift);
    // A character: raises OnKeyPress. Zero it to cancel it.
    virtual void KeyPress(char16_t& key);
    // One wheel notch (120) down or up; answer true when handled.
    virtual bool DoMouseWheelDown(Qt::KeyboardModifiers shift, QPoint pos);
    virtual bool DoMouseWheelUp(Qt::KeyboardModifiers shift, QPoint pos);
    // The pointer entered or left the editor.
    virtual void MouseEnter();
    virtual void MouseLeave();
    // After the text was replaced through SetText.
    virtual void TextChanged();
    // The focus left the editor (not for a popup menu); runs before OnExit, so
    // OnExit sees what this step leaves in the editor.
    virtual void KillFocus();
    // Whether the editor wants the key for itself rather than leaving it to the window.
    virtual bool WantsKey(int key, Qt::KeyboardModifiers shift) const;

    // Whether the key filter lets a typed character through, asked without
    // typing it (no OnKeyPress). Every character passes here.
    virtual bool PassesKeyFilter(char16_t key) const;
    // Whether a key combination reaches the edit box rather than being kept
    // from it (Tab) or cancelled by the key filter (a numeric field's Ctrl+Z).
    bool HonoursKey(QKeyCombination keys) const;

    // While KeyDown runs for a key-down that goes on holding a key across a
    // release sent in the middle of the keyboard's own repeat (X11 sends a
    // release and a press with one timestamp, and Qt does not always mark them
    // as a repeat): for how many ms the key has been down. Empty otherwise.
    std::optional<uint32_t> KeyHeldThroughRelease() const { return FHeldThroughRelease; }

    // Qt calls these. Each runs its work under TApplication::Guard, so an
    // error of ours ends the event here and never unwinds into Qt; a failed
    // input event is accepted, so it goes no further. They are final:
    // descendants override the steps (Handle..., KeyDown, Resized and so on).
    bool event(QEvent* e) final;
    void changeEvent(QEvent* e) final;
    void showEvent(QShowEvent* e) final;
    void paintEvent(QPaintEvent* e) final;
    void resizeEvent(QResizeEvent* e) final;
    void focusInEvent(QFocusEvent* e) final;
    void focusOutEvent(QFocusEvent* e) final;
    void keyPressEvent(QKeyEvent* e) final;
    void keyReleaseEvent(QKeyEvent* e) final;
    void mousePressEvent(QMouseEvent* e) final;
    void mouseDoubleClickEvent(QMouseEvent* e) final;
    void mouseMoveEvent(QMouseEvent* e) final;
    void mouseReleaseEvent(QMouseEvent* e) final;
    void wheelEvent(QWheelEvent* e) final;
    void enterEvent(QEnterEvent* e) final;
    void leaveEvent(QEvent* e) final;
    void inputMethodEvent(QInputMethodEvent* e) final;
    void contextMenuEvent(QContextMenuEvent* e) final;
    void dropEvent(QDropEvent* e) final;

    // The steps of those events, each starting with the edit box's own handling.
    virtual void HandleStateChange(QEvent* e);
    virtual void HandlePaint(QPaintEvent* e);
    virtual void HandleFocusIn(QFocusEvent* e);
    virtual void HandleFocusOut(QFocusEvent* e);
    // Any mouse button pressed, the second press of a double click included:
    // OnMouseDown, then the editor takes the focus.
    virtual void HandleMousePress(QMouseEvent* e);
    virtual void HandleMouseMove(QMouseEvent* e);
    virtual void HandleMouseRelease(QMouseEvent* e);
    virtual void HandleContextMenu(QContextMenuEvent* e);
    virtual void HandleDrop(QDropEvent* e);

    // Handles a key press after KeyDown and the character filter let it through.
    virtual void EditKey(QKeyEvent* e);

private:
    // A key and the time of its event (the platform's milliseconds).
    struct TKeyStamp {
        int Key = 0;
        quint64 Timestamp = 0;
    };

    void PaintBorder(QPainter& painter);
    // Runs KeyPress over the characters of a key event; returns the survivors.
    QString FilterText(const QString& text);
    void HandleKeyPress(QKeyEvent* e);
    void HandleKeyRelease(QKeyEvent* e);
    void HandleWheel(QWheelEvent* e);

    TAlignment FAlignment = taLeftJustify;
    TBorderStyle FBorderStyle = bsSingle;
    int FMargin = 0;
    TVerticalAlignment FVerticalAlignment = vaMiddle;
    int FBorderWidth = -1;
    int FLoading = 0;
    bool FHandleAllocated = false;
    int FWheelAccumulator = 0;
    TKeyStamp FKeyWentDown; // the first press of the key held last
    TKeyStamp FKeyWentUp;   // the last release, kept for the key-down right after it
    std::optional<uint32_t> FHeldThroughRelease;
};

} // namespace pulsino
