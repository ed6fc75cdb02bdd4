/*
 * Drives TNumericEditor both as a program does, through its setters, and as a user does, by
 * typing, pasting, dropping and leaving the field. The text is what the editor keeps: Value is
 * worked out from it on each read, so many tests check text and value separately. Direct calls
 * throw EConvertError to the caller, while failures during showing, pasting or leaving end up in a
 * MessageCollector. Cases that need focus share NumericFixture, and those that count events clear
 * its log after preparing the text.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>

#include <functional>

#include "EditorTestSupport.h"
#include "Errors.h"
#include "QtTestSupport.h"

namespace pulsino {
namespace {

using Names = std::vector<std::string>;

TEST(NumericEditor, shouldStartShowingZeroWithTwoDecimals)
{
    TNumericEditor editor;
    EXPECT_EQ(editor.Text(), "0.00");
    EXPECT_EQ(editor.Precision(), 2);
    EXPECT_EQ(editor.Options(), (TEditOptions{eoAllowFloat, eoAllowSigns}));
    EXPECT_EQ(editor.Value(), 0);
}

// The bounds act on reading, not on writing: with Min 1, SetValue(0.5) shows "0.50" but Value
// gives 1. Characters that cannot belong to a number are skipped, so "12a3" reads as 123.
TEST(NumericEditor, shouldReadTheTextShownAndNeverClampOnWriting)
{
    TNumericEditor editor;
    editor.SetText("12a3");
    EXPECT_EQ(editor.Value(), 123);
    editor.SetMin(1);
    editor.SetValue(0.5);
    EXPECT_EQ(editor.Text(), "0.50");
    EXPECT_EQ(editor.Value(), 1);
    EXPECT_EQ(editor.GetAsFloat(), 1);
    // An empty text reads as 0 even though Min is 1, so the lower bound is not applied to it.
    editor.SetText("");
    EXPECT_EQ(editor.Value(), 0);
    editor.SetText("+");
    EXPECT_THROW((void)editor.Value(), EConvertError);
    EXPECT_EQ(editor.Text(), "+");
}

// The integer is parsed from the text as shown, so "120.0000" fails although the number is whole.
TEST(NumericEditor, shouldFailToReadDecimalsAsAnInteger)
{
    TNumericEditor editor;
    editor.SetPrecision(4);
    editor.SetValue(120);
    EXPECT_EQ(editor.Text(), "120.0000");
    EXPECT_THROW((void)editor.GetAsInteger(), EConvertError);
}

// The text is written twice, first in general form as "1.5" and then with two decimals as "1.50".
// Each write raises its own pair of events, hence four entries.
TEST(NumericEditor, shouldShowTheGeneralFormThenTheValueOnSetAsFloat)
{
    TNumericEditor editor;
    test::EventLog log;
    log.Attach(editor);
    editor.SetAsFloat(1.5);
    EXPECT_EQ(editor.Text(), "1.50");
    EXPECT_EQ(log.Names, (Names{"change", "edit", "change", "edit"}));
}

// Setting the precision reads the text and writes it again in the new format. Zero does not mean
// rounding to whole numbers: 0.5 is then shown with the decimals it needs.
TEST(NumericEditor, shouldRewriteTheValueWhenThePrecisionIsSet)
{
    TNumericEditor editor;
    editor.SetText("7");
    editor.SetPrecision(4);
    EXPECT_EQ(editor.Text(), "7.0000");
    editor.SetPrecision(0);
    EXPECT_EQ(editor.Text(), "7");
    editor.SetValue(0.5);
    EXPECT_EQ(editor.Text(), "0.5");
}

TEST(NullText, shouldStandForZeroAndShowAtOnce)
{
    TNumericEditor editor;
    editor.SetValue(5);
    // Setting the null text replaces the 5 on show, so the number is gone and Value gives 0.
    editor.SetNullText("none");
    EXPECT_EQ(editor.Text(), "none");
    EXPECT_EQ(editor.Value(), 0);
    editor.SetValue(5);
    EXPECT_EQ(editor.Text(), "5.00");
    editor.SetValue(0);
    EXPECT_EQ(editor.Text(), "none");
    // Clearing the null text writes the zero again as an ordinary number.
    editor.SetNullText("");
    EXPECT_EQ(editor.Text(), "0.00");
}

TEST(TextAfter, shouldFollowEveryNumberAndBeReadBackWithIt)
{
    TNumericEditor editor;
    editor.SetPrecision(0);
    editor.SetTextAfter(" ms");
    editor.SetValue(250);
    EXPECT_EQ(editor.Text(), "250 ms");
    EXPECT_EQ(editor.Value(), 250);
    // The digits of a text behind the number are read with it.
    editor.SetValue(12);
    // Changing the suffix reads the old text first. " ms" holds no digits, so "12 ms" gives 12;
    // once " x2" is attached, its digit joins the number and the same read gives 122.
    editor.SetTextAfter(" x2");
    EXPECT_EQ(editor.Text(), "12 x2"); // the rewrite read "12 ms" as 12
    EXPECT_EQ(editor.Value(), 122);
}

// With eoAllowAll the text is not treated as a formatted number, so setting a suffix does not
// rewrite it.
TEST(TextAfter, shouldLeaveTheTextAloneWithAllowAll)
{
    TNumericEditor editor;
    editor.SetOptions({eoAllowAll, eoAllowFloat});
    editor.SetTextAfter(" ms");
    EXPECT_EQ(editor.Text(), "0.00");
}

// The value is written with the copied precision but without the suffix, so the target shows
// "50.0000" and not "50.0000 ms".
TEST(CopyEditorFrom, shouldCopyTheNumberAndItsRulesButNotTextAfter)
{
    TNumericEditor source;
    source.SetMax(100);
    source.SetMin(1);
    source.SetPrecision(4);
    source.SetTextAfter(" ms");
    source.SetValue(50);
    TNumericEditor target;
    target.CopyEditorFrom(source);
    EXPECT_EQ(target.Max(), 100);
    EXPECT_EQ(target.Min(), 1);
    EXPECT_EQ(target.Precision(), 4);
    EXPECT_EQ(target.TextAfter(), "");
    EXPECT_EQ(target.Text(), "50.0000");
}

// The source's type decides whether a copy is possible; the error names both classes and the
// target keeps its text.
TEST(CopyEditorFrom, shouldRejectAnEditorItDoesNotKnow)
{
    TTextualEditor source;
    TNumericEditor target;
    try {
        target.CopyEditorFrom(source);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TTextualEditor to a TNumericEditor");
    }
    EXPECT_EQ(target.Text(), "0.00");
}

// Copying has to read the source's number, and a lone "+" cannot be read. The error reaches the
// caller before the target's text is replaced.
TEST(CopyEditorFrom, shouldLetAFailingSourceReadLeaveTheTargetsTextAlone)
{
    TNumericEditor source;
    source.SetText("+");
    TNumericEditor target;
    EXPECT_THROW(target.CopyEditorFrom(source), EConvertError);
    EXPECT_EQ(target.Text(), "0.00");
}

// No window exists until show, and creating one rewrites the text in the editor's format: "7"
// becomes "7.00". A text set later stays as given until the next rewrite.
TEST(WindowCreation, shouldShowATextSetBeforehandInTheEditorsFormat)
{
    TNumericEditor editor;
    editor.SetText("7");
    EXPECT_FALSE(editor.HandleAllocated());
    editor.show();
    EXPECT_EQ(editor.Text(), "7.00");
    // Assigning the current margin still re-creates the window.
    editor.SetText("8");
    editor.SetMargin(0);
    EXPECT_EQ(editor.Text(), "8.00");
}

// Only SetText changes the text here. At Precision 4 the value 120 is written as the same
// "120.0000", so neither the later setters nor show adds an event.
TEST(WindowCreation, shouldStaySilentWhileLoadingExceptForOnEdit)
{
    TNumericEditor editor;
    test::EventLog log;
    log.Attach(editor);
    editor.BeginLoading();
    editor.SetText("120.0000");
    editor.SetMin(1);
    editor.SetPrecision(4);
    editor.SetValue(120);
    editor.SetReadOnly(true);
    editor.EndLoading();
    EXPECT_EQ(log.Names, (Names{"edit"}));
    editor.show();
    EXPECT_EQ(log.Names, (Names{"edit"}));
}

// A shown, active window with a numeric editor (Precision 4) and a second
// editor to move the focus to.
class NumericFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        other.move(0, 30);
        editor.SetPrecision(4);
        ASSERT_TRUE(host.ShowActive());
        editor.setFocus();
        ASSERT_TRUE(editor.hasFocus());
        // Attached last, so that nothing raised while the window is prepared gets into the log.
        log.Attach(editor);
    }

    void LeaveField()
    {
        other.setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(editor.hasFocus());
    }

    // Declared before its child editors and so destroyed after them. Each editor leaves its parent
    // first; otherwise the host would try to delete children that are members, not heap objects.
    test::Host host;
    TNumericEditor editor{&host};
    TTextualEditor other{&host};
    test::EventLog log;
};

// A selLength of 0 places a bare caret at selStart; otherwise the first typed character that is
// let through replaces the selection.
struct TypingCase {
    const char* start;
    int selStart;
    int selLength;
    const char* typed;
    const char* result;
};

class Typing : public NumericFixture, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, shouldKeepTypedInputToTheCharactersOfANumber)
{
    editor.SetText(GetParam().start);
    log.Names.clear();
    editor.setSelection(GetParam().selStart, GetParam().selLength);
    QTest::keyClicks(&editor, GetParam().typed);
    EXPECT_EQ(editor.Text(), GetParam().result);
    // Typing is silent: OnChange and OnEdit wait until the field is left.
    EXPECT_TRUE(log.Names.empty());
}

// A second point is dropped, so ".2" typed after "1.5" gives "1.52", but a point may replace the
// selected point. A sign is accepted only at the front and only when none remains there: "-"
// before "-15" is ignored, while "+" over the selected "-" gives "+15".
INSTANTIATE_TEST_SUITE_P(All, Typing,
                         ::testing::Values(TypingCase{"", 0, 0, "1a2 3", "123"},
                                           TypingCase{"1.5", 3, 0, ".2", "1.52"},
                                           TypingCase{"1.5", 1, 1, ".", "1.5"},
                                           TypingCase{"15", 0, 0, "-", "-15"},
                                           TypingCase{"-15", 0, 0, "-", "-15"},
                                           TypingCase{"15", 1, 0, "+", "15"},
                                           TypingCase{"-15", 0, 1, "+", "+15"}));

// The filter runs before OnKeyPress, so the handler sees '5' but not 'a'. Ctrl+A is dropped as
// well and does not select the text.
TEST_F(NumericFixture, shouldHideCancelledKeysFromOnKeyPress)
{
    std::vector<int> pressed;
    editor.OnKeyPress = [&](TCellEditor*, char16_t& key) { pressed.push_back(key); };
    editor.SetText("12");
    QTest::keyClicks(&editor, "a5");
    QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pressed, (std::vector<int>{'5'}));
    EXPECT_FALSE(editor.hasSelectedText());
}

// OnKeyDown receives all five keys as virtual key codes. Only Return and Escape are then passed on
// to the host, which records them as Qt key codes; the arrows stop at the editor and leave the
// number unchanged.
TEST_F(NumericFixture, shouldLeaveEnterAndEscapeToTheWindowButClaimTheArrows)
{
    std::vector<int> down;
    editor.OnKeyDown = [&](TCellEditor*, int& key, Qt::KeyboardModifiers) { down.push_back(key); };
    editor.SetText("12");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left})
        QTest::keyClick(&editor, key);
    EXPECT_EQ(editor.Text(), "12");
    EXPECT_EQ(down, (std::vector<int>{13, 27, 38, 40, 37}));
    EXPECT_EQ(host.KeysSeen, (std::vector<int>{Qt::Key_Return, Qt::Key_Escape}));
}

// Qt first offers a shortcut key to the focused widget, and the shortcut fires only if that widget
// does not claim it. The editor must therefore leave Escape unclaimed.
TEST_F(NumericFixture, shouldLetAWindowShortcutOnEscapeFire)
{
    int cancelled = 0;
    QShortcut cancel(QKeySequence(Qt::Key_Escape), &host);
    QObject::connect(&cancel, &QShortcut::activated, [&] { ++cancelled; });
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

// Each way a user can paste; all end in the editor's own paste.
using PastePath = std::function<void(TNumericEditor&)>;

// Searches from the left along y = 10 for the first pixel that maps to the wanted caret position.
// Gives a null point if no pixel matches.
QPoint PointAtPosition(TNumericEditor& editor, int position)
{
    for (int x = 0; x < editor.width(); ++x)
        if (editor.cursorPositionAt(QPoint(x, 10)) == position)
            return QPoint(x, 10);
    return {};
}

struct PastePathCase {
    const char* name;
    PastePath paste;
};

class PastePaths : public NumericFixture, public ::testing::WithParamInterface<PastePathCase> {};

// "a4b" is reduced to "4" and inserted at position 1 of "12", giving "142". The caret stays in
// front of the inserted piece, and the whole is not reformatted to four decimals. Unlike typing, a
// paste raises both events at once.
TEST_P(PastePaths, shouldInsertOnlyTheNumberCharactersAtTheCaret)
{
    QGuiApplication::clipboard()->setText("a4b");
    editor.SetText("12");
    editor.SetSelectionStart(1);
    log.Names.clear();
    GetParam().paste(editor);
    EXPECT_EQ(editor.Text(), "142");
    EXPECT_EQ(editor.SelectionStart(), 1);
    EXPECT_EQ(editor.SelectionLength(), 0);
    EXPECT_EQ(log.Names, (Names{"change", "edit"}));
}

INSTANTIATE_TEST_SUITE_P(
    All, PastePaths,
    ::testing::Values(
        PastePathCase{"CtrlV", [](TNumericEditor& e) { QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier); }},
        PastePathCase{"ShiftInsert",
                      [](TNumericEditor& e) { QTest::keyClick(&e, Qt::Key_Insert, Qt::ShiftModifier); }},
        PastePathCase{"ContextMenu",
                      [](TNumericEditor& e) {
                          // The menu belongs to the caller here and is deleted when the lambda
                          // ends.
                          std::unique_ptr<QMenu> menu(e.CreateContextMenu());
                          for (QAction* action : menu->actions())
                              if (action->text().startsWith("&Paste"))
                                  action->trigger();
                      }},
        PastePathCase{"ContextMenuEvent",
                      [](TNumericEditor& e) {
                          const QPoint at(10, 10);
                          QContextMenuEvent event(QContextMenuEvent::Mouse, at, e.mapToGlobal(at));
                          QApplication::sendEvent(&e, &event);
                          // The menu opened by the event is looked up as the active popup, which
                          // works because sending the event returns while the menu is still open.
                          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                          ASSERT_NE(menu, nullptr);
                          for (QAction* action : menu->actions())
                              if (action->text().startsWith("&Paste"))
                                  action->trigger();
                          menu->close();
                      }},
        PastePathCase{"Drop",
                      [](TNumericEditor& e) {
                          // The dragged data takes its text from the clipboard, so the drop
                          // inserts the same "a4b" as the other paths.
                          QMimeData data;
                          data.setText(QGuiApplication::clipboard()->text());
                          // A drop lands where the mouse is, not at the caret, so the point has to
                          // match position 1 for the result to be "142".
                          const QPoint at = PointAtPosition(e, 1);
                          QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                          QApplication::sendEvent(&e, &enter);
                          QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                          QApplication::sendEvent(&e, &drop);
                      }}),
    [](const ::testing::TestParamInfo<PastePathCase>& p) { return std::string(p.param.name); });

// The bounds are applied to the pasted piece before it is inserted: "0" becomes "1" under Min 1.
// The piece is not padded to "1.0000" either.
TEST_F(NumericFixture, shouldClampAPastedPieceOnItsOwn)
{
    editor.SetMin(1);
    editor.SetText("");
    QGuiApplication::clipboard()->setText("0");
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor.Text(), "1");
}

// A piece that passes the character filter can still fail as a number. The error is shown, with a
// full stop added, and nothing is inserted.
TEST_F(NumericFixture, shouldReportAFailedPasteAndKeepTheText)
{
    test::MessageCollector collector;
    editor.SetText("");
    QGuiApplication::clipboard()->setText("+");
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(collector.Errors, (Names{"'+' is not a valid floating point value."}));
    EXPECT_EQ(editor.Text(), "");
}

// The menu's action does not go through the key handler, so its failure has to be caught and
// reported separately.
TEST_F(NumericFixture, shouldReportAFailedContextMenuPaste)
{
    test::MessageCollector collector;
    editor.SetText("");
    QGuiApplication::clipboard()->setText("+");
    std::unique_ptr<QMenu> menu(editor.CreateContextMenu());
    for (QAction* action : menu->actions())
        if (action->text().startsWith("&Paste"))
            action->trigger();
    EXPECT_EQ(collector.Errors, (Names{"'+' is not a valid floating point value."}));
    EXPECT_EQ(editor.Text(), "");
}

// Showing the editor triggers the rewrite, which cannot read "+". The error is reported rather
// than thrown out of show, and the text stays.
TEST(WindowCreation, shouldReportATextThatIsNoNumberWhenShown)
{
    test::MessageCollector collector;
    TNumericEditor editor;
    editor.SetText("+");
    editor.show();
    EXPECT_EQ(collector.Errors, (Names{"'+' is not a valid floating point value."}));
    EXPECT_EQ(editor.Text(), "+");
}

TEST_F(NumericFixture, shouldNotPasteIntoAReadOnlyEditor)
{
    editor.SetReadOnly(true);
    // Read-only stops the user's input, not the program's: SetText still works after
    // SetReadOnly(true).
    editor.SetText("12");
    QGuiApplication::clipboard()->setText("3");
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClicks(&editor, "4");
    EXPECT_EQ(editor.Text(), "12");
}

// Text committed by an input method arrives without key presses, so it needs the same character
// filter on its own path.
TEST_F(NumericFixture, shouldFilterCommittedInputMethodText)
{
    editor.SetText("");
    QInputMethodEvent commit;
    commit.setCommitString("1a2");
    QApplication::sendEvent(&editor, &commit);
    EXPECT_EQ(editor.Text(), "12");
}

TEST_F(NumericFixture, shouldRewriteTheTextInItsFormatWhenLeft)
{
    editor.SetText("");
    log.Names.clear();
    QTest::keyClicks(&editor, "7");
    EXPECT_TRUE(log.Names.empty());
    LeaveField();
    EXPECT_EQ(editor.Text(), "7.0000");
    EXPECT_EQ(log.Names, (Names{"change", "edit"}));
    // The text is already in its format, so leaving a second time changes nothing and raises no
    // further events.
    editor.setFocus();
    LeaveField();
    EXPECT_EQ(log.Names.size(), 2u);
}

// The rewrite comes before OnExit, so the handler sees 7.123456 already rounded to four decimals.
TEST_F(NumericFixture, shouldShowOnExitTheTextAsRewritten)
{
    editor.SetText("7.123456");
    QString seen;
    editor.OnExit = [&](TCellEditor* sender) { seen = sender->Text(); };
    LeaveField();
    EXPECT_EQ(seen, "7.1235");
}

// The new text is in place before OnChange runs. An exception from the handler is reported and
// does not undo it.
TEST_F(NumericFixture, shouldReportAnOnChangeThatThrowsWhenLeftAndKeepTheRewrite)
{
    test::MessageCollector collector;
    editor.SetText("7");
    editor.OnChange = [](TCellEditor*) { throw EConvertError("'x' is not a valid floating point value"); };
    LeaveField();
    EXPECT_EQ(collector.Errors, (Names{"'x' is not a valid floating point value."}));
    EXPECT_EQ(editor.Text(), "7.0000");
}

// The handler runs inside the rewrite and writes again: "7.0000" is call 1, "1.0000" call 2 and
// "2.0000" call 3, which stops. The outer rewrite must not put its own text back afterwards.
TEST_F(NumericFixture, shouldLetAnOnChangeWriteTheEditorAgainWhenLeft)
{
    editor.SetText("7");
    int calls = 0;
    editor.OnChange = [&](TCellEditor*) {
        if (++calls < 3)
            editor.SetValue(calls);
    };
    LeaveField();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(editor.Text(), "2.0000");
}

// Deleting a focused widget takes its focus away, and losing focus normally rewrites the text and
// raises events. Handlers must not run on an editor that is being destroyed.
TEST(Destruction, shouldRaiseNothingWhenAFocusedEditorIsDeleted)
{
    test::Host host;
    auto* editor = new TNumericEditor(&host);
    ASSERT_TRUE(host.ShowActive());
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    editor->SetText("7");
    int calls = 0;
    // The handlers are attached after SetText, so a count above zero can only come from the
    // deletion.
    editor->OnChange = [&calls](TCellEditor*) { ++calls; };
    editor->OnEdit = [&calls](TCellEditor*) { ++calls; };
    editor->OnExit = [&calls](TCellEditor*) { ++calls; };
    delete editor;
    EXPECT_EQ(calls, 0);
}

struct LeaveCase {
    const char* typed;
    const char* shown;
};

class LeavingWithMin : public NumericFixture, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingWithMin, shouldApplyTheBoundsOnTheRewrite)
{
    editor.SetMin(1);
    editor.SetText(GetParam().typed);
    LeaveField();
    EXPECT_EQ(editor.Text(), GetParam().shown);
}

// "0.5" is raised to Min and shown as "1.0000", but an empty text becomes zero without regard to
// Min. A lone "-" is no error, unlike "+", and ends at the lower bound.
INSTANTIATE_TEST_SUITE_P(All, LeavingWithMin,
                         ::testing::Values(LeaveCase{"121.5", "121.5000"}, LeaveCase{"0.5", "1.0000"},
                                           LeaveCase{"", "0.0000"}, LeaveCase{"-", "1.0000"}));

// With eoAllowAll leaving does not rewrite the text, so even "7x" stays as it is.
TEST_F(NumericFixture, shouldKeepTheTextWhenLeftWithAllowAll)
{
    editor.SetOptions({eoAllowAll, eoAllowFloat});
    editor.SetText("7x");
    LeaveField();
    EXPECT_EQ(editor.Text(), "7x");
}

// The failed read ends the rewrite but does not hold the focus: LeaveField still finds that the
// editor has lost it.
TEST_F(NumericFixture, shouldReportALoneSignWhenLeftAndKeepIt)
{
    test::MessageCollector collector;
    editor.SetText("+");
    LeaveField();
    EXPECT_EQ(collector.Errors, (Names{"'+' is not a valid floating point value."}));
    EXPECT_EQ(editor.Text(), "+");
}

} // namespace
} // namespace pulsino
