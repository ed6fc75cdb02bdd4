// The real main window, driven offscreen through QTest: the tick count is handed
// in, the settings file lives in a temporary folder, and error boxes and plain
// messages are collected rather than shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "TForm1.h"
#include "WindowTestSupport.h"

namespace pulsino {
namespace {

using test::MessageCollector;

// Exit status by which the child says that it could not become "nobody" or start the binary again.
// It differs from the 0 and 1 with which a GoogleTest program normally ends, so the macro below
// can skip the test instead of failing it.
constexpr int kCannotDropPrivileges = 77;

// Root passes every permission check, so a test of one runs this test binary
// again, filtered to the present test, as "nobody". Answers the child's exit
// status: 0 when the test passed there.
int RerunAsNobody()
{
    // Suite and test name make a filter such as
    // MainWindowTest.readOnlySettingsFileKeepsTheWindowOpen, so the child runs that one test and
    // not the whole binary.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The child leaves by exec or by _exit. Plain exit would run the exit handlers and static
    // destructors copied from the parent; execl comes back only on failure, and then the second
    // _exit is reached.
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        constexpr gid_t kNoGroup = 65534;
        // The order matters: supplementary groups first, then the group, then the user. Once
        // setuid has given up root, the process may no longer change its groups, and a group left
        // over from root could still grant access.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(kCannotDropPrivileges);
        ::execl("/proc/self/exe", "window_tests", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
        ::_exit(kCannotDropPrivileges);
    }
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all give -1. That is neither 0
    // nor kCannotDropPrivileges, so the macro reports a failure rather than a skip.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Opens a test that needs permissions to apply: as root it runs the test again
// as "nobody", records that run's outcome and leaves the test body.
#define RUN_AS_NOBODY_WHEN_ROOT(skipReason)                          \
    if (::geteuid() == 0) {                                          \
        const int status = RerunAsNobody();                          \
        if (status == kCannotDropPrivileges)                         \
            GTEST_SKIP() << skipReason;                              \
        EXPECT_EQ(status, 0) << "failed when run as nobody";         \
        return;                                                      \
    }

// The file as a close writes it with nothing changed: CR LF line ends and a blank line after each
// section. [FORM] takes 44 bytes and [VAL] 42, which gives the 86 bytes checked in the first test.
const std::string kDefaultFile = "[FORM]\r\nTOP=40\r\nLEFT=40\r\nMORE=0\r\nFLOAT=0\r\n\r\n"
                                 "[VAL]\r\nDELAY=1\r\nSOURCE=120\r\nTARGET=120\r\n\r\n";

// GoogleTest builds a new fixture for each test, so every test starts with an empty temporary
// folder and a tick of 0. The window is a local of the test body and dies before the fixture,
// which its tick source needs because it reads Tick through this.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    std::filesystem::path SettingsPath() const
    {
        return std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
    }

    // Binary mode leaves the CR LF pairs as given. The temporary stream is closed at the end of
    // the statement, so the bytes are in the file before the window reads it.
    void WriteSettingsFile(const std::string& bytes) const
    {
        std::ofstream(SettingsPath(), std::ios::binary) << bytes;
    }

    // A missing file gives an empty string, not an error; tests that care about the difference ask
    // std::filesystem::exists.
    std::string SettingsFileBytes() const
    {
        std::ifstream in(SettingsPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Creates the window on the temporary settings file with the test's clock.
    std::unique_ptr<TForm1> Open()
    {
        return std::make_unique<TForm1>(SettingsPath(), [this] { return Tick; });
    }

    // Shows the window and makes it the active one, so that focus and the Esc key work.
    static void ShowActive(TForm1& form)
    {
        // A failed ASSERT here marks the test as failed but returns from this helper alone; the
        // calling test runs on.
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // A click on "Tap" whose press happens at `tick`, by the event's clock and the tick source alike.
    void TapAt(TForm1& form, uint32_t tick)
    {
        Tick = tick;
        test::ClickTapAt(form, tick);
    }

    // The four fields in the order of their pictures: for a plain 500 ms beat, twice the beat, the
    // beat, its half and its quarter.
    static std::vector<std::string> Delays(const TForm1& form)
    {
        return {form.DelayEdit1->Text().toStdString(), form.DelayEdit2->Text().toStdString(),
                form.DelayEdit3->Text().toStdString(), form.DelayEdit4->Text().toStdString()};
    }

    // Which of the sixteen pictures are shown, set by set (plain, dotted, double, triplet).
    static std::vector<bool> PicturesShown(const TForm1& form)
    {
        // isHidden() looks at the widget's own flag, so the answer holds before the window is
        // shown and while the whole delay group is hidden; isVisible() would be false in both
        // cases.
        std::vector<bool> shown;
        for (TImage* image : {form.img2, form.img4, form.img8, form.img16, form.img2a, form.img4a, form.img8a,
                              form.img16a, form.img2b, form.img4b, form.img8b, form.img16b, form.img2c,
                              form.img4c, form.img8c, form.img16c})
            shown.push_back(!image->isHidden());
        return shown;
    }

    // The pattern PicturesShown() gives when one set alone is shown: set 2 (double) has entries 8
    // to 11 true and the other twelve false.
    static std::vector<bool> SetShown(int set)
    {
        std::vector<bool> shown(16, false);
        for (int i = 0; i < 4; ++i)
            shown[static_cast<size_t>(set * 4 + i)] = true;
        return shown;
    }

    QTemporaryDir FFolder;
    // Handed to the window as its clock in Open(). It moves when a test sets it, so tempos come
    // out exact however slowly the test runs.
    uint32_t Tick = 0;
};

// Everything up to ShowActive() is checked on a window not yet shown, so the state must come from
// the constructor and not from showing it.
TEST_F(MainWindowTest, firstStartWithoutFileOpensCompactAndWritesTheDefaultFile)
{
    MessageCollector messages;
    auto form = Open();
    EXPECT_EQ(form->pos(), QPoint(40, 40));
    EXPECT_EQ(form->size(), QSize(TForm1::kCompactWidth, TForm1::kClientHeight));
    EXPECT_EQ(form->maximumWidth(), TForm1::kCompactWidth);
    EXPECT_EQ(form->minimumWidth(), TForm1::kMinWidth);
    EXPECT_EQ(form->minimumHeight(), TForm1::kClientHeight);
    EXPECT_EQ(form->maximumHeight(), TForm1::kClientHeight);
    EXPECT_TRUE(form->DelayGroup->isHidden());
    EXPECT_TRUE(form->PicthGroup->isHidden());
    EXPECT_FALSE(form->StayOnTop());
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(PicturesShown(*form), SetShown(0));
    // 120 BPM is a beat of 500 ms, so the table reads 1000, 500, 250 and 125.
    EXPECT_EQ(Delays(*form), (std::vector<std::string>{"1000", "500", "250", "125"}));
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(form->TimeEdit->Text(), "500");
    EXPECT_EQ(form->SourceEdit->Text(), "120.0000");
    EXPECT_EQ(form->TargetEdit->Text(), "120.0000");
    EXPECT_EQ(form->PitchEdit->Text(), "0.00");
    EXPECT_EQ(form->CountLabel->text(), "");
    EXPECT_TRUE(form->Label1->isHidden());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 3000u);

    ShowActive(*form);
    EXPECT_EQ(form->windowTitle(), "Pulsino");
    // Opening and showing the window write nothing; the file appears with the close.
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SettingsFileBytes(), kDefaultFile);
    EXPECT_EQ(SettingsFileBytes().size(), 86u);
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_TRUE(messages.Messages.empty());
}

// One row of the layout table. Bounds are relative to the parent named in the row, as
// QWidget::geometry() gives them, so moving a group leaves the rows of its children valid.
struct TPlace {
    const char* Name;
    const char* Parent;
    QRect Bounds;
    const char* Caption; // empty for editors and pictures
};

TEST_F(MainWindowTest, componentsStandWhereTheDescriptionPutsThemWithTheirCaptions)
{
    // The full layout is asked for through the file, since a window without one opens compact.
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n");
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(TForm1::kFullWidth, TForm1::kClientHeight));
    // One picture from each set stands for the sixteen: img2 plain, img8a dotted, img16b double
    // and img4c triplet. The names are the widgets' object names, by which findChild finds them,
    // so renaming an object breaks its row.
    const TPlace places[] = {
        {"TapBtn", "Form1", {52, 70, 125, 25}, "Tap"},
        {"ResetBtn", "Form1", {3, 70, 46, 25}, "Reset"},
        {"DelayGroup", "Form1", {180, 4, 157, 91}, "Delay Time"},
        {"img2", "DelayGroup", {7, 18, 13, 17}, ""},
        {"img4c", "DelayGroup", {7, 40, 13, 17}, ""},
        {"img8a", "DelayGroup", {81, 18, 13, 17}, ""},
        {"img16b", "DelayGroup", {81, 40, 13, 17}, ""},
        {"DelayEdit1", "DelayGroup", {22, 17, 52, 18}, ""},
        {"DelayEdit2", "DelayGroup", {22, 39, 52, 18}, ""},
        {"DelayEdit3", "DelayGroup", {96, 17, 52, 18}, ""},
        {"DelayEdit4", "DelayGroup", {96, 39, 52, 18}, ""},
        {"LengthBtn", "DelayGroup", {64, 62, 86, 23}, "Length Change"},
        {"PicthGroup", "Form1", {340, 4, 154, 91}, "Pitch Transpose"},
        {"SourceEdit", "PicthGroup", {70, 17, 76, 18}, ""},
        {"TargetEdit", "PicthGroup", {70, 39, 76, 18}, ""},
        {"PitchEdit", "PicthGroup", {70, 64, 76, 20}, ""},
        {"GroupBox1", "Form1", {4, 4, 173, 63}, "Info"},
        {"TempoEdit", "GroupBox1", {36, 15, 52, 18}, ""},
        {"TimeEdit", "GroupBox1", {36, 38, 52, 18}, ""},
    };
    for (const TPlace& p : places) {
        SCOPED_TRACE(p.Name);
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(p.Name));
        ASSERT_NE(widget, nullptr);
        // The parent is checked apart from the bounds, because equal coordinates in another parent
        // would be another place in the window.
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(p.Parent));
        EXPECT_EQ(widget->geometry(), p.Bounds);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(p.Caption));
            // The caption must leave 6 pixels of the button free for its frame: "Reset" has 40 of
            // its 46 pixels.
            EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), p.Bounds.width() - 6);
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(group->title(), QString::fromUtf8(p.Caption));
            EXPECT_TRUE(group->font().bold());
            // The title is drawn on the frame, indented on both sides.
            EXPECT_LE(QFontMetrics(group->font()).horizontalAdvance(group->title()), p.Bounds.width() - 16);
            EXPECT_EQ(group->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        }
    }
}

