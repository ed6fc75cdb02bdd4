// Taps through the real window, with input events delivered the way the window
// system delivers them: each carries its own time, and the program's tick source
// (`Tick`) reads a different clock that runs on while the handlers wait.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "TForm1.h"

namespace pulsino {
namespace {

using test::MessageCollector;

// The tick source starts far from the event clock: a tap timed by the wrong
// clock shows at once.
constexpr uint32_t kTickOrigin = 7000000;

class TapTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        const std::filesystem::path settings = std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
        std::ofstream(settings, std::ios::binary) << "[FORM]\r\nMORE=1\r\n"; // every control shown
        Form = std::make_unique<TForm1>(settings, [this] { return Tick; });
        Form->show();
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // A mouse event at the centre of `target` (or `at` inside it), through the
    // window as the platform hands it over: the release goes to the control the
    // press went to.
    void Mouse(QEvent::Type type, QWidget* target, uint32_t time, QPoint at = {})
    {
        if (at.isNull())
            at = target->rect().center();
        const QPoint local = target->mapTo(Form.get(), at);
        if (type == QEvent::MouseButtonPress)
            FButtons = Qt::LeftButton;
        else if (type == QEvent::MouseButtonRelease)
            FButtons = Qt::NoButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        qt_handleMouseEvent(Form->windowHandle(), local, Form->mapToGlobal(local), FButtons, button, type,
                            Qt::NoModifier, static_cast<int>(time)); // the platform's 32 bits
    }

    // A left click on "Tap": the press at `pressTime`, the release `hold` ms
    // later, handled `late` ms after the release by the tick source's clock.
    void Click(uint32_t pressTime, uint32_t hold, uint32_t late)
    {
        Tick = kTickOrigin + pressTime; // a press handled in time taps nothing yet
        Mouse(QEvent::MouseButtonPress, Form->TapBtn, pressTime);
        Tick = kTickOrigin + pressTime + hold + late;
        Mouse(QEvent::MouseButtonRelease, Form->TapBtn, pressTime + hold);
    }

    // A key event sent to the window, as the platform sends it: a press first
    // offered to the shortcuts, then delivered to the focused control.
    void Key(QEvent::Type type, Qt::Key key, uint32_t time, bool autoRepeat = false)
    {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ")
                             : key == Qt::Key_T   ? QStringLiteral("t")
                                                  : QStringLiteral("\r");
        QWindow* window = Form->windowHandle();
        if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(window, time, key, Qt::NoModifier, text, autoRepeat))
            return;
        QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
        event.setTimestamp(time);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(window, &event);
    }

    // A key pressed at `pressTime` and let go `hold` ms later; each event is
    // handled `late` ms after it happened by the tick source's clock.
    void KeyStroke(Qt::Key key, uint32_t pressTime, uint32_t hold, uint32_t late)
    {
        Tick = kTickOrigin + pressTime + late;
        Key(QEvent::KeyPress, key, pressTime);
        Tick = kTickOrigin + pressTime + hold + late;
        Key(QEvent::KeyRelease, key, pressTime + hold);
    }

    QTemporaryDir FFolder;
    uint32_t Tick = kTickOrigin;
    Qt::MouseButtons FButtons;
    std::unique_ptr<TForm1> Form;
};

// Holds and handling delays vary from tap to tap, as a hand and a busy
// machine make them; only the presses are 500 ms apart.
struct TStroke {
    uint32_t Press;
    uint32_t Hold;
    uint32_t Late;
};
const TStroke kStrokes[] = {{1000, 120, 40}, {1500, 60, 5}, {2000, 150, 90}, {2500, 90, 20}};

TEST_F(TapTimingTest, clicksOnTapAreTimedByTheirPress)
{
    for (const TStroke& s : kStrokes)
        Click(s.Press, s.Hold, s.Late);
    EXPECT_EQ(Form->CountLabel->text(), "4");
    EXPECT_EQ(Form->Calculator().Elapsed(), 1500u);
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(Form->TimeEdit->Text(), "500");
    EXPECT_EQ(Form->SourceEdit->Text(), "120.0000");
    EXPECT_EQ(Form->Timer1->Interval(), 2000u);
}

TEST_F(TapTimingTest, keysTapAtTheirPressWhereverTheyClick)
{
    // Space clicks the focused button at its release, Enter at its press; T
    // taps at its press whatever has the focus.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_T}) {
        SCOPED_TRACE(static_cast<int>(key));
        Form->ResetBtnClick();
        Form->TapBtn->setFocus();
        for (const TStroke& s : kStrokes)
            KeyStroke(key, s.Press, s.Hold, s.Late);
        EXPECT_EQ(Form->CountLabel->text(), "4");
        EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
        EXPECT_EQ(Form->TimeEdit->Text(), "500");
    }
}

TEST_F(TapTimingTest, pressDraggedOffTapTapsNothing)
{
    Mouse(QEvent::MouseButtonPress, Form->TapBtn, 1000);
    Mouse(QEvent::MouseMove, Form->GroupBox1, 1050);
    Mouse(QEvent::MouseButtonRelease, Form->GroupBox1, 1100);
    EXPECT_EQ(Form->CountLabel->text(), "");
    EXPECT_EQ(Form->Calculator().TapCount(), 0u);

    // The next clicks are timed by their own presses.
    Click(1700, 80, 30);
    Click(2200, 140, 0);
    EXPECT_EQ(Form->CountLabel->text(), "2");
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
}

