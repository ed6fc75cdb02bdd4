/*
 * Runs a TSpinEditor inside a shown window and checks how its buttons, the arrow keys and the
 * wheel change the text, the count of OnChange calls and the press state. A button or key press
 * goes through the buttons' pressed half and timers to a step; a step reads the shown text as a
 * number, adds or subtracts the increment, and is refused if it would cross a bound. Other tests
 * cover failing conversions, loss of focus, integer rounding, layout and hot tracking. The
 * fixture's window owns the editor and counts wheel events that escape it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QStyle>
#include <QTimer>
#include <QTest>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <memory>
#include <string>
#include <vector>

#include "CellEditors.h"
#include "Errors.h"
#include "QtTestSupport.h"
#include "EditorTestSupport.h"

namespace pulsino {
namespace {

// Records the wheel events that reach it, to show that the editor keeps them.
class WheelRecorder : public QWidget {
public:
    int Wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        // Accepting ends the event's way up here. A count above 0 means that the editor let a
        // wheel event through to its parent.
        ++Wheels;
        e->accept();
    }
};

// A BPM field as the main window sets it up: Min 1, Precision 4, Increment 1,
// showing 120.0000, inside a shown window.
class SpinEditor : public ::testing::Test {
protected:
    SpinEditor()
    {
        Window.resize(300, 100);
        // The window owns the editor as its child and deletes it, so the raw pointer stays valid
        // for the whole test.
        Editor = new TSpinEditor(&Window);
        Editor->setGeometry(10, 10, 121, 20);
        Editor->SetMin(1);
        Editor->SetPrecision(4);
        Editor->SetValue(120);
        Editor->SetIncrement(1);
        // Set after the initial values, so that filling the field does not count as a change.
        Editor->OnChange = [this](TCellEditor* sender) {
            EXPECT_EQ(sender, Editor);
            ++Changes;
        };
        Window.show();
    }

    TSpinButtons& Buttons() { return Editor->Buttons(); }
    std::string Text() { return Editor->Text().toStdString(); }
    // A press has fully ended only when no half is held and both timers are off; the delay alone
    // may still run while the repeat does, or before it.
    bool Released() { return Buttons().Pressed() == 0 && !Buttons().DelayTimer().Enabled() && !Buttons().RepeatTimer().Enabled(); }

    void Wheel(int delta)
    {
        // A delta of 120 is one notch in Qt's wheel units. The event goes straight to the editor
        // and is not marked as coming from the window system.
        const QPointF pos(20, 10);
        QWheelEvent wheel(pos, Editor->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Editor, &wheel);
    }

    // A wheel event as the window system delivers it: one that nobody accepts
    // travels on to the parent.
    void SystemWheel(QWidget* target, int delta)
    {
        const QPointF pos(target->width() / 2, target->height() / 2);
        QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Despite its name, the helper marks other events than key events too. The mark makes Qt
        // treat this one as real input and offer it to the parents when nobody accepts it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel); // sendEvent would clear the mark
    }

    // Worked out on each call, since the buttons' size follows the style and the editor's size.
    QPoint UpperHalf() { return QPoint(Buttons().width() / 2, 2); }

    // A second field in the window, for the focus to go to.
    TNumericEditor* AddOtherEditor()
    {
        auto* other = new TNumericEditor(&Window);
        other->setGeometry(10, 50, 121, 20);
        other->show();
        return other;
    }

    // Makes the window the active one with the focus in the editor.
    void FocusEditor()
    {
        QApplication::setActiveWindow(&Window);
        Editor->setFocus();
        // A failed ASSERT in a helper leaves only the helper, not the test that called it, so a
        // test that depends on the focus checks focusWidget itself.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }

    WheelRecorder Window;
    TSpinEditor* Editor;
    int Changes = 0;
};

TEST(SpinEditorCreation, shouldStartAtZeroWithoutDecimalsAndStepOne)
{
    TSpinEditor editor;
    EXPECT_EQ(editor.Text(), QStringLiteral("0"));
    EXPECT_EQ(editor.Precision(), 0);
    EXPECT_EQ(editor.Increment(), 1.0);
    // An editor that was not shown has no window handle yet. Its buttons already exist as a child,
    // but still have width 0.
    EXPECT_FALSE(editor.HandleAllocated());
    EXPECT_EQ(editor.Buttons().width(), 0);
    EXPECT_EQ(editor.Buttons().parentWidget(), &editor);
}

TEST_F(SpinEditor, shouldStepUpOnceWithOneChange)
{
    Buttons().SetPressed(1);
    Buttons().SetPressed(0);
    EXPECT_EQ(Text(), "121.0000");
    EXPECT_EQ(Changes, 1);
}

struct StepCase {
    const char* text;
    double max;
    uint8_t button;
    const char* shown;
};

// Found by GoogleTest through the namespace of StepCase, so a failure shows readable values
// instead of raw bytes. As in the editor, any button but 1 counts as down.
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" max " << c.max << (c.button == 1 ? " up" : " down");
}

// SpinEditor already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SpinEditorSteps : public SpinEditor, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SpinEditorSteps, shouldStepFromTheShownNumberAndRefuseToCrossABound)
{
    const StepCase& c = GetParam();
    // The text goes in before Max is set and may lie outside the bounds, such as 150 with Max 100.
    // It is the step's own read that clamps it.
    Editor->SetText(QString::fromLatin1(c.text));
    Editor->SetMax(c.max);
    // Forgets the changes of the setup, so that only the step is counted.
    Changes = 0;
    Editor->StepValue(&Buttons(), c.button);
    EXPECT_EQ(Text(), c.shown);
    // A refused step leaves the text as typed and reports nothing: 99.5 with Max 100 is not even
    // rewritten as 99.5000.
    EXPECT_EQ(Changes, std::string(c.text) == c.shown ? 0 : 1);
}

// Min is 1 in all cases. An empty text reads 0 and is not lifted to Min first, so stepping up
// gives 0 + 1 = 1, whereas 0.5 is lifted to 1 and gives 2.
INSTANTIATE_TEST_SUITE_P(
    MinOne, SpinEditorSteps,
    ::testing::Values(StepCase{"120.0000", 0, 1, "121.0000"}, StepCase{"3.0000", 0, 2, "2.0000"},
                      StepCase{"2.0000", 0, 2, "1.0000"},   // down onto Min is allowed
                      StepCase{"1.0000", 0, 2, "1.0000"},   // 0 is below Min
                      StepCase{"1.5000", 0, 2, "1.5000"},   // 0.5 is below Min: not shortened to 1
                      StepCase{"0.5", 0, 1, "2.0000"},      // the read clamps 0.5 to 1 first
                      StepCase{"", 0, 1, "1.0000"},         // empty reads 0
                      StepCase{"", 0, 2, ""},               // 0 - 1 is below Min
                      StepCase{"99.5", 100, 1, "99.5"},     // 100.5 is above Max: not shortened to 100
                      StepCase{"99.0000", 100, 1, "100.0000"},
                      StepCase{"5000", 0, 1, "5001.0000"},  // Max 0: no upper bound
                      StepCase{"150", 100, 2, "99.0000"},   // the read clamps 150 to 100 first
                      StepCase{"7.0000", 0, 0, "6.0000"})); // any button but 1 steps down

TEST_F(SpinEditor, shouldStepByTheIncrement)
{
    Editor->SetIncrement(0.25);
    Editor->StepValue(&Buttons(), 1);
    EXPECT_EQ(Text(), "120.2500");
}

TEST_F(SpinEditor, shouldStepOnceForAShortClick)
{
    QTest::mouseClick(&Buttons(), Qt::LeftButton, {}, UpperHalf());
    EXPECT_EQ(Text(), "121.0000");
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldRepeatAHeldPressAfterTheDelayUntilRelease)
{
    const QPoint lower(Buttons().width() / 2, Buttons().height() - 2);
    QTest::mousePress(&Buttons(), Qt::LeftButton, {}, lower);
    EXPECT_EQ(Text(), "119.0000");
    Buttons().DelayTimer().Fire();
    EXPECT_EQ(Text(), "119.0000");
    Buttons().RepeatTimer().Fire();
    Buttons().RepeatTimer().Fire();
    EXPECT_EQ(Text(), "117.0000");
    QTest::mouseRelease(&Buttons(), Qt::LeftButton, {}, lower);
    EXPECT_TRUE(Released());
    // One change for the press and one for each of the two repeat ticks; the delay tick steps
    // nothing.
    EXPECT_EQ(Changes, 3);
}

TEST_F(SpinEditor, shouldStepOnceForAPressAndAnImmediateRelease)
{
    Buttons().SetPressed(2);
    Buttons().SetPressed(0);
    EXPECT_EQ(Text(), "119.0000");
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldStepOncePerWheelNotchAndKeepTheWheel)
{
    Wheel(120);
    EXPECT_EQ(Text(), "121.0000");
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(Text(), "119.0000");
    // The value stands at 119 here. The two deltas of 60 add up to 120, one notch, and bring it
    // back to 120.
    Wheel(60); // half a notch waits for the other half
    EXPECT_EQ(Text(), "119.0000");
    Wheel(60);
    EXPECT_EQ(Text(), "120.0000");
    EXPECT_EQ(Window.Wheels, 0);
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldKeepTheNotchesOfTheSystemWheelFromTheParent)
{
    SystemWheel(Editor, 120);
    EXPECT_EQ(Text(), "121.0000");
    // The buttons are a child of the editor, so the event reaches the editor on its way up and has
    // to stop there, short of the window.
    SystemWheel(&Buttons(), -120); // over the buttons: the editor steps
    EXPECT_EQ(Text(), "120.0000");
    EXPECT_EQ(Window.Wheels, 0);
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldPressTheHalvesWithTheArrowKeysUntilAnyKeyGoesUp)
{
    QTest::keyPress(Editor, Qt::Key_Up);
    EXPECT_EQ(Text(), "121.0000");
    EXPECT_EQ(Buttons().Pressed(), 1);
    EXPECT_TRUE(Buttons().DelayTimer().Enabled());
    // The keyboard's own repeat presses again; the delay keeps running.
    for (int i = 0; i < 2; ++i) {
        // The last argument marks the event as an automatic repeat. Each marked press steps once
        // more, 121 to 123 over two rounds, while the marked releases must not end the press.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Editor, &repeat);
        QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Editor, &repeatUp);
    }
    EXPECT_EQ(Text(), "123.0000");
    EXPECT_TRUE(Buttons().DelayTimer().Enabled());
    // The press was made with Up, yet the release of any other key, here Shift, ends it too.
    QTest::keyRelease(Editor, Qt::Key_Shift);
    EXPECT_TRUE(Released());

    QTest::keyClick(Editor, Qt::Key_Down);
    EXPECT_EQ(Text(), "122.0000");
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldStartTheRepeatOfAHeldKeyDespiteTheKeyboardsOwnRepeat)
{
    QTest::keyPress(Editor, Qt::Key_Up);
    // Each check presses again, as a held key does; were the delay restarted
    // by every press, the repeat would never start.
    const auto pressAgain = [this] {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(Editor, &repeat);
        return Buttons().RepeatTimer().Enabled();
    };
    // qWaitFor calls the condition again and again while it runs the event loop, so every check is
    // a further key press while the real delay timer counts down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressAgain(); }, 5000));
    QTest::keyRelease(Editor, Qt::Key_Up);
    EXPECT_TRUE(Released());
}

// X11 sends a held key's own repeat as a release and a press with one
// timestamp, which Qt does not always mark as a repeat. Such a pair must not
// end the press nor restart the delay; a release on its own ends it at once.
struct KeyStep {
    QEvent::Type type;
    Qt::Key key;
    // In milliseconds, and 64 bits wide, so a case can hold times on both sides of the 32-bit
    // limit.
    quint64 timestamp;
};

struct HeldKeyCase {
    const char* name;
    std::vector<KeyStep> steps;
    const char* shown;
    uint8_t pressed;
    bool repeating; // the buttons' own repeat runs
};

void PrintTo(const HeldKeyCase& c, std::ostream* os) { *os << c.name; }

class SpinEditorHeldKey : public SpinEditor, public ::testing::WithParamInterface<HeldKeyCase> {
protected:
    // A key event as the window system delivers it, with its time and not
    // marked as a repeat.
    void SendKey(const KeyStep& step)
    {
        // The constructor leaves the repeat flag off, so only the timestamp can tell a repeat pair
        // from a real release and a new press.
        QKeyEvent key(step.type, step.key, Qt::NoModifier);
        key.setTimestamp(step.timestamp);
        QSpontaneKeyEvent::setSpontaneous(&key);
        qApp->notify(Editor, &key);
    }
};

TEST_P(SpinEditorHeldKey, shouldTellTheKeyboardsRepeatFromARealRelease)
{
    // The steps go out without a wait between them. A case that expects the repeat to run
    // therefore relies on the timestamps, not on 400 ms of real time passing.
    for (const KeyStep& step : GetParam().steps)
        SendKey(step);
    EXPECT_EQ(Text(), GetParam().shown);
    EXPECT_EQ(Buttons().Pressed(), GetParam().pressed);
    EXPECT_EQ(Buttons().RepeatTimer().Enabled(), GetParam().repeating);
    // The delay timer stays on for as long as a half is held, even once the repeat runs.
    EXPECT_EQ(Buttons().DelayTimer().Enabled(), GetParam().pressed != 0);
    Buttons().SetPressed(0);
}

constexpr auto kPress = QEvent::KeyPress;
constexpr auto kRelease = QEvent::KeyRelease;

// In the first case the pair comes 660 ms after the press, beyond the 400 ms delay, so the repeat
// runs. The wrap case starts 296 ms before 2^32 and goes on 204 ms after it, 500 ms in all. A
// release at 1660 and a press at 1700 do not pair up, so the delay starts anew and nothing repeats
// yet. With the other key, Up gives 121 and Down brings back 120, with half 2 held.
INSTANTIATE_TEST_SUITE_P(
    X11, SpinEditorHeldKey,
    ::testing::Values(
        HeldKeyCase{"repeat pair after the delay",
                    {{kPress, Qt::Key_Up, 1000}, {kRelease, Qt::Key_Up, 1660}, {kPress, Qt::Key_Up, 1660}},
                    "122.0000", 1, true},
        HeldKeyCase{"repeat pairs go on",
                    {{kPress, Qt::Key_Up, 1000}, {kRelease, Qt::Key_Up, 1660}, {kPress, Qt::Key_Up, 1660},
                     {kRelease, Qt::Key_Up, 1700}, {kPress, Qt::Key_Up, 1700}},
                    "123.0000", 1, true},
        HeldKeyCase{"repeat pair across the wrap of the clock",
                    {{kPress, Qt::Key_Down, 4294967000u}, {kRelease, Qt::Key_Down, 4294967296u + 204},
                     {kPress, Qt::Key_Down, 4294967296u + 204}},
                    "118.0000", 2, true},
        HeldKeyCase{"real release at once",
                    {{kPress, Qt::Key_Up, 1000}, {kRelease, Qt::Key_Up, 1660}, {kPress, Qt::Key_Up, 1660},
                     {kRelease, Qt::Key_Up, 1710}},
                    "122.0000", 0, false},
        HeldKeyCase{"new press after a release",
                    {{kPress, Qt::Key_Up, 1000}, {kRelease, Qt::Key_Up, 1660}, {kPress, Qt::Key_Up, 1700}},
                    "122.0000", 1, false},
        HeldKeyCase{"other key at the release's time",
                    {{kPress, Qt::Key_Up, 1000}, {kRelease, Qt::Key_Up, 1660}, {kPress, Qt::Key_Down, 1660}},
                    "120.0000", 2, false}));

TEST_F(SpinEditorHeldKey, shouldKeepTheDelayOfTheFirstPressThroughARepeatPair)
{
    SendKey({kPress, Qt::Key_Up, 1000});
    SendKey({kRelease, Qt::Key_Up, 1250});
    SendKey({kPress, Qt::Key_Up, 1250});
    EXPECT_EQ(Text(), "122.0000");
    EXPECT_FALSE(Buttons().RepeatTimer().Enabled());
    // 250 ms of the 400 ms delay have passed since the first press.
    EXPECT_GE(Buttons().DelayTimer().RemainingTime(), 0);
    // Had the pair restarted the delay, nearly the full 400 ms would remain.
    EXPECT_LE(Buttons().DelayTimer().RemainingTime(), 150);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Buttons().RepeatTimer().Enabled(); }, 5000));
    // No press with the same time follows this release, so it is a real one and ends the press.
    SendKey({kRelease, Qt::Key_Up, 1500});
    EXPECT_TRUE(Released());
}

TEST_F(SpinEditor, shouldLetAKeyDownHandlerStopTheStep)
{
    Editor->OnKeyDown = [](TCellEditor*, int& key, Qt::KeyboardModifiers) {
        // The handler receives the Up key as 38, not as Qt::Key_Up. Setting the referenced key to
        // 0 cancels it, while Down, which the handler leaves alone, still steps.
        if (key == 38)
            key = 0;
    };
    QTest::keyClick(Editor, Qt::Key_Up);
    EXPECT_EQ(Text(), "120.0000");
    QTest::keyClick(Editor, Qt::Key_Down);
    EXPECT_EQ(Text(), "119.0000");
}

TEST_F(SpinEditor, shouldReleaseOnAKeyUpWithoutAPress)
{
    QTest::keyClick(Editor, Qt::Key_End);
    EXPECT_TRUE(Released());
    EXPECT_EQ(Changes, 0);
}

TEST_F(SpinEditor, shouldReportTheConversionErrorOfALonePlusAndEndThePress)
{
    test::MessageCollector collector;
    // A lone plus can stand in the field but is no number, so the step fails while reading it,
    // before anything is written.
    Editor->SetText(QStringLiteral("+"));
    Changes = 0;
    QTest::keyPress(Editor, Qt::Key_Up);
    EXPECT_EQ(collector.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_EQ(Text(), "+");
    EXPECT_EQ(Changes, 0);
    EXPECT_TRUE(Released());
    QTest::keyRelease(Editor, Qt::Key_Up);
}

TEST_F(SpinEditor, shouldStopTheRepeatWhenAStepFails)
{
    test::MessageCollector collector;
    QTest::mousePress(&Buttons(), Qt::LeftButton, {}, UpperHalf());
    Buttons().DelayTimer().Fire();
    // The text is spoiled while the press is held: the first step succeeded, and the next repeat
    // tick is the one that fails.
    Editor->SetText(QStringLiteral("+"));
    EXPECT_NO_THROW(Buttons().RepeatTimer().Fire());
    EXPECT_EQ(collector.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_TRUE(Released());
    EXPECT_EQ(Text(), "+");
    QTest::mouseRelease(&Buttons(), Qt::LeftButton, {}, UpperHalf());
}

TEST_F(SpinEditor, shouldEndThePressBeforeTheMenuOfARightClickTakesTheMouse)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::mousePress(&Buttons(), Qt::RightButton, {}, UpperHalf());
    EXPECT_EQ(Text(), "121.0000");
    // The menu follows the press and takes the release. Whether it opens in a
    // loop of its own or not, it is closed once seen.
    bool menuShown = false;
    const auto closeMenu = [&menuShown] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuShown = true;
            menu->close();
        }
    };
    // If the menu runs a loop of its own, sendEvent does not return until the menu closes, and
    // this timer closes it from inside that loop. The direct call further down handles a menu that
    // opens without blocking.
    QTimer::singleShot(0, Editor, closeMenu);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, UpperHalf(), Buttons().mapToGlobal(UpperHalf()));
    QApplication::sendEvent(&Buttons(), &menu);
    closeMenu();
    EXPECT_TRUE(menuShown);
    // No release was sent to the buttons, so it is the opening of the menu that has to end the
    // press.
    EXPECT_TRUE(Released());
    EXPECT_EQ(Text(), "121.0000");
}

TEST_F(SpinEditor, shouldEndAKeyPressWhenTheFocusLeaves)
{
    TNumericEditor* other = AddOtherEditor();
    FocusEditor();
    ASSERT_EQ(QApplication::focusWidget(), Editor);

    QTest::keyPress(Editor, Qt::Key_Up);
    ASSERT_EQ(Buttons().Pressed(), 1);
    // Tab while Up is held: the key goes up in the other editor.
    other->setFocus(Qt::TabFocusReason);
    // The editor gets no key release at all here; losing the focus has to end the press on its
    // own, or the value would go on repeating.
    EXPECT_TRUE(Released());
    QTest::keyRelease(other, Qt::Key_Up);
    EXPECT_EQ(Text(), "121.0000");
}

// An error box as the default handler shows it: a window of its own that takes
// the focus while it is open and gives it back when it closes.
class FocusTakingErrorBox {
public:
    explicit FocusTakingErrorBox(QWidget& owner) : FOwner(owner)
    {
        // Installs a reporter and keeps the previous one, which the destructor puts back so that
        // later tests are not affected.
        FOld = TApplication::SetErrorReporter([this](const std::string& text) {
            Errors.push_back(text);
            QWidget box;
            box.show();
            QApplication::setActiveWindow(&box);
            box.close();
            QApplication::setActiveWindow(&FOwner);
        });
    }
    ~FocusTakingErrorBox() { TApplication::SetErrorReporter(FOld); }
    // The installed reporter holds a pointer to this object, and a copy would restore the old
    // reporter a second time.
    FocusTakingErrorBox(const FocusTakingErrorBox&) = delete;
    FocusTakingErrorBox& operator=(const FocusTakingErrorBox&) = delete;

    std::vector<std::string> Errors;

private:
    // Must outlive the box; the fixture's window does, as the box is a local of the test.
    QWidget& FOwner;
    TApplication::Reporter FOld;
};

TEST_F(SpinEditor, shouldShowAFailedStepOnceWhenItsErrorBoxTakesTheFocus)
{
    TNumericEditor* other = AddOtherEditor();
    FocusEditor();
    Editor->SetText(QStringLiteral("+"));
    const std::string error = "'+' is not a valid floating point value.";

    FocusTakingErrorBox box(Window);
    QTest::keyPress(Editor, Qt::Key_Up);
    QTest::keyRelease(Editor, Qt::Key_Up);
    // The box's taking of the focus is no leaving of the field: no second box.
    EXPECT_EQ(box.Errors, std::vector<std::string>{error});
    // Closing the box gave the focus back to the field, so the editor is still the one being
    // edited.
    EXPECT_EQ(QApplication::focusWidget(), Editor);
    EXPECT_EQ(Text(), "+");

    // Really leaving the field still rewrites it, and its error shows once.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(box.Errors, (std::vector<std::string>{error, error}));
    EXPECT_EQ(Text(), "+");
}

struct IntegerCase {
    const char* text;
    int32_t value;
};

class SpinEditorInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(SpinEditorInteger, shouldRoundHalvesToEven)
{
    TSpinEditor editor;
    // Lets -2.5 through unclamped. Max is not set, and the case with 120 shows that this leaves no
    // upper bound.
    editor.SetMin(-10);
    editor.SetPrecision(4);
    editor.SetText(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(editor.GetAsInteger(), GetParam().value);
}

// Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2.5001 is
// past the half and gives 3.
INSTANTIATE_TEST_SUITE_P(All, SpinEditorInteger,
                         ::testing::Values(IntegerCase{"2.5000", 2}, IntegerCase{"3.5000", 4},
                                           IntegerCase{"120.0000", 120}, IntegerCase{"-2.5", -2},
                                           IntegerCase{"2.5001", 3}, IntegerCase{"", 0}));

TEST(SpinEditorTypedAccess, shouldRefuseAnIntegerOutsideThe32BitRange)
{
    TSpinEditor editor;
    // The largest 32-bit signed value is 2147483647, so 3000000000 has to raise an error and not
    // wrap to a negative number.
    editor.SetText(QStringLiteral("3000000000"));
    EXPECT_THROW(editor.GetAsInteger(), EInvalidOp);
}

TEST(SpinEditorTypedAccess, shouldWriteTheValueOnce)
{
    TSpinEditor editor;
    editor.SetPrecision(4);
    int changes = 0;
    editor.OnChange = [&changes](TCellEditor*) { ++changes; };
    editor.SetAsInteger(7);
    EXPECT_EQ(editor.Text(), QStringLiteral("7.0000"));
    editor.SetAsFloat(2.5);
    EXPECT_EQ(editor.Text(), QStringLiteral("2.5000"));
    // One change for each of the two writes. The precision was set before the handler, so it does
    // not count.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor.GetAsFloat(), 2.5);
}

// The buttons' rectangle in client coordinates.
QRect ButtonsInClient(TSpinEditor& editor)
{
    // geometry() is relative to the whole widget including its border. With a client area starting
    // at (2, 2), for example, buttons at y 3 have client y 1.
    return editor.Buttons().geometry().translated(-editor.ClientRect().topLeft());
}

void ExpectFlushRight(TSpinEditor& editor)
{
    const QRect client = editor.ClientRect();
    const QRect buttons = ButtonsInClient(editor);
    EXPECT_EQ(buttons.width(), editor.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &editor));
    // Left plus width is used because QRect::right() gives the last pixel inside, one less than
    // the edge.
    EXPECT_EQ(buttons.left() + buttons.width(), client.width());
    EXPECT_EQ(buttons.top(), 1);
    // Starting at 1 with one pixel less than the client height, the buttons end exactly at the
    // bottom of the client area.
    EXPECT_EQ(buttons.height(), client.height() - 1);
    const QRect text = editor.GetEditRect();
    EXPECT_EQ(text.left() + text.width(), buttons.left());
}

TEST_F(SpinEditor, shouldKeepTheButtonsFlushRightAfterAResize)
{
    ExpectFlushRight(*Editor);
    Editor->resize(200, 31);
    ExpectFlushRight(*Editor);
    Editor->resize(90, 18);
    ExpectFlushRight(*Editor);
}

TEST_F(SpinEditor, shouldPlaceTheButtonsFullHeightWithoutABorder)
{
    Editor->SetBorderStyle(bsNone);
    const QRect client = Editor->ClientRect();
    EXPECT_EQ(client, Editor->rect());
    const QRect buttons = ButtonsInClient(*Editor);
    EXPECT_EQ(buttons.top(), 0);
    // Without a border the buttons start at the very top and reach one pixel below the client
    // area, unlike the bordered case, where they start at 1.
    EXPECT_EQ(buttons.height(), client.height() + 1);
    EXPECT_EQ(buttons.left() + buttons.width(), client.width());
}

TEST_F(SpinEditor, shouldFollowTheStyleThemedAndClassic)
{
    for (const char* style : {"Fusion", "Windows"}) {
        test::StyleScope switched(style);
        SCOPED_TRACE(style);
        ExpectFlushRight(*Editor);
        Buttons().SetPressed(1);
        EXPECT_FALSE(Editor->grab().isNull());
        Buttons().SetPressed(0);
    }
    // The scope of the last pass has ended by now, so this checks the layout after the return to
    // the original style.
    ExpectFlushRight(*Editor);
}

TEST_F(SpinEditor, shouldLightBothHalvesWhileThePointerIsOverTheEditor)
{
    // The editor covers x 10 to 130 and y 10 to 29, so this point lies in the window but well away
    // from it.
    const QPoint outside(250, 80);
    // A button that an earlier test left held would hold back the leave events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    for (Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (QApplication::mouseButtons().testFlag(held))
            QTest::mouseRelease(&Window, held, {}, outside);
    QTest::mouseMove(&Window, outside);
    EXPECT_EQ(Buttons().Hot(), 0);
    QTest::mouseMove(Editor, QPoint(20, 10));
    // Over the text part both halves light up (3); over the buttons only the half under the
    // pointer does.
    EXPECT_EQ(Buttons().Hot(), 3);
    QTest::mouseMove(&Buttons(), UpperHalf());
    EXPECT_EQ(Buttons().Hot(), 1);
    QTest::mouseMove(Editor, QPoint(20, 10));
    EXPECT_EQ(Buttons().Hot(), 3);
    QTest::mouseMove(&Window, outside);
    EXPECT_EQ(Buttons().Hot(), 0);
}

TEST_F(SpinEditor, shouldNotLightTheHalvesForADragOutsideTheEditor)
{
    Buttons().SetHot(0);
    // In the editor's own coordinates, where it is 121 by 20, this is left of it and below it. Qt
    // goes on sending moves to the widget where a drag began, so the editor does get such
    // positions.
    const QPointF outside(-30, 40);
    QMouseEvent drag(QEvent::MouseMove, outside, Editor->mapToGlobal(outside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Editor, &drag);
    EXPECT_EQ(Buttons().Hot(), 0);
}

TEST_F(SpinEditor, shouldLeaveTheFocusAloneWhenTheButtonsArePressed)
{
    auto* other = new TNumericEditor(&Window);
    other->setGeometry(10, 50, 121, 20);
    other->show();
    QApplication::setActiveWindow(&Window);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    ASSERT_EQ(QApplication::focusWidget(), other);

    QTest::mouseClick(&Buttons(), Qt::LeftButton, {}, UpperHalf());
    EXPECT_EQ(Text(), "121.0000");
    EXPECT_EQ(QApplication::focusWidget(), other);

    // The counterpart: a click in the text part does take the focus, so only the buttons leave it
    // alone.
    QTest::mouseClick(Editor, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(QApplication::focusWidget(), Editor);
}

} // namespace
} // namespace pulsino