// One row of the label table. Unlike the bounds in TPlace, the width here is a minimum: a label
// may be wider when the font needs it, but the edge it is anchored to must stay.
struct TLabelPlace {
    const char* Name;
    QRect Bounds;
    const char* Caption;
    bool RightAligned;
    QColor Colour;
    bool Bold;
};

TEST_F(MainWindowTest, labelsKeepTheirCaptionsWholeAndTheirAnchors)
{
    // The compact layout is enough: labels inside the hidden groups still exist and keep their
    // geometry.
    auto form = Open();
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    const TLabelPlace labels[] = {
        {"Label6", {8, 19, 56, 13}, "Source BPM", true, QColor(0, 0, 128), false},
        {"Label7", {9, 41, 55, 13}, "Target BPM", true, QColor(0, 0, 128), false},
        {"Label8", {26, 66, 38, 13}, "Tuning", true, QColor(0, 128, 0), true},
        {"Label3", {7, 17, 24, 13}, "BPM", true, QColor(0, 128, 0), true},
        {"Label4", {14, 40, 17, 13}, "ms", true, QColor(0, 128, 0), true},
        {"Label1", {95, 17, 50, 13}, "Tap Count", false, QColor(0, 0, 0), false},
        {"Label5", {102, 40, 57, 13}, "more info...", false, windowText, false},
    };
    for (const TLabelPlace& l : labels) {
        SCOPED_TRACE(l.Name);
        auto* label = form->findChild<TLabel*>(QString::fromLatin1(l.Name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(l.Caption));
        EXPECT_EQ(label->FontColour(), l.Colour);
        EXPECT_EQ(label->font().bold(), l.Bold);
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_EQ(label->y(), l.Bounds.y());
        // Two lower limits: the width in the table and the width of the text in the font really
        // used. The second one catches a caption that is cut off.
        EXPECT_GE(label->width(), l.Bounds.width());
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
        // QRect::right() is x + width - 1, so Label6 must end at 8 + 56 - 1 = 63 and grow to the
        // left. Left-aligned labels keep their x and grow to the right.
        if (l.RightAligned)
            EXPECT_EQ(label->geometry().right(), l.Bounds.right());
        else
            EXPECT_EQ(label->x(), l.Bounds.x());
    }
    EXPECT_TRUE(form->Label5->font().underline());
}

// Follows one sequence from the first tap to its automatic end, then an error in the next one, so
// each block builds on the state left by the block before.
TEST_F(MainWindowTest, tapsFillTheLiveDelayTableAndTheSourceBpm)
{
    MessageCollector messages;
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n[VAL]\r\nTARGET=240\r\n");
    auto form = Open();
    ShowActive(*form);

    // One tap makes no interval yet: the count and the red label show that a sequence runs, while
    // the tempo stays and the timer is off.
    TapAt(*form, 1000);
    EXPECT_EQ(form->CountLabel->text(), "1");
    EXPECT_FALSE(form->Label1->isHidden());
    EXPECT_EQ(form->Label1->FontColour(), QColor(255, 0, 0));
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
    EXPECT_FALSE(form->Timer1->Enabled());

    // Taps 333 ms apart: 60000 / 333 = 180.1802 BPM. The delays come from 666, 333, 166.5 and
    // 83.25; the 166.5 shows as 166, which fits rounding a half to the even neighbour, as does
    // 187.5 shown as 188 in the dotted table.
    for (uint32_t tick : {1333u, 1666u, 1999u}) {
        TapAt(*form, tick);
        EXPECT_EQ(form->TempoEdit->Text(), "180.1802");
        EXPECT_EQ(form->TimeEdit->Text(), "333");
        EXPECT_EQ(Delays(*form), (std::vector<std::string>{"666", "333", "166", "83"}));
        EXPECT_EQ(form->SourceEdit->Text(), "180.1802");
        EXPECT_TRUE(form->Timer1->Enabled());
        // Four beats of 333 ms. The interval follows the tempo and takes the place of the 3000 ms
        // the timer starts with.
        EXPECT_EQ(form->Timer1->Interval(), 1332u);
    }
    EXPECT_EQ(form->CountLabel->text(), "4");
    EXPECT_EQ(form->PitchEdit->Text(), "4.96"); // -12 * log2(180.1802 / 240)

    // Four taps: the timer keeps the sequence open; the fifth lets it close.
    form->Timer1->Fire();
    EXPECT_TRUE(form->Timer1->Enabled());
    // The fifth tap, again 333 ms later. When the timer fires now, the calculator's count goes
    // back to 0 and the label turns black, but the window still shows the 5 taps of the sequence.
    TapAt(*form, 2332);
    form->Timer1->Fire();
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Calculator().TapCount(), 0u);
    EXPECT_EQ(form->Label1->FontColour(), QColor(0, 0, 0));
    EXPECT_FALSE(form->Label1->isHidden());
    EXPECT_EQ(form->CountLabel->text(), "5");

    // Two taps in one tick: the error is shown and the window goes on.
    TapAt(*form, 5000);
    TapAt(*form, 5000);
    EXPECT_EQ(messages.Errors, std::vector<std::string>{"Floating point division by zero."});
    EXPECT_EQ(form->TimeEdit->Text(), "0");
    // The interval of 0 ms still counts: from 5000 to 5500 there are 500 ms over two intervals, so
    // 250 ms a beat and 240 BPM. That equals the stored target, hence a pitch of 0.00.
    TapAt(*form, 5500);
    EXPECT_EQ(form->TempoEdit->Text(), "240.0000");
    EXPECT_EQ(form->PitchEdit->Text(), "0.00");
    EXPECT_TRUE(form->isVisible());
}