TEST_F(TapTimingTest, tapSequenceAcrossTheWrapOfTheEventTime)
{
    Click(4294967000u, 100, 10);
    Click(204, 100, 60);
    EXPECT_EQ(Form->Calculator().Elapsed(), 500u);
    KeyStroke(Qt::Key_T, 704, 50, 35);
    EXPECT_EQ(Form->Calculator().Elapsed(), 1000u);
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
}

// A click made by code brings no event time: it is put on the event clock of
// the sequence, by the difference between the clocks seen at the last timed tap.
TEST_F(TapTimingTest, clickWithoutEventTimeJoinsTheSequenceOnTheEventClock)
{
    Click(10000, 100, 0); // the tick source reads kTickOrigin + 10100
    Tick = kTickOrigin + 10600;
    Form->TapBtn->click();
    EXPECT_EQ(Form->CountLabel->text(), "2");
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
    Click(11000, 70, 300);
    EXPECT_EQ(Form->Calculator().Elapsed(), 1000u);
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
}

TEST_F(TapTimingTest, tapKeyTapsFromEveryControl)
{
    QTest::mouseClick(Form->LengthBtn, Qt::LeftButton); // "Length Change" takes the focus
    ASSERT_TRUE(Form->LengthBtn->hasFocus());
    const std::vector<QWidget*> controls = {Form->LengthBtn,  Form->TapBtn,     Form->ResetBtn,   Form->DelayEdit1,
                                            Form->DelayEdit2, Form->DelayEdit3, Form->DelayEdit4, Form->SourceEdit,
                                            Form->TargetEdit, Form->PitchEdit,  Form->TempoEdit,  Form->TimeEdit};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        Form->ResetBtnClick();
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        KeyStroke(Qt::Key_T, 1000, 90, 10);
        KeyStroke(Qt::Key_T, 1400, 120, 60);
        EXPECT_EQ(Form->CountLabel->text(), "2");
        EXPECT_EQ(Form->TempoEdit->Text(), "150.0000");
        EXPECT_EQ(Form->TargetEdit->Text(), "120.0000"); // no letter reaches an editor
        EXPECT_TRUE(control->hasFocus());
    }
    EXPECT_FALSE(Form->img2a->isHidden()); // only the one click changed the length
}

// A held key repeats: Qt marks the repeats, or on X11 may leave a release and
// press pair of one time unmarked, or the keyboard sends presses alone. T taps
// from anywhere; Enter clicks a focused "Tap" at its press. Held, neither may
// tap at the keyboard's repeat rate.
TEST_F(TapTimingTest, heldTapKeysTapOnce)
{
    struct TStep {
        const char* Name;
        QEvent::Type Type;
        uint32_t Time;
        bool AutoRepeat;
        const char* Count; // tap counter afterwards
    };
    const TStep steps[] = {
        {"press", QEvent::KeyPress, 1000, false, "1"},
        {"marked repeat release", QEvent::KeyRelease, 1500, true, "1"},
        {"marked repeat press", QEvent::KeyPress, 1500, true, "1"},
        {"unmarked repeat release", QEvent::KeyRelease, 1533, false, "1"},
        {"unmarked repeat press", QEvent::KeyPress, 1533, false, "1"},
        {"press while down", QEvent::KeyPress, 1566, false, "1"},
        {"release", QEvent::KeyRelease, 1580, false, "1"},
        {"next press", QEvent::KeyPress, 2000, false, "2"},
        {"its release", QEvent::KeyRelease, 2090, false, "2"},
    };
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_T ? "T" : "Enter");
        Form->ResetBtnClick();
        Form->TapBtn->setFocus();
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.Name);
            Key(step.Type, key, step.Time, step.AutoRepeat);
            EXPECT_EQ(Form->CountLabel->text(), step.Count);
        }
        EXPECT_EQ(Form->TempoEdit->Text(), "60.0000");
    }
}

// The release of a key held while another window takes the keyboard goes there;
// the key must not stay "down" and dead once the window is back.
TEST_F(TapTimingTest, tapKeyWorksAgainAfterItsReleaseWentElsewhere)
{
    Key(QEvent::KeyPress, Qt::Key_T, 1000);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Key(QEvent::KeyPress, Qt::Key_T, 1500);
    EXPECT_EQ(Form->CountLabel->text(), "2");
}

TEST_F(TapTimingTest, tapKeyErrorIsShownAndTheWindowGoesOn)
{
    MessageCollector messages;
    KeyStroke(Qt::Key_T, 1000, 50, 0);
    KeyStroke(Qt::Key_T, 1000, 50, 0); // two taps in one millisecond
    EXPECT_EQ(messages.Errors, std::vector<std::string>{"Floating point division by zero."});
    KeyStroke(Qt::Key_T, 1250, 50, 0);
    EXPECT_EQ(Form->TempoEdit->Text(), "480.0000"); // 250 ms over two intervals
}

} // namespace
} // namespace pulsino
