/*
 * Exercises the behaviour the cell editors share: frame geometry, typed access to the text,
 * loading, the mouse, the wheel and key codes. Most cases build a bare TTextualEditor or
 * TNumericEditor and call it directly; the mouse press case needs an active host window because
 * focus is involved. Cases about the frame hold a StyleScope that is created before the editor and
 * so outlives it. Tables of parameters feed one test body each.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWheelEvent>

#include "EditorTestSupport.h"
#include "Errors.h"
#include "QtTestSupport.h"

namespace pulsino {
namespace {

struct BorderCase {
    const char* style;
    TBorderStyle borderStyle;
    int width;
};

class EditorBorder : public ::testing::TestWithParam<BorderCase> {};

// The border is taken from the inside, so the outer size stays 121 by 20. With the classic
// two-pixel frame the client area is QRect(2, 2, 117, 16). The width depends on the style only for
// bsSingle; bsNone gives 0 under both.
TEST_P(EditorBorder, shouldShrinkTheClientAreaByTheBorderWidth)
{
    test::StyleScope style(GetParam().style);
    TNumericEditor editor;
    editor.SetBorderStyle(GetParam().borderStyle);
    editor.show();
    const int w = GetParam().width;
    EXPECT_EQ(editor.size(), QSize(121, 20));
    EXPECT_EQ(editor.BorderWidth(), w);
    EXPECT_EQ(editor.ClientRect(), QRect(w, w, 121 - 2 * w, 20 - 2 * w));
}

INSTANTIATE_TEST_SUITE_P(All, EditorBorder,
                         ::testing::Values(BorderCase{"Fusion", bsSingle, 1}, BorderCase{"Windows", bsSingle, 2},
                                           BorderCase{"Fusion", bsNone, 0}, BorderCase{"Windows", bsNone, 0}));

// The editor stays shown while the style changes twice, so it has to react to the change itself
// rather than read the frame width once.
TEST(EditorBorder, shouldFollowASwitchOfTheStyleAndReLayTheText)
{
    test::StyleScope fusion("Fusion");
    TNumericEditor editor;
    editor.show();
    ASSERT_EQ(editor.ClientRect().height(), 18);
    {
        // The inner scope ends at the closing brace and puts Fusion back, which is what the last
        // two expectations rely on.
        test::StyleScope windows("Windows");
        EXPECT_EQ(editor.BorderWidth(), 2);
        // 20 - 2 * 2 = 16, against 20 - 2 * 1 = 18 under Fusion.
        EXPECT_EQ(editor.ClientRect().height(), 16);
        // The text rectangle follows the smaller client area.
        EXPECT_EQ(editor.textMargins().top(), editor.GetEditRect().top());
    }
    EXPECT_EQ(editor.BorderWidth(), 1);
    EXPECT_EQ(editor.textMargins().top(), editor.GetEditRect().top());
}

TEST(EditorBorder, shouldDropAndRestoreTheBorderWhileShown)
{
    test::StyleScope windows("Windows");
    TNumericEditor editor;
    editor.show();
    editor.SetBorderStyle(bsNone);
    EXPECT_EQ(editor.ClientRect(), editor.rect());
    editor.SetBorderStyle(bsSingle);
    // Two pixels go on each side: 121 - 4 = 117 and 20 - 4 = 16.
    EXPECT_EQ(editor.ClientRect(), QRect(2, 2, 117, 16));
}

TEST(CellEditorDefaults, shouldStartAsTheDescriptionExpects)
{
    TTextualEditor editor;
    EXPECT_EQ(editor.size(), QSize(121, 20));
    EXPECT_EQ(editor.Alignment(), taLeftJustify);
    EXPECT_EQ(editor.BorderStyle(), bsSingle);
    EXPECT_EQ(editor.Margin(), 0);
    EXPECT_EQ(editor.VerticalAlignment(), vaMiddle);
    EXPECT_TRUE(editor.TabStop());
    EXPECT_FALSE(editor.AutoSelect());
    EXPECT_FALSE(editor.ReadOnly());
    EXPECT_FALSE(editor.ShowPreview());
}

struct BooleanCase {
    const char* text;
    bool value;
};

class GetAsBoolean : public ::testing::TestWithParam<BooleanCase> {};

// A number is true unless it is zero, so 2 and -5 both count as true. The words are matched
// without regard to case.
TEST_P(GetAsBoolean, shouldReadNumbersAndTruthWords)
{
    TTextualEditor editor;
    editor.SetText(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(editor.GetAsBoolean(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(All, GetAsBoolean,
                         ::testing::Values(BooleanCase{"TRUE", true}, BooleanCase{"true", true},
                                           BooleanCase{"false", false}, BooleanCase{"2", true},
                                           BooleanCase{"-5", true}, BooleanCase{"0", false}));

// A failed conversion throws an error quoting the text and leaves that text in the editor, so the
// caller can show it or try again.
TEST(TypedAccess, shouldRaiseTheConversionErrorsWithTheText)
{
    TTextualEditor editor;
    editor.SetText("yes");
    try {
        (void)editor.GetAsBoolean();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
    }
    editor.SetText("12.5");
    try {
        (void)editor.GetAsInteger();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12.5' is not a valid integer value");
    }
    EXPECT_EQ(editor.Text(), "12.5");
    editor.SetText("12");
    EXPECT_EQ(editor.GetAsInteger(), 12);
    editor.SetAsBoolean(true);
    // The boolean is stored as the word, not as a number, and with a capital letter.
    EXPECT_EQ(editor.Text(), "True");
    editor.SetAsString("abc");
    EXPECT_EQ(editor.GetAsString(), "abc");
}

TEST(TypedAccess, shouldReadBackTheDateTimeItWrites)
{
    TTextualEditor editor;
    // A whole number, a fraction below one and a negative value are all included, since each has
    // to survive being written as text and parsed again.
    for (double value : {46000.75, 0.5, -1.25, 2.0}) {
        editor.SetAsDateTime(value);
        EXPECT_DOUBLE_EQ(editor.GetAsDateTime(), value) << editor.Text().toStdString();
    }
    editor.SetText("no date");
    EXPECT_THROW((void)editor.GetAsDateTime(), EConvertError);
}

// Between BeginLoading and EndLoading a new text raises only OnEdit. Afterwards the same call
// raises OnChange first and OnEdit second.
TEST(Loading, shouldSilenceChangeButNotEdit)
{
    TTextualEditor editor;
    test::EventLog log;
    log.Attach(editor);
    editor.BeginLoading();
    editor.SetText("1000");
    editor.EndLoading();
    EXPECT_EQ(log.Names, (std::vector<std::string>{"edit"}));
    editor.SetText("500");
    EXPECT_EQ(log.Names, (std::vector<std::string>{"edit", "change", "edit"}));
}

TEST(ReversedArrowCursor, shouldBeRegisteredOnceAndReplacedByEveryEditor)
{
    // A different cursor is put under the same id first. Finding a bitmap cursor there afterwards
    // proves that constructing an editor replaces an existing entry instead of keeping it.
    RegisterScreenCursor(crReversedArrow, QCursor(Qt::WaitCursor));
    TTextualEditor first;
    TTextualEditor second;
    ASSERT_TRUE(IsScreenCursorRegistered(crReversedArrow));
    const QCursor cursor = ScreenCursor(crReversedArrow);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(11, 0));
    const QImage image = cursor.pixmap().toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    // The point is at the top right of the shape: mirrored, not the plain arrow.
    EXPECT_EQ(qAlpha(image.pixel(11, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(MousePress, shouldFocusTheEditorAfterOnMouseDown)
{
    test::Host host;
    TTextualEditor other(&host);
    TTextualEditor editor(&host);
    editor.move(0, 30);
    ASSERT_TRUE(host.ShowActive());
    // The focus starts on the other editor, so the press has something to move.
    other.setFocus();
    // Starts as true so that the test also fails if the handler is never called.
    bool focusedDuringMouseDown = true;
    editor.OnMouseDown = [&](TCellEditor* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
        focusedDuringMouseDown = sender->hasFocus();
    };
    QTest::mousePress(&editor, Qt::RightButton, {}, QPoint(50, 10));
    QTest::mouseRelease(&editor, Qt::RightButton, {}, QPoint(50, 10)); // QTest keeps a held button for later tests
    EXPECT_FALSE(focusedDuringMouseDown);
    EXPECT_TRUE(editor.hasFocus());
}

// Reports every notch as handled by returning true, which is what makes the wheel event come back
// accepted.
class WheelCounter : public TTextualEditor {
public:
    int Ups = 0;
    int Downs = 0;

protected:
    bool DoMouseWheelUp(Qt::KeyboardModifiers, QPoint) override { return ++Ups, true; }
    bool DoMouseWheelDown(Qt::KeyboardModifiers, QPoint) override { return ++Downs, true; }
};

// Only the vertical angle delta is filled in; positive means up. The result tells whether the
// target accepted the event or left it to its parent.
bool SendWheel(QWidget& target, int delta)
{
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &e);
    return e.isAccepted();
}

// One event can carry several notches: -240 calls the down hook twice. Smaller steps are added up
// across events, so the first 60 does nothing and the second completes a notch of 120.
TEST(MouseWheel, shouldCallOneHookPerNotchOf120)
{
    WheelCounter editor;
    EXPECT_TRUE(SendWheel(editor, 120));
    EXPECT_EQ(editor.Ups, 1);
    EXPECT_TRUE(SendWheel(editor, -240));
    EXPECT_EQ(editor.Downs, 2);
    SendWheel(editor, 60);
    EXPECT_EQ(editor.Ups, 1);
    SendWheel(editor, 60);
    EXPECT_EQ(editor.Ups, 2);
}

// Without an override that handles the notch the event stays unaccepted, which is how Qt knows to
// offer a wheel event to the parent widget.
TEST(MouseWheel, shouldLeaveAnUnhandledWheelToTheParent)
{
    TTextualEditor editor;
    EXPECT_FALSE(SendWheel(editor, 120));
}

struct VirtualKeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int vk;
};

class VirtualKeys : public ::testing::TestWithParam<VirtualKeyCase> {};

// The modifiers take part in the mapping: 5 gives 53 on the main keys but 101 with KeypadModifier.
// Return and the keypad's Enter are separate Qt keys, yet both give 13.
TEST_P(VirtualKeys, shouldMapQtKeysToVirtualKeyCodes)
{
    EXPECT_EQ(TCellEditor::VirtualKey(GetParam().qtKey, GetParam().modifiers), GetParam().vk);
}

INSTANTIATE_TEST_SUITE_P(
    All, VirtualKeys,
    ::testing::Values(VirtualKeyCase{Qt::Key_Return, {}, 13}, VirtualKeyCase{Qt::Key_Enter, Qt::KeypadModifier, 13},
                      VirtualKeyCase{Qt::Key_Escape, {}, 27}, VirtualKeyCase{Qt::Key_Up, {}, 38},
                      VirtualKeyCase{Qt::Key_Down, {}, 40}, VirtualKeyCase{Qt::Key_A, {}, 65},
                      VirtualKeyCase{Qt::Key_5, {}, 53}, VirtualKeyCase{Qt::Key_5, Qt::KeypadModifier, 101},
                      VirtualKeyCase{Qt::Key_Tab, {}, 9}, VirtualKeyCase{Qt::Key_Delete, {}, 46},
                      VirtualKeyCase{Qt::Key_F5, {}, 116}, VirtualKeyCase{Qt::Key_VolumeUp, {}, 255}));

} // namespace
} // namespace pulsino