// Answers the message box that the next event shows: its caption, text and icon,
// then closes it.
class BoxReader {
public:
    // Empty reporters make the application show its real box instead of handing the text to a
    // collector. Polling has to start here, before the box exists, because the call that shows it
    // does not return until the box is closed.
    BoxReader()
    {
        FOldErrors = TApplication::SetErrorReporter({});
        FOldMessages = TApplication::SetMessageReporter({});
        Poll();
    }
    // The reporters are static, so the earlier ones must come back or later tests would open real
    // boxes that nobody closes.
    ~BoxReader()
    {
        TApplication::SetErrorReporter(FOldErrors);
        TApplication::SetMessageReporter(FOldMessages);
    }
    // Not copyable: the waiting poll holds this, and a second destructor would put the old
    // reporters back twice.
    BoxReader(const BoxReader&) = delete;
    BoxReader& operator=(const BoxReader&) = delete;

    QString Title;
    QString Text;
    // Stays NoIcon when no box was read, so a test that expects an icon fails if the box did not
    // appear.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;

private:
    // A timer of 0 ms runs inside the box's own event loop. If no message box is active yet, the
    // poll sets itself up again; otherwise it copies what the box says and accepts it, which ends
    // the modal loop and lets the test go on.
    void Poll()
    {
        // FContext is the receiver, so Qt drops the call when the reader is destroyed and the
        // lambda does not run on a dead object.
        QTimer::singleShot(0, &FContext, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                Poll();
                return;
            }
            Title = box->windowTitle();
            Text = box->text();
            Icon = box->icon();
            box->accept();
        });
    }

    QObject FContext; // a poll still waiting ends with the reader
    TApplication::Reporter FOldErrors;
    TApplication::Reporter FOldMessages;
};

TEST_F(MainWindowTest, errorBoxIsCaptionedWithTheApplicationTitle)
{
    auto form = Open();
    ShowActive(*form);
    TapAt(*form, 5000);
    {
        // The reader lives just around the second tap of the same tick, the one that divides by
        // zero. The first tap needs no box.
        BoxReader box;
        TapAt(*form, 5000);
        EXPECT_EQ(box.Title, "Pulsino");
        EXPECT_EQ(box.Text, "Floating point division by zero.");
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
    }
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowTest, platformTickCountMovesForwardInMilliseconds)
{
    const uint32_t first = TForm1::TickCount();
    // The subtraction is unsigned, so it stays right across a wrap, while a clock that went back
    // by 1 ms would give 4294967295 and fail.
    const uint32_t second = TForm1::TickCount();
    EXPECT_LT(static_cast<uint32_t>(second - first), 1000u); // monotonic, modulo 2^32
}

TEST_F(MainWindowTest, tapSequenceAcrossTheWrapOfTheTickCount)
{
    auto form = Open();
    // The count wraps at 4294967296: 296 ms up to the wrap and 204 after it make 500 ms, so 120
    // BPM.
    TapAt(*form, 4294967000u);
    TapAt(*form, 204u);
    EXPECT_EQ(form->Calculator().Elapsed(), 500u);
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
}

