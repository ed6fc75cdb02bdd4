// Start/Stop, the bar and the click's loudness in the real main window: the
// items, the S key from anywhere in the window, the caption, and the choices
// kept in the settings file.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QtTestSupport.h"
#include "TForm1.h"
#include "TTransportMenu.h"

namespace pulsino {
namespace {

// Each test runs on a fixture of its own and opens the window through Open, which lets it choose
// the settings file's text first.
class TransportMenuTest : public ::testing::Test {
protected:
    // Runs before the test body, and so before Open builds a window; the last argument 1 replaces
    // values already set in the environment.
    void SetUp() override
    {
        // No JACK server or sound server of this machine may answer.
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1);
    }

    std::string Settings() const { return File.Read(); }
    // Empty `settings` leave the file as it is. The ASSERT below returns from Open alone, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE to end the test as well.
    void Open(const std::string& settings = {})
    {
        if (!settings.empty())
            File.Write(settings);
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TTransportMenu*>();
        ASSERT_NE(Menu, nullptr);
    }
    // Texts in menu order. With `checkedOnly`, comparing against a one-entry list proves both
    // which item is checked and that no other is.
    static QStringList Texts(const QMenu& menu, bool checkedOnly = false)
    {
        QStringList texts;
        for (const QAction* item : menu.actions())
            if (!checkedOnly || item->isChecked())
                texts << item->text();
        return texts;
    }
    // Matches the whole text, so "1" does not find "10"; nullptr when no item has it.
    static QAction* Find(const QMenu& menu, const QString& text)
    {
        for (QAction* item : menu.actions())
            if (item->text() == text)
                return item;
        return nullptr;
    }

    // Declared before Form and so destroyed after it: the window goes first, then its settings
    // file.
    test::TSettingsFile File;
    std::unique_ptr<TForm1> Form;
    // Found among the window's children, so it is valid only as long as Form holds that window;
    // each Open looks it up again.
    TTransportMenu* Menu = nullptr;
};

TEST_F(TransportMenuTest, theSKeyAndTheItemStartAndStopFromAnywhereInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Records the run flag of every TransportChanged. Two keys and two triggers must give exactly
    // four alternating entries, so a doubled or lost signal fails the last check.
    std::vector<bool> changes;
    QObject::connect(Form.get(), &TForm1::TransportChanged, Form.get(), [&](bool run, qint64) { changes.push_back(run); });
    EXPECT_EQ(Menu->Item()->text(), QStringLiteral("Start\tS"));
    EXPECT_FALSE(Form->Running());

    // The key goes to a button, not to the menu, so it works only if the window takes S whatever
    // has the focus.
    QTest::keyClick(Form->TapBtn, Qt::Key_S);
    EXPECT_TRUE(Form->Running());
    EXPECT_EQ(Menu->Item()->text(), QStringLiteral("Stop\tS"));
    EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" \u25B6"))) << Form->windowTitle().toStdString();

    // With the focus in a field, S still starts and stops; the field keeps its text.
    const QString source = Form->SourceEdit->text();
    QTest::keyClick(Form->SourceEdit, Qt::Key_S);
    EXPECT_FALSE(Form->Running());
    EXPECT_EQ(Form->SourceEdit->text(), source);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino"));

    // One item does both: each trigger flips the state that the keys left, here from stopped to
    // running and back.
    Menu->Item()->trigger();
    EXPECT_TRUE(Form->Running());
    Menu->Item()->trigger();
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

TEST_F(TransportMenuTest, theBarIsChosenInTheMenuAndKept)
{
    struct TCase {
        const char* Stored;
        int Bar;
    };
    // 3 and 16 are taken as stored; 0, text that is no number and a missing key all fall back to
    // 4.
    for (const TCase& c : {TCase{"BAR=3", 3}, TCase{"BAR=16", 16}, TCase{"BAR=0", 4}, TCase{"BAR=x", 4}, TCase{"", 4}}) {
        ASSERT_NO_FATAL_FAILURE(Open(std::string("[SYNC]\r\n") + c.Stored + "\r\n"));
        EXPECT_EQ(Form->Grid().Read().Bar, c.Bar) << c.Stored;
        EXPECT_EQ(Texts(*Menu->BarMenu(), true), QStringList{QString::number(c.Bar)}) << c.Stored;
        EXPECT_EQ(Menu->BarMenu()->title(), QStringLiteral("Beats per Bar (%1)").arg(c.Bar)) << c.Stored;
        // Destroys this window before the next case writes the file. Open's assignment alone would
        // drop the old window only after the new one was built.
        Form.reset();
    }
    // Writes nothing, so the window starts on the file as the loop left it.
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Texts(*Menu->BarMenu()).size(), 16);
    QAction* seven = Find(*Menu->BarMenu(), QStringLiteral("7"));
    ASSERT_NE(seven, nullptr);
    seven->trigger();
    EXPECT_EQ(Form->Grid().Read().Bar, 7);
    EXPECT_EQ(Texts(*Menu->BarMenu(), true), QStringList{QStringLiteral("7")});
    EXPECT_EQ(Menu->BarMenu()->title(), QStringLiteral("Beats per Bar (7)"));
    // The file is read only after close(), by which time the choice must be in it.
    Form->close();
    EXPECT_NE(Settings().find("BAR=7\r\n"), std::string::npos) << Settings();
}

