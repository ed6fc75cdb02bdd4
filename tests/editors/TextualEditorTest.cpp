/*
 * Exercises the textual editor, a widget built on QLineEdit, and the numeric one beside it through
 * Qt events and off-screen painting. Layout tests compare the formatting rectangle with the
 * margins given to the line edit and with pixels or caret positions after a paint. Input tests
 * send keys and clicks and read back text, selection and handler calls. Tests with absolute pixel
 * numbers first fix the application style, since the border decides where the client area starts.
 * Tests that need focus put their editors into an active host window.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "EditorTestSupport.h"
#include "QtTestSupport.h"

namespace pulsino {
namespace {

// A text line 13 pixels high whatever the font, and the caret rectangle in reach.
class FixedHeightEditor : public TTextualEditor {
public:
    using QLineEdit::cursorRect;
    // With a constant height the expected tops and bottoms in the tables hold on a machine with
    // any fonts.
    int MeasureTextHeight() const override { return 13; }
};

// Edges are in client coordinates, with right and bottom exclusive: one past the last column or
// row.
struct EditRectCase {
    TVerticalAlignment va;
    int margin;
    bool preview;
    int left, top, right, bottom;
};

class EditRect : public ::testing::TestWithParam<EditRectCase> {};

TEST_P(EditRect, shouldPlaceTheLineInTheClientArea)
{
    // Classic border: a 20-pixel editor has a 16-pixel client area, width 117.
    test::StyleScope windows("Windows");
    // Built inside the style scope and destroyed before it ends, so the editor has the Windows
    // border throughout.
    FixedHeightEditor editor;
    editor.SetVerticalAlignment(GetParam().va);
    editor.SetMargin(GetParam().margin);
    editor.SetShowPreview(GetParam().preview);
    editor.show();
    // The table is worked out for this client size, so a different one stops the case here instead
    // of failing on every edge.
    ASSERT_EQ(editor.ClientRect().size(), QSize(117, 16));
    const QRect r = editor.GetEditRect();
    EXPECT_EQ(r.left(), GetParam().left);
    EXPECT_EQ(r.top(), GetParam().top);
    // QRect::right() and bottom() give the last pixel inside, so the exclusive edges are summed
    // from position and size.
    EXPECT_EQ(r.left() + r.width(), GetParam().right);
    EXPECT_EQ(r.top() + r.height(), GetParam().bottom);
    // The rectangle is what the text layout gets (the line edit pads 2 pixels left and right).
    EXPECT_EQ(editor.textMargins(),
              QMargins(r.left() - 2, r.top(), 117 - GetParam().right - 2, 16 - GetParam().bottom));
}

// The 13-pixel line leaves 3 of 16 rows free: middle starts at 3 / 2 = 1, top at 0, bottom at 3. A
// margin of 3 pushes the top line down to 3 and the bottom line up to 0, and moves left from 2 to
// 5 and right from 116 to 113. The preview moves only the left edge, 2 + 27 = 29.
INSTANTIATE_TEST_SUITE_P(All, EditRect,
                         ::testing::Values(EditRectCase{vaMiddle, 0, false, 2, 1, 116, 14},
                                           EditRectCase{vaTop, 0, false, 2, 0, 116, 13},
                                           EditRectCase{vaBottom, 0, false, 2, 3, 116, 16},
                                           EditRectCase{vaMiddle, 0, true, 29, 1, 116, 14},
                                           EditRectCase{vaTop, 3, false, 5, 3, 113, 16},
                                           EditRectCase{vaBottom, 3, false, 5, 0, 113, 13}));

// Only differences between editors are compared, so the border of whatever style is in force
// cancels out.
TEST(EditRect, shouldMoveTheRealTextByThePreviewOffsetAndTheMargin)
{
    FixedHeightEditor plain;
    FixedHeightEditor preview;
    FixedHeightEditor top0;
    FixedHeightEditor top3;
    preview.SetShowPreview(true);
    top0.SetVerticalAlignment(vaTop);
    top3.SetVerticalAlignment(vaTop);
    top3.SetMargin(3);
    for (FixedHeightEditor* e : {&plain, &preview, &top0, &top3}) {
        e->SetText("12");
        e->show();
        // At position 0 the caret marks where the text begins, so its rectangle shows the layout
        // and not the width of the digits.
        e->setCursorPosition(0);
        (void)e->grab(); // the line edit places its line when it paints
    }
    // The same 27 pixels as between left edges 2 and 29 in the table above.
    EXPECT_EQ(preview.cursorRect().left() - plain.cursorRect().left(), 27);
    EXPECT_EQ(top3.cursorRect().top() - top0.cursorRect().top(), 3);
    EXPECT_EQ(top3.cursorRect().left() - top0.cursorRect().left(), 3);
}

TEST(EditRect, shouldFollowAResize)
{
    FixedHeightEditor editor;
    editor.show();
    // Resized after show(), because Qt holds back the resize event of a hidden widget until it is
    // shown.
    editor.resize(200, 40);
    const QRect r = editor.GetEditRect();
    EXPECT_EQ(editor.textMargins().top(), r.top());
    EXPECT_EQ(editor.textMargins().bottom(), editor.ClientRect().height() - (r.top() + r.height()));
}

TEST(EditRect, shouldFollowTheFont)
{
    // The plain editor is needed here: FixedHeightEditor would answer 13 for any font.
    TTextualEditor editor;
    editor.resize(121, 40);
    editor.show();
    QFont font = editor.font();
    font.setPixelSize(24);
    editor.setFont(font);
    const QRect r = editor.GetEditRect();
    EXPECT_EQ(r.height(), QFontMetrics(font).height());
    EXPECT_EQ(editor.textMargins().top(), r.top());
}

// Local and global position are the same point, which will do for handlers that look at the local
// one. The y of 10 is fixed because the callers vary only the column.
QMouseEvent MouseAt(QEvent::Type type, int x, Qt::MouseButton button = Qt::NoButton)
{
    const QPointF pos(x, 10);
    return QMouseEvent(type, pos, pos, button, button, Qt::NoModifier);
}

// A text too long for its field scrolls. Whatever the alignment and the scroll
// position, no ink reaches the client columns outside the formatting
// rectangle (a four-digit BPM in a 52-pixel display lost its first digit there).
TEST(EditRect, shouldKeepAScrolledTextOutOfTheMargins)
{
    for (TAlignment alignment : {taLeftJustify, taRightJustify}) {
        for (bool caretAtEnd : {false, true}) {
            SCOPED_TRACE(std::to_string(alignment) + (caretAtEnd ? " end" : " start"));
            TTextualEditor editor;
            // Pure black on pure white lets any pixel that is not white count as ink, antialiased
            // edges included.
            QPalette colours = editor.palette();
            colours.setColor(QPalette::Base, Qt::white);
            colours.setColor(QPalette::Text, Qt::black);
            editor.setPalette(colours);
            editor.resize(52, 18);
            editor.SetAlignment(alignment);
            editor.SetText("1719.4820 1719.4820 1719.4820");
            editor.show();
            // The caret decides the scroll position: at the end the last characters are in view,
            // at 0 the first.
            editor.setCursorPosition(caretAtEnd ? static_cast<int>(editor.Text().size()) : 0);
            const QImage image = editor.grab().toImage();
            const QRect client = editor.ClientRect();
            const QRect text = editor.GetEditRect();
            int inkInside = 0;
            for (int x = 0; x < client.width(); ++x) {
                // Columns are counted from the client's left edge, as the formatting rectangle is;
                // the border is added only when the pixel is read.
                const bool margin = x < text.left() || x >= text.left() + text.width();
                for (int y = 0; y < client.height(); ++y) {
                    const bool ink = image.pixelColor(client.left() + x, client.top() + y) != QColor(Qt::white);
                    if (margin) {
                        // The assertion leaves the test at the first stray pixel, so a shifted
                        // text gives one message and not hundreds.
                        ASSERT_FALSE(ink) << "client x " << x << ", y " << y;
                    }
                    inkInside += ink ? 1 : 0;
                }
            }
            // An empty field would pass the margin check too, so some ink must be found inside.
            EXPECT_GT(inkInside, 0);
        }
    }
}

TEST(SelectStrip, shouldShowTheMirroredArrowOverClientColumnsZeroToTwo)
{
    test::StyleScope fusion("Fusion"); // 1-pixel border: client x = widget x - 1
    TTextualEditor editor;
    editor.show();
    // 2 is the last column of the strip and 3 the first beyond it, so an edge moved by one pixel
    // is caught.
    for (int clientX : {0, 1, 2, 3, 10}) {
        QMouseEvent move = MouseAt(QEvent::MouseMove, clientX + 1);
        // sendEvent() returns after the move has been handled, so the cursor can be read at once.
        QApplication::sendEvent(&editor, &move);
        EXPECT_EQ(editor.cursor().shape(), clientX <= 2 ? Qt::BitmapCursor : Qt::IBeamCursor) << clientX;
    }
}

TEST(SelectStrip, shouldSelectAllOnAClickInTheStripOnly)
{
    test::StyleScope fusion("Fusion");
    test::Host host;
    TTextualEditor editor(&host);
    ASSERT_TRUE(host.ShowActive());
    editor.SetText("120.5");
    for (int clientX : {0, 2, 3}) {
        // Without this the selection made by the click at 0 would still be there and could pass
        // for the result of the click at 2.
        editor.deselect();
        QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(clientX + 1, 10));
        EXPECT_EQ(editor.SelectedText(), clientX <= 2 ? QString("120.5") : QString()) << clientX;
    }
    EXPECT_TRUE(editor.hasFocus());
}

// QLineEdit sends ReadOnlyChange only when its flag really changes, so the count tells how often a
// new value reached the edit box.
class ReadOnlyChangeCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ReadOnlyChange)
            ++Count;
        // False passes the event on, so the editor still handles what is being counted.
        return false;
    }
};

TEST(ReadOnly, shouldReachTheEditBoxOnceAndSurviveARecreation)
{
    TTextualEditor editor;
    ReadOnlyChangeCounter counter;
    editor.installEventFilter(&counter);
    editor.SetReadOnly(true);
    editor.SetReadOnly(true);
    EXPECT_EQ(counter.Count, 1);
    EXPECT_TRUE(editor.HandleAllocated());
    editor.SetAlignment(taRightJustify); // re-creates the window
    EXPECT_TRUE(editor.isReadOnly());
    editor.show();
    editor.SetText("5");
    QTest::keyClicks(&editor, "7");
    EXPECT_EQ(editor.Text(), "5");
    editor.SetReadOnly(false);
    // The caret stands behind the "5", so the typed digit is appended: "57".
    QTest::keyClicks(&editor, "7");
    EXPECT_EQ(editor.Text(), "57");
    // The edit box's own setter goes through ReadOnly, so a re-creation keeps it.
    editor.setReadOnly(true);
    EXPECT_TRUE(editor.ReadOnly());
    editor.SetMargin(0);
    EXPECT_TRUE(editor.isReadOnly());
}

TEST(TextEvents, shouldRaiseChangeThenEditOnlyForANewTextSetByTheProgram)
{
    TTextualEditor editor;
    editor.show();
    test::EventLog log;
    log.Attach(editor);
    editor.SetText("abc");
    EXPECT_EQ(log.Names, (std::vector<std::string>{"change", "edit"}));
    // Neither the same text again nor typed keys add to the log, so it stays at two names.
    // Clearing "abcxy" adds two more, and clearing the empty field adds none.
    editor.SetText("abc");
    QTest::keyClicks(&editor, "xy");
    EXPECT_EQ(editor.Text(), "abcxy");
    EXPECT_EQ(log.Names.size(), 2u);
    editor.ClearEditor();
    EXPECT_EQ(log.Names.size(), 4u);
    editor.ClearEditor();
    EXPECT_EQ(log.Names.size(), 4u);
}

TEST(EnterKey, shouldNeverAddALineButShowTheCarriageReturnToOnKeyPress)
{
    TTextualEditor editor;
    editor.show();
    editor.SetText("ab");
    std::vector<int> pressed;
    // The handler gets the character by reference and sees 13, the carriage return, exactly once,
    // though the text stays "ab".
    editor.OnKeyPress = [&](TCellEditor*, char16_t& key) { pressed.push_back(key); };
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.Text(), "ab");
    EXPECT_EQ(pressed, (std::vector<int>{13}));
}

TEST(KeyDown, shouldStopTheKeyWhenAHandlerZeroesIt)
{
    TTextualEditor editor;
    editor.show();
    std::vector<int> down;
    // Qt's key codes for letters are the capitals with or without Shift, so typing "b" arrives as
    // 'B'. The code is recorded before it is zeroed, which is why both keys are in the list but
    // only "a" in the text.
    editor.OnKeyDown = [&](TCellEditor*, int& key, Qt::KeyboardModifiers) {
        down.push_back(key);
        if (key == 'B')
            key = 0;
    };
    QTest::keyClicks(&editor, "ab");
    EXPECT_EQ(editor.Text(), "a");
    EXPECT_EQ(down, (std::vector<int>{'A', 'B'}));
}

struct AutoSelectCase {
    bool autoSelect;
    QString selected;
};

class AutoSelect : public ::testing::TestWithParam<AutoSelectCase> {};

TEST_P(AutoSelect, shouldSelectTheWholeTextOnEntryOnlyWhenSet)
{
    test::Host host;
    TTextualEditor first(&host);
    TTextualEditor second(&host);
    second.move(0, 30);
    second.SetText("120");
    second.SetAutoSelect(GetParam().autoSelect);
    ASSERT_TRUE(host.ShowActive());
    first.setFocus();
    // Qt's default tab order follows the order of creation, so Tab leads from first to second.
    QTest::keyClick(&first, Qt::Key_Tab);
    // Without focus the selection would be empty anyway, and the case with AutoSelect off would
    // pass without testing anything.
    ASSERT_TRUE(second.hasFocus());
    EXPECT_EQ(second.SelectedText(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(All, AutoSelect,
                         ::testing::Values(AutoSelectCase{true, "120"}, AutoSelectCase{false, ""}));

TEST(Selection, shouldReportAndPlaceTheCaretAndTheSelection)
{
    TTextualEditor editor;
    editor.SetText("abcdefgh");
    editor.SetSelectionStart(5);
    EXPECT_EQ(editor.SelectionStart(), 5);
    EXPECT_EQ(editor.SelectionLength(), 0);
    EXPECT_EQ(editor.SelectedText(), "");
    // A negative length selects backwards from 5, covering positions 2 to 4. The start is reported
    // as the lower end, 2, and the length as positive.
    editor.setSelection(5, -3);
    EXPECT_EQ(editor.SelectionStart(), 2);
    EXPECT_EQ(editor.SelectionLength(), 3);
    EXPECT_EQ(editor.SelectedText(), "cde");
    // A position past the end is cut to the text's length, 8.
    editor.SetSelectionStart(99);
    EXPECT_EQ(editor.SelectionStart(), 8);
    // Moves the caret away from the end, so that the 8 after BeginEditing() is its own doing.
    editor.SetSelectionStart(0);
    editor.BeginEditing();
    EXPECT_EQ(editor.SelectionStart(), 8);
    EXPECT_FALSE(editor.hasSelectedText());
    editor.SelectAllText();
    EXPECT_EQ(editor.SelectedText(), "abcdefgh");
}

TEST(ContextMenu, shouldSurviveTheEditorBeingDeletedWhileItIsOpen)
{
    test::Host host;
    QPointer<TTextualEditor> editor = new TTextualEditor(&host);
    ASSERT_TRUE(host.ShowActive());
    // The zero timer waits for the event loop, so the deletion comes after sendEvent() has
    // returned and the open menu has been seen. The QPointer turns null by itself when the editor
    // goes.
    QTimer::singleShot(0, editor.data(), [&editor] { delete editor.data(); });
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor.data(), &event);
    QPointer<QWidget> menu = QApplication::activePopupWidget();
    EXPECT_NE(menu, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&editor] { return editor.isNull(); }));
    // The menu must go with its editor, or its commands would act on a deleted object.
    EXPECT_TRUE(menu.isNull());
}

// The captions of the edit menu that list a shortcut.
std::vector<std::string> CaptionsWithShortcuts(QMenu& menu)
{
    // Qt shows what follows a tab in an action's text as its shortcut, so "&Copy\tCtrl+C" yields
    // "&Copy", and an action without a tab is passed over.
    std::vector<std::string> captions;
    for (QAction* action : menu.actions())
        if (action->text().contains(QLatin1Char('\t')))
            captions.push_back(action->text().section(QLatin1Char('\t'), 0, 0).toStdString());
    return captions;
}

// The edit menu lists only the shortcuts the field honours: a numeric field
// cancels Ctrl+Z, Ctrl+Y (or Ctrl+Shift+Z) and Ctrl+A, unless it allows every key.
TEST(ContextMenu, shouldListOnlyTheShortcutsTheFieldHonours)
{
    using Captions = std::vector<std::string>;
    const Captions all{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Select All"};
    TTextualEditor textual;
    TNumericEditor numeric;
    TNumericEditor allowAll;
    allowAll.SetOptions({eoAllowAll});
    const std::pair<TTextualEditor*, Captions> cases[] = {
        {&textual, all}, {&numeric, {"Cu&t", "&Copy", "&Paste"}}, {&allowAll, all}};
    for (const auto& [editor, expected] : cases) {
        SCOPED_TRACE(editor->metaObject()->className());
        // The caller owns the menu; it is deleted at the end of each pass, while its editor still
        // exists.
        std::unique_ptr<QMenu> menu(editor->CreateContextMenu());
        EXPECT_EQ(CaptionsWithShortcuts(*menu), expected);
    }
}

TEST(ContextMenu, shouldKeepTheCommandsOfTheShortcutsItLeavesOut)
{
    TNumericEditor editor;
    editor.SetText("12");
    // The insertion is a step of its own in the undo history, so Undo takes "123" back to "12".
    editor.insert("3");
    std::unique_ptr<QMenu> menu(editor.CreateContextMenu());
    // The caption is compared without its shortcut part, so an action is found whether or not it
    // lists one. The failure is reached only when no caption matches.
    const auto trigger = [&menu](const char* caption) {
        for (QAction* action : menu->actions())
            if (action->text().section(QLatin1Char('\t'), 0, 0) == QLatin1String(caption))
                return action->trigger();
        ADD_FAILURE() << caption << " not found";
    };
    trigger("&Undo");
    EXPECT_EQ(editor.Text(), "12");
    trigger("Select All");
    EXPECT_EQ(editor.SelectedText(), "12");
}

TEST(PreviewBox, shouldFrameTheBoxInBlackAndHandItsInsideToTheHandler)
{
    test::StyleScope windows("Windows"); // client area 117 x 16 at (2, 2)
    TTextualEditor editor;
    std::vector<QRect> drawn;
    editor.OnCustomPreviewDraw = [&](TCellEditor*, QPainter&, QRect r) { drawn.push_back(r); };
    editor.show();
    (void)editor.grab();
    EXPECT_TRUE(drawn.empty());
    editor.SetShowPreview(true);
    const QImage image = editor.grab().toImage();
    // Calling back() on an empty vector is undefined, so the test must stop here if the handler
    // was not called.
    ASSERT_FALSE(drawn.empty());
    // The rectangle is in client coordinates and lies one pixel inside the frame: columns 2 to 19
    // and rows 2 to 13, within a frame from (1, 1) to (20, 14).
    EXPECT_EQ(drawn.back(), QRect(2, 2, 18, 12));
    // Client (1, 1) and (20, 14) are on the frame; (10, 8) inside it is left alone.
    EXPECT_EQ(image.pixelColor(2 + 1, 2 + 1), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(2 + 20, 2 + 14), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(2 + 10, 2 + 8), QColor(Qt::black));
    // Client column 21 is the first beyond the frame's right edge at 20, so the frame is one pixel
    // wide there.
    EXPECT_NE(image.pixelColor(2 + 21, 2 + 8), QColor(Qt::black));
}

} // namespace
} // namespace pulsino