TEST_F(MainWindowTest, lengthChangeCyclesThroughTheFourSetsOfPictures)
{
    auto form = Open();
    struct TStep {
        int Set;
        double Factor;
        std::vector<std::string> Delays;
    };
    // Each row is one click further: plain to dotted, double, triplet and back to plain. The
    // delays are 1000, 500, 250 and 125 times the factor, rounded: 125 * 1.5 = 187.5 shows as 188,
    // and 125 / 3 = 41.67 as 42.
    const TStep steps[] = {
        {1, 1.5, {"1500", "750", "375", "188"}},
        {2, 1.75, {"1750", "875", "438", "219"}},
        {3, 1.0 / 3, {"333", "167", "83", "42"}},
        {0, 1, {"1000", "500", "250", "125"}},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Set);
        QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
        EXPECT_EQ(PicturesShown(*form), SetShown(step.Set));
        // An exact comparison of doubles, so the triplet factor must be the very value of 1.0 / 3
        // and not a rounded decimal.
        EXPECT_EQ(form->Calculator().DelayFactor(), step.Factor);
        EXPECT_EQ(Delays(*form), step.Delays);
    }
    // The length changes the delay table but not the tempo it is worked out from.
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
}

TEST_F(MainWindowTest, moreInfoTogglesTheLayoutWithTheLeftButtonOnly)
{
    auto form = Open();
    ShowActive(*form);
    const QPoint place = form->pos();

    // The right button is tried first, while the layout is compact, so a wrong toggle would show
    // as a visible delay group.
    QTest::mouseClick(form->Label5, Qt::RightButton);
    form->PopupMenu1->hide(); // a right click may open the window's menu
    EXPECT_TRUE(form->DelayGroup->isHidden());
    EXPECT_EQ(form->width(), TForm1::kCompactWidth);

    QTest::mouseClick(form->Label5, Qt::LeftButton);
    EXPECT_FALSE(form->DelayGroup->isHidden());
    EXPECT_FALSE(form->PicthGroup->isHidden());
    EXPECT_EQ(form->width(), TForm1::kFullWidth);
    EXPECT_EQ(form->maximumWidth(), TForm1::kFullWidth);

    QTest::mouseClick(form->Label5, Qt::LeftButton);
    EXPECT_TRUE(form->DelayGroup->isHidden());
    EXPECT_TRUE(form->PicthGroup->isHidden());
    EXPECT_EQ(form->width(), TForm1::kCompactWidth);
    EXPECT_EQ(form->maximumWidth(), TForm1::kCompactWidth);
    // Changing the width twice must not move the window.
    EXPECT_EQ(form->pos(), place);
}

TEST_F(MainWindowTest, eachPressOfADoubleClickOnMoreInfoToggles)
{
    auto form = Open();
    ShowActive(*form);
    // Through the window, as the platform delivers it: the second press of a
    // double click reaches the link as a double-click event.
    const QPoint link = form->Label5->mapTo(form.get(), QPoint(5, 5));
    // A first single click opens the full layout. The double click then has two presses, and both
    // must toggle: if one of them were lost, the groups would end up hidden.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, link);
    ASSERT_FALSE(form->DelayGroup->isHidden());
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, link);
    EXPECT_FALSE(form->DelayGroup->isHidden()); // compact and back again
    EXPECT_EQ(form->width(), TForm1::kFullWidth);
}

TEST_F(MainWindowTest, moreInfoLinkLightsUpUnderThePointer)
{
    auto form = Open();
    EXPECT_EQ(form->Label5->FontColour(), QApplication::palette().color(QPalette::WindowText));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(form->Label5, &enter);
    EXPECT_EQ(form->Label5->FontColour(), QColor(0, 0, 255));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->Label5, &leave);
    // After the pointer has left, the link is plain black and not the palette's text colour it
    // started with.
    EXPECT_EQ(form->Label5->FontColour(), QColor(0, 0, 0));
}

TEST_F(MainWindowTest, floatWindowTwiceKeepsThePlace)
{
    WriteSettingsFile("[FORM]\r\nTOP=120\r\nLEFT=230\r\n");
    auto form = Open();
    ShowActive(*form);
    // In Qt, setting a window's flags hides the window, so each toggle below checks that it is
    // visible again and stands at the same place.
    const QPoint place = form->pos();
    ASSERT_EQ(place, QPoint(230, 120));

    form->N1->trigger();
    EXPECT_TRUE(form->StayOnTop());
    EXPECT_TRUE(form->N1->isChecked());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), place);

    form->N1->trigger();
    EXPECT_FALSE(form->StayOnTop());
    EXPECT_FALSE(form->N1->isChecked());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), place);

    // Left on for the close, so that the stored FLOAT=1 can be seen to bring back the flag, the
    // check mark and the place in a second window.
    form->N1->trigger();
    ASSERT_TRUE(form->close());
    EXPECT_NE(SettingsFileBytes().find("FLOAT=1\r\n"), std::string::npos);
    auto again = Open();
    EXPECT_TRUE(again->StayOnTop());
    EXPECT_TRUE(again->N1->isChecked());
    EXPECT_TRUE(again->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(again->pos(), place);
}

TEST_F(MainWindowTest, rightClickInTheWindowOpensFloatWindowMenu)
{
    auto form = Open();
    ShowActive(*form);
    const QPoint inside(10, 10);
    // The event goes to a group box inside the window rather than to the window itself, so the
    // menu has to open over the child widgets too.
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, form->mapToGlobal(inside));
    QApplication::sendEvent(form->GroupBox1, &click);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    // Float Window comes first; the outputs add their items after it.
    ASSERT_FALSE(form->PopupMenu1->actions().isEmpty());
    EXPECT_EQ(form->PopupMenu1->actions().front(), form->N1);
    EXPECT_EQ(form->N1->text(), "Float Window");
    EXPECT_TRUE(form->N1->isCheckable());
    form->PopupMenu1->hide();
}