TEST_F(TransportMenuTest, theClickLevelOffersStepsAndTheStoredValue)
{
    // 75 lies between the steps of ten, so the menu needs an extra entry for it: 11 steps from 0
    // to 100 plus one makes 12.
    ASSERT_NO_FATAL_FAILURE(Open("[SYNC]\r\nCLICKLEVEL=75\r\n"));
    QMenu* levels = Menu->LevelMenu();
    EXPECT_EQ(levels->title(), QStringLiteral("Click Level (75)"));
    // Emitted by hand because the menu is never popped up here; the entries are read only after
    // this signal, as a user would see them.
    emit levels->aboutToShow();
    EXPECT_EQ(Texts(*levels), (QStringList{"0 %", "10 %", "20 %", "30 %", "40 %", "50 %", "60 %", "70 %", "75 %",
                                           "80 %", "90 %", "100 %"}));
    EXPECT_EQ(Texts(*levels, true), QStringList{QStringLiteral("75 %")});
    Find(*levels, QStringLiteral("30 %"))->trigger();
    EXPECT_EQ(Form->Sync().ClickLevel, 30);
    // The title must follow the choice at once, before the menu is about to show again.
    EXPECT_EQ(levels->title(), QStringLiteral("Click Level (30)"));
    emit levels->aboutToShow();
    EXPECT_EQ(Texts(*levels, true), QStringList{QStringLiteral("30 %")});
    EXPECT_EQ(Texts(*levels).size(), 11) << "75 is no longer offered";
    Form->close();
    EXPECT_NE(Settings().find("CLICKLEVEL=30\r\n"), std::string::npos) << Settings();
}

// "Offsets…" applies the clock's and the click's offsets while its dialog is
// open, within ±100 ms, and they are kept; "Send Song Position" is on by
// default and kept when turned off.
TEST_F(TransportMenuTest, offsetsApplyWhileTheDialogIsOpenAndSongPositionIsKept)
{
    ASSERT_NO_FATAL_FAILURE(Open("[SYNC]\r\nCLOCKOFFSET=5\r\n"));
    // The checks below need trigger() to return while the dialog is still open, so the dialog must
    // not block here.
    Form->findChild<QAction*>(QStringLiteral("Offsets"))->trigger();
    auto* dialog = Form->findChild<QWidget*>(QStringLiteral("OffsetsDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* clock = dialog->findChild<QSpinBox*>(QStringLiteral("ClockOffset"));
    auto* click = dialog->findChild<QSpinBox*>(QStringLiteral("ClickOffset"));
    ASSERT_TRUE(clock != nullptr && click != nullptr);
    // Comes from the stored CLOCKOFFSET, so the dialog opens on the present value rather than on
    // 0.
    EXPECT_EQ(clock->value(), 5);
    clock->setValue(-12);
    click->setValue(250); // beyond the range: held at 100
    EXPECT_EQ(Form->Sync().ClockOffset, -12) << "applied while the dialog is open";
    EXPECT_EQ(Form->Sync().ClickOffset, 100);
    dialog->close();

    // The settings above hold no SPP key, so the checked state is the default; one trigger turns
    // it off, which is saved as SPP=0.
    QAction* spp = Menu->SongPositionItem();
    ASSERT_NE(spp, nullptr);
    EXPECT_TRUE(spp->isChecked()) << "on by default";
    spp->trigger();
    EXPECT_FALSE(Form->Sync().SongPosition);
    Form->close();
    const std::string saved = Settings();
    EXPECT_NE(saved.find("CLOCKOFFSET=-12\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("CLICKOFFSET=100\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SPP=0\r\n"), std::string::npos) << saved;
}

} // namespace
} // namespace pulsino
