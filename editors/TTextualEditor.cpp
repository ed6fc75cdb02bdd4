#include "TTextualEditor.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

#include "Application.h"

namespace pulsino {

namespace {

// QLineEdit keeps this much room left and right of its text line inside the
// text margins; the formatting rectangle already includes it.
constexpr int kLineEditHorizontalPad = 2;
// Offset of the text when the preview box is shown.
constexpr int kPreviewOffset = 27;
// Client columns 0 to kSelectStripRight select the whole text.
constexpr int kSelectStripRight = 2;

} // namespace

TTextualEditor::TTextualEditor(QWidget* parent) : TCellEditor(parent)
{
    setAcceptDrops(true);
    UpdateEditRect();
}

TTextualEditor::~TTextualEditor() = default;

void TTextualEditor::PaintEditor(QPainter& painter) { TCellEditor::PaintEditor(painter); }

void TTextualEditor::SetAsString(const std::string& value) { SetText(QString::fromStdString(value)); }

void TTextualEditor::BeginEditing()
{
    TCellEditor::BeginEditing();
    SetSelectionStart(static_cast<int>(Text().size()));
}

void TTextualEditor::ClearEditor() { SetText(QString()); }

void TTextualEditor::SelectAllText() { selectAll(); }

QRect TTextualEditor::GetEditRect() const
{
    const QRect client = ClientRect();
    const int cw = client.width();
    const int ch = client.height();
    const int m = Margin();
    const int h = MeasureTextHeight();
    int left = m + 2;
    const int right = cw - m - 1;
    int top = 0;
    switch (VerticalAlignment()) {
    case vaTop: top = m; break;
    case vaMiddle: top = (ch - 1) / 2 - h / 2; break;
    case vaBottom: top = ch - m - h; break;
    }
    if (FShowPreview)
        left += kPreviewOffset;
    return QRect(left, top, right - left, h);
}

void TTextualEditor::DrawPreview(QPainter& painter, QRect previewRect) { CustomPreviewDraw(painter, previewRect); }

void TTextualEditor::CustomPreviewDraw(QPainter& painter, QRect previewRect)
{
    if (OnCustomPreviewDraw)
        OnCustomPreviewDraw(this, painter, previewRect);
}

void TTextualEditor::UpdateEditRect()
{
    const QRect client = ClientRect();
    const QRect r = GetEditRect();
    // The line is centred in what the margins leave, which is exactly its height.
    setTextMargins(r.left() - kLineEditHorizontalPad, r.top(),
                   client.width() - (r.left() + r.width()) - kLineEditHorizontalPad,
                   client.height() - (r.top() + r.height()));
}

int TTextualEditor::MeasureTextHeight() const { return QFontMetrics(font()).height(); }

void TTextualEditor::SetReadOnly(bool value)
{
    if (value == FReadOnly)
        return;
    FReadOnly = value;
    HandleNeeded();
    QLineEdit::setReadOnly(value);
    setCursor(Qt::IBeamCursor);
}

void TTextualEditor::SetShowPreview(bool value)
{
    FShowPreview = value;
    HandleNeeded();
    UpdateEditRect();
    update();
}

int TTextualEditor::SelectionStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void TTextualEditor::SetSelectionStart(int value)
{
    deselect();
    setCursorPosition(std::clamp(value, 0, static_cast<int>(Text().size())));
}

int TTextualEditor::SelectionLength() const { return hasSelectedText() ? selectionLength() : 0; }

QString TTextualEditor::SelectedText() const { return selectedText(); }

void TTextualEditor::Paste() { PasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); }

void TTextualEditor::PasteText(const QString& clip)
{
    if (!isReadOnly())
        insert(clip);
}

QMenu* TTextualEditor::CreateContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    menu->setFont(font()); // a popup would otherwise take the system font
    // The edit box's own paste would bypass PasteText. Its action is known by
    // its (translated) caption, the part before the shortcut.
    const QString pasteCaption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) != pasteCaption)
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] {
            if (!isReadOnly())
                TApplication::Guard([this] { Paste(); });
        });
    }
    HideUnhonouredShortcuts(*menu);
    return menu;
}

void TTextualEditor::HideUnhonouredShortcuts(QMenu& menu) const
{
    // The commands stay and work; only a key the field would not take is not shown.
    for (QAction* action : menu.actions()) {
        const QString caption = action->text().section(QLatin1Char('\t'), 0, 0);
        const QKeySequence keys(action->text().section(QLatin1Char('\t'), 1), QKeySequence::NativeText);
        if (!keys.isEmpty() && !HonoursKey(keys[0]))
            action->setText(caption);
    }
}

void TTextualEditor::CreateWnd()
{
    TCellEditor::CreateWnd();
    ApplyAlignment();
    UpdateEditRect();
    // A re-created edit box stays read-only when ReadOnly is set.
    if (isReadOnly() != FReadOnly) {
        QLineEdit::setReadOnly(FReadOnly);
        setCursor(Qt::IBeamCursor);
    }
}