TEST_F(MainWindowTest, escapeClicksResetFromInsideAnEditor)
{
    auto form = Open();
    ShowActive(*form);
    // Dotted mode is chosen before the taps, to show below that Reset clears the sequence but not
    // the mode.
    QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
    TapAt(*form, 1000);
    TapAt(*form, 1250);
    ASSERT_EQ(form->TempoEdit->Text(), "240.0000");

    // One BPM field and one delay field. The taps are repeated in each round because the round
    // before has reset everything, and without them Esc would have nothing to undo.
    for (TCellEditor* editor : std::initializer_list<TCellEditor*>{form->TargetEdit, form->DelayEdit3}) {
        SCOPED_TRACE(editor->objectName().toStdString());
        TapAt(*form, 2000);
        TapAt(*form, 2250);
        editor->setFocus();
        ASSERT_TRUE(editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
        EXPECT_EQ(form->SourceEdit->Text(), "120.0000");
        // A 500 ms beat in the dotted mode shown.
        EXPECT_EQ(Delays(*form), (std::vector<std::string>{"1500", "750", "375", "188"}));
        EXPECT_EQ(form->CountLabel->text(), "");
        EXPECT_TRUE(form->Label1->isHidden());
        EXPECT_FALSE(form->Timer1->Enabled());
        EXPECT_EQ(PicturesShown(*form), SetShown(1)); // Reset leaves the pictures
        EXPECT_EQ(form->Calculator().DelayFactor(), 1.5);
    }
}

// The keyboard presses the focused button as the mouse does: Space, Return and
// the keypad's Enter alike.
TEST_F(MainWindowTest, keysPressTheFocusedButton)
{
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n");
    // Each key gets a fresh window. None of them is closed, so the dotted mode chosen below is not
    // saved and the next window starts from plain again.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(static_cast<int>(key));
        auto form = Open();
        ShowActive(*form);
        form->TapBtn->setFocus();
        // For a key the time comes from the tick source, so Tick is moved by hand before each
        // press: 500 ms apart, 120 BPM.
        Tick = 1000;
        QTest::keyClick(form->TapBtn, key);
        Tick = 1500;
        QTest::keyClick(form->TapBtn, key);
        EXPECT_EQ(form->CountLabel->text(), "2");
        EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
        EXPECT_EQ(form->TimeEdit->Text(), "500");

        form->LengthBtn->setFocus();
        QTest::keyClick(form->LengthBtn, key);
        EXPECT_EQ(PicturesShown(*form), SetShown(1));

        form->ResetBtn->setFocus();
        QTest::keyClick(form->ResetBtn, key);
        EXPECT_EQ(form->CountLabel->text(), "");
    }
}

