// The click in the real main window: the "Click" item and the C key, its
// stored choice, and what the window says when there is no sound server, when
// one plays the click and when it goes away.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "PulseServer.h"
#include "QtTestSupport.h"
#include "TClickMenu.h"
#include "TForm1.h"

namespace pulsino {
namespace {

using test::MessageCollector;

class ClickMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Neither a JACK server nor a sound server of this machine may answer.
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1);
    }

    std::filesystem::path SettingsPath() const { return std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini"; }
    std::string Settings() const
    {
        std::ifstream in(SettingsPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Open(const std::string& settings = {})
    {
        if (!settings.empty())
            std::ofstream(SettingsPath(), std::ios::binary) << settings;
        Form = std::make_unique<TForm1>(SettingsPath());
        Menu = Form->findChild<TClickMenu*>();
        ASSERT_NE(Menu, nullptr);
    }
    // What the window's tooltip says of the click, if anything.
    QString Status() const
    {
        for (const QString& line : Form->toolTip().split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Click: ")))
                return line;
        return {};
    }
    void PressC() { QTest::keyClick(Form->TapBtn, Qt::Key_C); }

    QTemporaryDir FFolder;
    std::unique_ptr<TForm1> Form;
    TClickMenu* Menu = nullptr;
};

TEST_F(ClickMenuTest, itemFollowsFloatWindowBehindASeparatorAndStartsOff)
{
    Open();
    // Float Window, a separator, the session's and the click's items (Link
    // first where built), then the MIDI group behind a separator of its own.
    const QList<QAction*> actions = Form->PopupMenu1->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0], Form->N1);
    EXPECT_TRUE(actions[1]->isSeparator());
    const auto item = std::find(actions.begin(), actions.end(), Menu->Item());
    ASSERT_NE(item, actions.end());
    EXPECT_EQ(std::count_if(actions.begin(), item, [](const QAction* a) { return a->isSeparator(); }), 1)
        << "the click belongs to the first group after Float Window";
    EXPECT_EQ(Menu->Item()->text(), "Click\tC");
    EXPECT_TRUE(Menu->Item()->isCheckable());
    EXPECT_FALSE(Menu->Item()->isChecked());
    EXPECT_FALSE(Menu->On());
    EXPECT_EQ(Status(), "");
}

// Without a sound server each way of turning it on shows one box, and the item
// stays off and says why.
TEST_F(ClickMenuTest, noServerShowsOneBoxAndStaysOff)
{
    Open();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"item", [this] { Menu->Item()->trigger(); }}, {"C key", [this] { PressC(); }}};
    for (const auto& [name, turnOn] : ways) {
        SCOPED_TRACE(name);
        MessageCollector messages;
        turnOn();
        ASSERT_EQ(messages.Errors.size(), 1U);
        EXPECT_EQ(messages.Errors[0].rfind("No sound server or output device for the click", 0), 0U)
            << messages.Errors[0];
        EXPECT_FALSE(Menu->On());
        EXPECT_FALSE(Menu->Item()->isChecked());
        EXPECT_FALSE(Form->Sync().Click);
        EXPECT_TRUE(Status().startsWith(QStringLiteral("Click: off. No sound server"))) << Status().toStdString();
    }
}

// A stored click that cannot start at start-up says why in the tooltip only,
// and stays the user's choice for the next start.
TEST_F(ClickMenuTest, storedClickWithoutServerStartsSilentlyOff)
{
    MessageCollector messages;
    Open("[SYNC]\r\nCLICK=1\r\n");
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_FALSE(Menu->On());
    EXPECT_FALSE(Menu->Item()->isChecked());
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Click: off. No sound server"))) << Status().toStdString();
    Form->SaveSettings();
    EXPECT_NE(Settings().find("CLICK=1"), std::string::npos) << Settings();
}

TEST_F(ClickMenuTest, withServerTheCKeyAndTheItemToggleItAndTheChoiceIsKept)
{
    test::TPulseServer server;
    ASSERT_TRUE(server.Running());
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    MessageCollector messages;
    Open();
    PressC();
    EXPECT_TRUE(Menu->On());
    EXPECT_TRUE(Menu->Item()->isChecked());
    EXPECT_EQ(Status(), "Click: on (PulseAudio, 48000 Hz)");
    EXPECT_TRUE(Form->Sync().Click);
    Form->SaveSettings();
    EXPECT_NE(Settings().find("CLICK=1"), std::string::npos) << Settings();

    Menu->Item()->trigger();
    EXPECT_FALSE(Menu->On());
    EXPECT_FALSE(Menu->Item()->isChecked());
    EXPECT_EQ(Status(), "");
    EXPECT_FALSE(Form->Sync().Click);
    Form->SaveSettings();
    EXPECT_NE(Settings().find("CLICK=0"), std::string::npos) << Settings();

    // Stored on: the next start plays it at once; closing with it on stops it.
    Menu->Item()->trigger();
    Form->SaveSettings();
    Form.reset();
    Open();
    EXPECT_TRUE(Menu->On());
    EXPECT_EQ(Status(), "Click: on (PulseAudio, 48000 Hz)");
    EXPECT_TRUE(messages.Errors.empty());
}

// While the click plays, the caption shows the tempo it follows, from the
// start on with the stored one.
TEST_F(ClickMenuTest, theCaptionShowsTheTempoTheClickFollows)
{
    test::TPulseServer server;
    ASSERT_TRUE(server.Running());
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    MessageCollector messages;
    Open("[SYNC]\r\nTEMPO=108.75\r\nCLICK=1\r\n");
    ASSERT_TRUE(Menu->On());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u2013 108.75 BPM"));
    const int64_t first = SteadyNanos();
    for (int i = 0; i < 3; ++i)
        Form->TapAt(first + int64_t{i} * 400'000'000);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u2013 150.00 BPM"));
    PressC();
    EXPECT_FALSE(Menu->On());
    EXPECT_EQ(Form->windowTitle(), "Pulsino");
    EXPECT_TRUE(messages.Errors.empty());
}

// The server going away while the click plays turns it off, with no box; the
// window goes on.
TEST_F(ClickMenuTest, serverGoneTurnsTheClickOff)
{
    test::TPulseServer server;
    ASSERT_TRUE(server.Running());
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    MessageCollector messages;
    Open();
    Menu->Item()->trigger();
    ASSERT_TRUE(Menu->On());
    server.Stop();
    for (int i = 0; i < 100 && Menu->On(); ++i)
        QTest::qWait(50);
    EXPECT_FALSE(Menu->On());
    EXPECT_FALSE(Menu->Item()->isChecked());
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Click: off. The sound output failed"))) << Status().toStdString();
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_TRUE(Form->Sync().Click); // the user's choice, tried again at the next start
}

} // namespace
} // namespace pulsino