void TTextualEditor::ApplyAlignment()
{
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (Alignment() == taRightJustify)
        horizontal = Qt::AlignRight;
    else if (Alignment() == taCenter)
        horizontal = Qt::AlignHCenter;
    setAlignment(horizontal | Qt::AlignVCenter);
}

void TTextualEditor::Resized()
{
    TCellEditor::Resized();
    UpdateEditRect();
}

void TTextualEditor::KeyPress(char16_t& key)
{
    TCellEditor::KeyPress(key);
    if (!TTextualEditor::PassesKeyFilter(key))
        key = 0;
}

void TTextualEditor::TextChanged()
{
    TCellEditor::TextChanged();
    Change();
    DoEdit(Text());
    update();
}

bool TTextualEditor::PassesKeyFilter(char16_t key) const
{
    // One line only: a carriage return never reaches the text.
    return TCellEditor::PassesKeyFilter(key) && key != 13;
}

bool TTextualEditor::WantsKey(int key, Qt::KeyboardModifiers) const
{
    // Like a multi-line edit box: every key but Tab.
    return key != 9;
}

void TTextualEditor::EditKey(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Paste) || e->key() == Qt::Key_Paste) {
        if (!isReadOnly())
            Paste();
        e->accept();
        return;
    }
    TCellEditor::EditKey(e);
}

void TTextualEditor::HandleStateChange(QEvent* e)
{
    TCellEditor::HandleStateChange(e);
    if (e->type() == QEvent::FontChange)
        UpdateEditRect();
}

void TTextualEditor::HandlePaint(QPaintEvent* e)
{
    TCellEditor::HandlePaint(e);
    const QRect client = ClientRect();
    const int ch = client.height();
    QPainter painter(this);
    painter.translate(client.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), client.size()));
    ClearMargins(painter);
    if (!FShowPreview)
        return;
    // A 1-pixel black frame over (1, 1) to (21, CH - 1), last column x 20.
    const QRect frame(1, 1, 20, ch - 2);
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), Qt::black);
    painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), Qt::black);
    painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), Qt::black);
    painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), Qt::black);
    DrawPreview(painter, frame.adjusted(1, 1, -1, -1));
}

void TTextualEditor::ClearMargins(QPainter& painter)
{
    const QRect client = ClientRect();
    const QRect text = GetEditRect();
    const QBrush background = palette().brush(backgroundRole());
    const int right = text.left() + text.width();
    painter.fillRect(QRect(0, 0, text.left(), client.height()), background);
    painter.fillRect(QRect(right, 0, client.width() - right, client.height()), background);
}

void TTextualEditor::HandleFocusIn(QFocusEvent* e)
{
    const bool hadSelection = hasSelectedText();
    const int start = SelectionStart();
    const int length = SelectionLength();
    const int caret = cursorPosition();
    TCellEditor::HandleFocusIn(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    if (FAutoSelect) {
        SelectAllText();
    } else if (hadSelection) {
        // The edit box would select all on Tab; entry leaves the selection alone.
        if (caret == start)
            setSelection(start + length, -length);
        else
            setSelection(start, length);
    } else {
        deselect();
        setCursorPosition(caret);
    }
}

bool TTextualEditor::InSelectStrip(const QPointF& widgetPos) const
{
    return widgetPos.x() - ClientRect().left() <= kSelectStripRight;
}

void TTextualEditor::HandleMousePress(QMouseEvent* e)
{
    TCellEditor::HandleMousePress(e);
    if (InSelectStrip(e->position()))
        SelectAllText();
}

void TTextualEditor::HandleMouseMove(QMouseEvent* e)
{
    TCellEditor::HandleMouseMove(e);
    setCursor(InSelectStrip(e->position()) ? ScreenCursor(crReversedArrow) : QCursor(Qt::IBeamCursor));
}

void TTextualEditor::HandleMouseRelease(QMouseEvent* e)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (e->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The selection paste of X11 goes through PasteText like any other.
        if (!isReadOnly()) {
            SetSelectionStart(cursorPositionAt(e->position().toPoint()));
            PasteText(clipboard->text(QClipboard::Selection));
        }
        e->accept();
        return;
    }
    TCellEditor::HandleMouseRelease(e);
}

void TTextualEditor::HandleContextMenu(QContextMenuEvent* e)
{
    // Not exec(): a nested loop could delete the editor, and the menu with it,
    // under this call. The menu is the editor's child and goes when it closes.
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
}

void TTextualEditor::HandleDrop(QDropEvent* e)
{
    if (isReadOnly() || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    const int pos = cursorPositionAt(e->position().toPoint());
    if (e->source() == this && hasSelectedText() && pos >= selectionStart() &&
        pos <= selectionStart() + selectionLength()) {
        e->ignore();
        return;
    }
    // A drop is a paste at the drop point; dragging never removes the source text.
    SetSelectionStart(pos);
    PasteText(e->mimeData()->text());
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

} // namespace pulsino