TEST_F(MainWindowTest, typedTargetTakesEffectAtEnterStepOrLeaving)
{
    // Commit is the action that makes the typed 150 count; Text and Pitch are what the two fields
    // must show after it.
    struct TCase {
        const char* Name;
        std::function<void(TForm1&)> Commit;
        const char* Text;
        const char* Pitch;
    };
    // The pitch is 12 * log2(target / source) with a source of 120: 3.86 for 150 and 3.98 for 151.
    // Up first takes the typed 150 and then adds 1, rather than stepping from the old 120.
    const TCase cases[] = {
        {"Enter", [](TForm1& f) { QTest::keyClick(f.TargetEdit, Qt::Key_Return); }, "150.0000", "3.86"},
        {"Up", [](TForm1& f) { QTest::keyClick(f.TargetEdit, Qt::Key_Up); }, "151.0000", "3.98"},
        {"leaving", [](TForm1& f) { f.TapBtn->setFocus(); }, "150.0000", "3.86"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto form = Open();
        ShowActive(*form);
        form->TargetEdit->setFocus();
        form->TargetEdit->selectAll();
        QTest::keyClicks(form->TargetEdit, "150");
        // Typing alone changes nothing but the text; the pitch still belongs to the old target.
        EXPECT_EQ(form->TargetEdit->Text(), "150");
        EXPECT_EQ(form->PitchEdit->Text(), "0.00");
        c.Commit(*form);
        EXPECT_EQ(form->TargetEdit->Text(), c.Text);
        EXPECT_EQ(form->PitchEdit->Text(), c.Pitch);
    }
}

// Click a field, Tab away and click it again at once: the platform makes that
// press the second of a double click, and it takes the focus like any press.
TEST_F(MainWindowTest, aQuickSecondClickTakesTheFocusBackToTheField)
{
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n");
    auto form = Open();
    ShowActive(*form);
    const QPoint inField(20, 9);
    QTest::mouseClick(form->SourceEdit, Qt::LeftButton, {}, inField);
    ASSERT_TRUE(form->SourceEdit->hasFocus());
    QTest::keyClick(form->SourceEdit, Qt::Key_Tab);
    ASSERT_TRUE(form->TargetEdit->hasFocus());

    // Qt delivers that press as the double-click event alone.
    const QPointF at(inField);
    QMouseEvent second(QEvent::MouseButtonDblClick, at, form->SourceEdit->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->SourceEdit, &second);
    QTest::mouseRelease(form->SourceEdit, Qt::LeftButton, {}, inField);
    // The key goes to the window and not to the field, so it lands wherever the focus really is.
    // Sent to the field directly, it would arrive even without the focus.
    QTest::keyClick(form->windowHandle(), '9');
    EXPECT_TRUE(form->SourceEdit->hasFocus());
    // Just the presence of the 9 is checked, since its position depends on where the click put the
    // cursor.
    EXPECT_TRUE(form->SourceEdit->Text().contains(QLatin1Char('9')));
    EXPECT_EQ(form->TargetEdit->Text(), "120.0000");
}

TEST_F(MainWindowTest, destroyingTheWindowWithTypedTextLeftInAFieldIsQuiet)
{
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    // The typed text is left uncommitted, so losing the focus during destruction still has
    // something to act on.
    form->TargetEdit->setFocus();
    form->TargetEdit->selectAll();
    QTest::keyClicks(form->TargetEdit, "150");
    form.reset(); // the focus-loss rewrite comes after the calculator is gone
    EXPECT_TRUE(messages.Errors.empty());
}

TEST_F(MainWindowTest, storedDottedFullLayoutReopensAsItWas)
{
    {
        auto form = Open();
        ShowActive(*form);
        QTest::mouseClick(form->Label5, Qt::LeftButton);
        QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
        TapAt(*form, 1000);
        // 400 ms give 150 BPM. The source field takes that value and is stored as SOURCE; the
        // tempo behind the delay table is not.
        TapAt(*form, 1400); // 150 BPM, not stored
        ASSERT_TRUE(form->close());
    }
    const std::string bytes = SettingsFileBytes();
    EXPECT_NE(bytes.find("MORE=1\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("DELAY=1.5\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("SOURCE=150\r\n"), std::string::npos);

    auto form = Open();
    EXPECT_FALSE(form->DelayGroup->isHidden());
    EXPECT_FALSE(form->PicthGroup->isHidden());
    EXPECT_EQ(form->width(), TForm1::kFullWidth);
    EXPECT_EQ(form->maximumWidth(), QWIDGETSIZE_MAX); // no limit until the first toggle
    EXPECT_EQ(PicturesShown(*form), SetShown(1));
    // Dotted delays of the 500 ms beat at 120 BPM, not of the 400 ms tapped before the close,
    // which would give 1200 first.
    EXPECT_EQ(Delays(*form), (std::vector<std::string>{"1500", "750", "375", "188"}));
    EXPECT_EQ(form->SourceEdit->Text(), "150.0000");
    // The source is 150 again and the target 120: 12 * log2(120 / 150) = -3.86.
    EXPECT_EQ(form->PitchEdit->Text(), "-3.86");
}

// The offscreen platform has one screen of 800 x 800 pixels.
TEST_F(MainWindowTest, storedPlaceOffEveryScreenComesToThePrimaryScreen)
{
    // Form holds the lines stored under [FORM]; Place is where the window must stand, and is also
    // what the close must save.
    struct TCase {
        const char* Name;
        const char* Form;
        QPoint Place;
    };
    // The screen covers columns and rows 0 to 799. One visible column is enough to keep a stored
    // place: LEFT=799 stays and LEFT=800 goes to 40, 40. On the left, a compact window at -179
    // still reaches the screen and one at -181 does not.
    const TCase cases[] = {
        {"far right and below", "TOP=5000\r\nLEFT=5000\r\n", {40, 40}},
        {"above", "TOP=-500\r\nLEFT=300\r\n", {40, 40}},
        {"left of it", "TOP=100\r\nLEFT=-181\r\n", {40, 40}},
        {"just right of it", "TOP=100\r\nLEFT=800\r\n", {40, 40}},
        {"full layout just below it", "TOP=800\r\nLEFT=100\r\nMORE=1\r\n", {40, 40}},
        {"one column on it", "TOP=100\r\nLEFT=799\r\n", {799, 100}},
        {"partly left of it", "TOP=10\r\nLEFT=-179\r\n", {-179, 10}},
        {"full layout partly right of it", "TOP=750\r\nLEFT=700\r\nMORE=1\r\n", {700, 750}},
    };
    // The numbers in the table rest on this screen, so another platform plugin stops the test here
    // instead of failing row by row.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MessageCollector messages;
        WriteSettingsFile(std::string("[FORM]\r\n") + c.Form);
        auto form = Open();
        // Checked before and after showing, as the place could also be changed when the window
        // appears.
        EXPECT_EQ(form->pos(), c.Place);
        ShowActive(*form);
        EXPECT_EQ(form->pos(), c.Place);
        ASSERT_TRUE(form->close());
        // The place used is the place saved.
        const std::string bytes = SettingsFileBytes();
        EXPECT_NE(bytes.find("TOP=" + std::to_string(c.Place.y()) + "\r\n"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("LEFT=" + std::to_string(c.Place.x()) + "\r\n"), std::string::npos) << bytes;
    }
}

TEST_F(MainWindowTest, autoResetKeepsTheShownModeForTheNextSequenceAndTheFile)
{
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n");
    auto form = Open();
    ShowActive(*form);
    QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
    // Five taps, at 1000, 1500, 2000, 2500 and 3000: with four, the timer would leave the sequence
    // open.
    for (uint32_t tick = 1000; tick <= 3000; tick += 500)
        TapAt(*form, tick);
    form->Timer1->Fire();
    ASSERT_EQ(form->Calculator().TapCount(), 0u);
    // The new sequence has a beat of 400 ms. In the dotted mode kept from before, the first delay
    // is 400 * 2 * 1.5 = 1200.
    TapAt(*form, 9000);
    TapAt(*form, 9400);
    EXPECT_EQ(Delays(*form), (std::vector<std::string>{"1200", "600", "300", "150"}));
    EXPECT_EQ(PicturesShown(*form), SetShown(1));
    ASSERT_TRUE(form->close());
    EXPECT_NE(SettingsFileBytes().find("DELAY=1.5\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, overflowingDelayStopsTheLoadButTheWindowOpens)
{
    MessageCollector messages;
    // 1e400 is beyond the range of a double, whose largest value is about 1.8e308. The [FORM]
    // values still take effect, but the error ends the loading of [VAL], so the valid TARGET=60
    // and SOURCE=90 are not used and both fields show 120.
    WriteSettingsFile("[FORM]\r\nTOP=100\r\nLEFT=50\r\nMORE=1\r\n[VAL]\r\nDELAY=1e400\r\nTARGET=60\r\nSOURCE=90\r\n");
    auto form = Open();
    EXPECT_EQ(messages.Errors, std::vector<std::string>{"Floating point overflow."});
    EXPECT_EQ(form->pos(), QPoint(50, 100));
    EXPECT_FALSE(form->DelayGroup->isHidden());
    EXPECT_EQ(PicturesShown(*form), std::vector<bool>(16, false));
    EXPECT_EQ(form->TargetEdit->Text(), "120.0000");
    EXPECT_EQ(form->SourceEdit->Text(), "120.0000");
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
    EXPECT_EQ(PicturesShown(*form), SetShown(0)); // no set shown: Length Change goes to plain
}

TEST_F(MainWindowTest, loneSignInABpmFieldAbandonsTheClose)
{
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    QTest::mouseClick(form->Label5, Qt::LeftButton);
    form->SourceEdit->setFocus();
    form->SourceEdit->selectAll();
    QTest::keyClicks(form->SourceEdit, "+");
    ASSERT_EQ(form->SourceEdit->Text(), "+");

    // The close needs the number in the field. The lone sign is no number, so the error is shown,
    // the window stays and no file is made, not even a partial one.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));

    // Selecting all makes the typed 90 replace the sign; without it the text would become "+90".
    form->SourceEdit->selectAll();
    QTest::keyClicks(form->SourceEdit, "90");
    EXPECT_TRUE(form->close());
    EXPECT_NE(SettingsFileBytes().find("SOURCE=90\r\n"), std::string::npos);
}

// Every way a lone "+" in a BPM field is read: the error is shown once where
// Qt called our code (never by the last-resort catch), the action ends, the
// text stays and the window goes on.
TEST_F(MainWindowTest, loneSignInABpmFieldIsShownWhereverItIsRead)
{
    // A point in the middle of the button pair and 2 pixels below its top, which is on the upper
    // button. The cases capture this helper by reference, so it has to stay in scope while they
    // run.
    const auto upperButton = [](TSpinEditor* e) { return QPoint(e->Buttons().width() / 2, 2); };
    // Read is the action that makes the window read the field. Each one starts with "+" in the
    // source field and the focus there.
    struct TCase {
        const char* Name;
        std::function<void(TForm1&)> Read;
    };
    const TCase cases[] = {
        {"spin button", [&](TForm1& f) {
             QTest::mousePress(&f.SourceEdit->Buttons(), Qt::LeftButton, {}, upperButton(f.SourceEdit));
             QTest::mouseRelease(&f.SourceEdit->Buttons(), Qt::LeftButton, {}, upperButton(f.SourceEdit));
         }},
        {"Up", [](TForm1& f) { QTest::keyClick(f.SourceEdit, Qt::Key_Up); }},
        {"Down", [](TForm1& f) { QTest::keyClick(f.SourceEdit, Qt::Key_Down); }},
        {"wheel", [](TForm1& f) {
             const QPointF pos(10, 8);
             // An angle of 120 is one notch of a common mouse wheel.
             QWheelEvent wheel(pos, f.SourceEdit->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(f.SourceEdit, &wheel);
         }},
        {"Enter", [](TForm1& f) { QTest::keyClick(f.SourceEdit, Qt::Key_Return); }},
        {"leaving", [](TForm1& f) { QTest::keyClick(f.SourceEdit, Qt::Key_Tab); }},
        {"other field stepped", [&](TForm1& f) {
             // The press is on the target's button while the bad text stands in the source field;
             // the error must name the source's text and appear once.
             QTest::mouseClick(&f.TargetEdit->Buttons(), Qt::LeftButton, {}, upperButton(f.TargetEdit));
         }},
        {"repeat tick", [&](TForm1& f) {
             // The press must succeed at first, so the field gets a valid number. The sign is put
             // in after the repeat timer has started, so the error arises in a timer tick and not
             // in the mouse press.
             f.SourceEdit->SetText(QStringLiteral("120"));
             QTest::mousePress(&f.SourceEdit->Buttons(), Qt::LeftButton, {}, upperButton(f.SourceEdit));
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.SourceEdit->Buttons().RepeatTimer().Enabled(); }, 5000));
             // Typed while the button is held (a key-up would end the press).
             f.SourceEdit->QLineEdit::setText(QStringLiteral("+"));
             // The failing tick has to let go of the button by itself. If it did not, the timer
             // would go on and show one error after another.
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.SourceEdit->Buttons().Pressed() == 0; }, 5000));
             QTest::mouseRelease(&f.SourceEdit->Buttons(), Qt::LeftButton, {}, upperButton(f.SourceEdit));
         }},
    };
    WriteSettingsFile("[FORM]\r\nMORE=1\r\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MessageCollector messages;
        auto form = Open();
        ShowActive(*form);
        form->SourceEdit->setFocus();
        form->SourceEdit->selectAll();
        QTest::keyClicks(form->SourceEdit, "+");
        // The count runs through the whole process, so the test compares it with its value from
        // before the action and not with 0.
        const unsigned unguarded = TApplication::UnguardedErrors();

        c.Read(*form);
        // Comparing the whole list checks two things at once: the text of the error and that it
        // was reported a single time.
        EXPECT_EQ(messages.Errors, std::vector<std::string>{"'+' is not a valid floating point value."});
        EXPECT_EQ(TApplication::UnguardedErrors(), unguarded);
        EXPECT_EQ(form->SourceEdit->Text(), "+");
        EXPECT_EQ(form->SourceEdit->Buttons().Pressed(), 0);
        EXPECT_FALSE(form->SourceEdit->Buttons().RepeatTimer().Enabled());
        EXPECT_TRUE(form->isVisible());
        form->SourceEdit->SetText(QStringLiteral("90"));
    }
}

