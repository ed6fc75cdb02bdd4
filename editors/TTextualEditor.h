#pragma once
// The cell editor whose text is a line of an edit box. It lays the text out in
// a formatting rectangle (alignment, margin, vertical placement, room for a
// preview box), offers a read-only switch, selection on entry, a select-all
// strip at the left edge with its own cursor, and raises Change and DoEdit
// whenever the program replaces the text.

#include <QClipboard>

#include "TCellEditor.h"

class QMenu;

namespace pulsino {

using TCustomPreviewDrawEvent = std::function<void(TCellEditor* sender, QPainter& canvas, QRect previewRect)>;

class TTextualEditor : public TCellEditor {
    Q_OBJECT
public:
    explicit TTextualEditor(QWidget* parent = nullptr);
    ~TTextualEditor() override;

    void PaintEditor(QPainter& painter) override;
    void SetAsString(const std::string& value) override;
    void BeginEditing() override;
    void ClearEditor() override;
    void SelectAllText() override;

    // The formatting rectangle of the text in client coordinates, as
    // (Left, Top, Right - Left, Bottom - Top).
    virtual QRect GetEditRect() const;
    // Draws the inside of the preview box.
    virtual void DrawPreview(QPainter& painter, QRect previewRect);

    // Applies GetEditRect to the text layout.
    void UpdateEditRect();
    // Height of a text line in the editor's font.
    virtual int MeasureTextHeight() const;

    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
    bool ReadOnly() const { return FReadOnly; }
    // Applied to the edit box only when it changes; kept across re-creations.
    void SetReadOnly(bool value);
    void setReadOnly(bool value) { SetReadOnly(value); } // keeps ReadOnly in step with the edit box
    bool ShowPreview() const { return FShowPreview; }
    void SetShowPreview(bool value); // re-lays the text also for an equal value

    // Caret and selection: the start (the caret when nothing is selected), its
    // length, the selected text. Setting the start places the caret there.
    int SelectionStart() const;
    void SetSelectionStart(int value);
    int SelectionLength() const;
    QString SelectedText() const;

    // Pastes the clipboard's text; every paste path (keys, context menu,
    // middle click, drop) ends in PasteText.
    void Paste();
    // The standard context menu with its Paste bound to Paste(); the caller owns it.
    QMenu* CreateContextMenu();

    TCustomPreviewDrawEvent OnCustomPreviewDraw;

protected:
    // Calls OnCustomPreviewDraw.
    virtual void CustomPreviewDraw(QPainter& painter, QRect previewRect);
    // Inserts `clip` over the selection; read-only editors are never reached.
    virtual void PasteText(const QString& clip);

    void CreateWnd() override;
    void Resized() override;
    void KeyPress(char16_t& key) override;
    void TextChanged() override;
    bool WantsKey(int key, Qt::KeyboardModifiers shift) const override;
    void EditKey(QKeyEvent* e) override;

    bool PassesKeyFilter(char16_t key) const override;

    void HandleStateChange(QEvent* e) override;
    void HandlePaint(QPaintEvent* e) override;
    void HandleFocusIn(QFocusEvent* e) override;
    void HandleMousePress(QMouseEvent* e) override;
    void HandleMouseMove(QMouseEvent* e) override;
    void HandleMouseRelease(QMouseEvent* e) override;
    void HandleContextMenu(QContextMenuEvent* e) override;
    void HandleDrop(QDropEvent* e) override;

private:
    // Whether a client x lies in the select-all strip.
    bool InSelectStrip(const QPointF& widgetPos) const;
    void ApplyAlignment();
    // Paints the client columns outside the formatting rectangle with the
    // background: the edit box lets a scrolled text run two pixels beyond it.
    void ClearMargins(QPainter& painter);
    // Leaves out of the menu the shortcuts of keys this field cancels.
    void HideUnhonouredShortcuts(QMenu& menu) const;

    bool FAutoSelect = false;
    bool FReadOnly = false;
    bool FShowPreview = false;
};

} // namespace pulsino