TEST_F(MainWindowTest, settingsFileThatCannotBeCreatedKeepsTheWindowOpen)
{
    // A folder with the file's name cannot be replaced by a file, for root too.
    std::filesystem::create_directory(SettingsPath());
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    EXPECT_FALSE(form->close());
    // The Japanese text says that the file with this path cannot be created.
    EXPECT_EQ(messages.Errors,
              std::vector<std::string>{"ファイル " + SettingsPath().string() + " を作成できません."});
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_TRUE(form->isVisible());

    // With the folder out of the way the same window can save, which shows that a failed close
    // leaves it fully usable.
    std::filesystem::remove(SettingsPath());
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SettingsFileBytes(), kDefaultFile);
    EXPECT_TRUE(messages.Questions.empty()); // writable again: the second close just saves
}

// A close that fails again on a file that still cannot be written asks whether to
// close without saving, once and instead of the error; only a yes closes, and
// nothing is written either way.
TEST_F(MainWindowTest, secondCloseOnAFileThatStillCannotBeWrittenAsksToCloseWithoutSaving)
{
    std::filesystem::create_directory(SettingsPath());
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    // The same text serves twice: alone as the error of the first close, and as the opening of the
    // question in the later ones.
    const std::string cannotCreate = "ファイル " + SettingsPath().string() + " を作成できません.";
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.Errors, std::vector<std::string>{cannotCreate});
    EXPECT_TRUE(messages.Questions.empty());

    const std::string question = cannotCreate + "\n\nThe settings cannot be saved. Close without saving?";
    // The collector gathers questions without clearing them, so attempt 1 expects one and attempt
    // 2 expects two equal ones. A refusal is not remembered: the next close asks again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(form->close()); // "Keep Open"
        EXPECT_EQ(messages.Questions, std::vector<std::string>(static_cast<size_t>(attempt), question));
        EXPECT_EQ(messages.Errors.size(), 1u);
        EXPECT_TRUE(form->isVisible());
    }
    messages.Answer = true;
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    // Two refusals and the yes make three questions, while the single error is still the one from
    // the first close.
    EXPECT_EQ(messages.Questions.size(), 3u);
    EXPECT_EQ(messages.Errors.size(), 1u);
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_TRUE(std::filesystem::is_directory(SettingsPath()));
    // One entry is left, the folder made above. A temporary file forgotten by a failed save would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SettingsPath().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Another error of the close (a lone sign in a BPM field) after a failed save is
// shown as ever, with no question: the user can mend it.
TEST_F(MainWindowTest, closeAfterAFailedSaveStillShowsOtherErrors)
{
    std::filesystem::create_directory(SettingsPath());
    MessageCollector messages;
    WriteSettingsFile("");
    auto form = Open();
    ShowActive(*form);
    EXPECT_FALSE(form->close());
    QTest::mouseClick(form->Label5, Qt::LeftButton);
    form->SourceEdit->setFocus();
    form->SourceEdit->selectAll();
    QTest::keyClicks(form->SourceEdit, "+");
    EXPECT_FALSE(form->close());
    // The list still holds the error of the first close, so just the last entry is looked at.
    EXPECT_EQ(messages.Errors.back(), "'+' is not a valid floating point value.");
    EXPECT_TRUE(messages.Questions.empty());
    // Both obstacles are removed, the text and the folder; either one left in place would stop
    // this close.
    form->SourceEdit->SetText(QStringLiteral("90"));
    std::filesystem::remove(SettingsPath());
    EXPECT_TRUE(form->close());
    EXPECT_NE(SettingsFileBytes().find("SOURCE=90\r\n"), std::string::npos);
}

// A request to quit (the desktop's session ends) closes the window even though
// the file cannot be written: no box waits for an answer and the loop ends.
TEST_F(MainWindowTest, quitEndsTheProgramThoughTheFileCannotBeWritten)
{
    std::filesystem::create_directory(SettingsPath());
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    // This failed close comes first on purpose of the test: from now on an ordinary close would
    // ask a question, and the quit must not.
    EXPECT_FALSE(form->close());
    ASSERT_EQ(messages.Errors.size(), 1u);

    // The timer of 0 ms fires once exec() runs its loop; a quit called before that would have no
    // loop to end.
    QTimer::singleShot(0, form.get(), [] { QCoreApplication::quit(); });
    // If the quit is refused, the loop ends after 10 seconds with 1 and the check on exec() fails,
    // instead of the test hanging.
    QTimer::singleShot(10000, form.get(), [] { QCoreApplication::exit(1); }); // the quit was refused
    EXPECT_EQ(TApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
    // The quitting state must be cleared afterwards, since the tests in this binary share one
    // application and a later close would otherwise count as part of a quit.
    EXPECT_FALSE(TApplication::Quitting());
    EXPECT_EQ(messages.Errors.size(), 1u);
    EXPECT_TRUE(messages.Questions.empty());
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_TRUE(std::filesystem::is_directory(SettingsPath()));
}

TEST_F(MainWindowTest, quitSavesTheSettingsAsACloseDoes)
{
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    // A change from the default, so that the saved DELAY=1.5 proves the quit wrote the file.
    QTest::mouseClick(form->LengthBtn, Qt::LeftButton);
    QTimer::singleShot(0, form.get(), [] { QCoreApplication::quit(); });
    QTimer::singleShot(10000, form.get(), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(TApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_NE(SettingsFileBytes().find("DELAY=1.5\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, readOnlySettingsFileKeepsTheWindowOpen)
{
    // Must stand before anything else in the body: as root the macro returns here, and the child
    // goes through the test with a temporary folder of its own.
    RUN_AS_NOBODY_WHEN_ROOT("cannot run as nobody; the folder of the file's name above covers the case");
    WriteSettingsFile("[FORM]\r\nTOP=60\r\n");
    // The owner may read but not write, so loading works, as TOP=60 shows below, and the save
    // fails.
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_read);
    MessageCollector messages;
    auto form = Open();
    EXPECT_EQ(form->pos().y(), 60);
    ShowActive(*form);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.Errors,
              std::vector<std::string>{"ファイル " + SettingsPath().string() + " を作成できません."});
    EXPECT_TRUE(form->isVisible());
    // The failed save must leave the old bytes alone, neither emptying the file nor writing part
    // of it.
    EXPECT_EQ(SettingsFileBytes(), "[FORM]\r\nTOP=60\r\n");

    // Still read-only: the next close asks instead of failing again.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.Questions.size(), 1u);
    EXPECT_EQ(messages.Errors.size(), 1u);
    messages.Answer = true;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SettingsFileBytes(), "[FORM]\r\nTOP=60\r\n");
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_all);
}

TEST_F(MainWindowTest, unreadableSettingsFileIsShownAndTheWindowOpensAsDescribed)
{
    RUN_AS_NOBODY_WHEN_ROOT("cannot run as nobody");
    WriteSettingsFile("[FORM]\r\nTOP=60\r\nMORE=0\r\n");
    // No permission at all, so even the load fails, unlike in the read-only case.
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::none);
    MessageCollector messages;
    auto form = Open();
    // The Japanese text says that the file cannot be opened, in contrast to the one about creating
    // it.
    const std::string cannotOpen = "ファイル " + SettingsPath().string() + " は開けません.";
    EXPECT_EQ(messages.Errors, std::vector<std::string>{cannotOpen});
    // This is not the 40, 40 of a start without a file: the load broke off before it placed the
    // window, so the place, the full width, the missing width limit and the hidden pictures are
    // those the window had before loading.
    EXPECT_EQ(form->pos(), QPoint(192, 144));
    EXPECT_EQ(form->size(), QSize(TForm1::kFullWidth, TForm1::kClientHeight));
    EXPECT_EQ(form->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_FALSE(form->DelayGroup->isHidden());
    EXPECT_EQ(PicturesShown(*form), std::vector<bool>(16, false));
    EXPECT_EQ(form->CountLabel->text(), "");
    EXPECT_EQ(form->PitchEdit->Text(), "0.00");

    ShowActive(*form);
    EXPECT_FALSE(form->close()); // the save reads the file first
    EXPECT_EQ(messages.Errors, (std::vector<std::string>{cannotOpen, cannotOpen}));
    EXPECT_TRUE(form->isVisible());
    // Once the file can be read again, the same window closes normally.
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(form->close());
}

TEST_F(MainWindowTest, folderThatCannotBeWrittenShowsTheMessageAndCloses)
{
    RUN_AS_NOBODY_WHEN_ROOT("cannot run as nobody");
    const std::filesystem::path folder = SettingsPath().parent_path();
    MessageCollector messages;
    auto form = Open();
    ShowActive(*form);
    // Read and execute still let the program look into the folder, but without write permission no
    // file can be created there.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Here the failed save does not hold the window open: the user gets a plain message, neither
    // an error nor a question, and the close succeeds.
    EXPECT_TRUE(form->close());
    // Write permission comes back before the checks, because QTemporaryDir needs it to remove what
    // is in the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The Japanese text says that the initial settings file cannot be written.
    EXPECT_EQ(messages.Messages, std::vector<std::string>{"初期設定ファイルを書き込めません"});
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

} // namespace
} // namespace pulsino
