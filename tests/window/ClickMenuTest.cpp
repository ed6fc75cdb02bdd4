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
#include <cstdio>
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

// A stored click with no sound server at start-up waits for one: the item
// stays checked and says so, as do the tooltip and the caption, with no box;
// turning it off ends the waiting, and the choice is kept as the user left it.
TEST_F(ClickMenuTest, storedClickWithoutServerWaitsForOne)
{
    MessageCollector messages;
    Open("[SYNC]\r\nCLICK=1\r\n");
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_FALSE(Menu->On());
    EXPECT_TRUE(Menu->Waiting());
    EXPECT_TRUE(Menu->Item()->isChecked());
    EXPECT_EQ(Menu->Item()->text(), "Click (no sound server)\tC");
    EXPECT_EQ(Status(), "Click: no sound server; waiting for one");
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u00B7 Click: no sound server"));
    QTest::qWait(2500); // some tries, each as quiet as the first
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_TRUE(Menu->Waiting());
    Form->SaveSettings();
    EXPECT_NE(Settings().find("CLICK=1"), std::string::npos) << Settings();

    PressC();
    EXPECT_TRUE(messages.Errors.empty());
    EXPECT_FALSE(Menu->Waiting());
    EXPECT_FALSE(Menu->Item()->isChecked());
    EXPECT_EQ(Menu->Item()->text(), "Click\tC");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Form->windowTitle(), "Pulsino");
    Form->SaveSettings();
    EXPECT_NE(Settings().find("CLICK=0"), std::string::npos) << Settings();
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

// Polls the event loop until `done`, for at most `seconds`; answers how long it took.
template <typename Done>
double WaitFor(Done done, double seconds)
{
    const int64_t start = SteadyNanos();
    while (!done() && SteadyNanos() - start < static_cast<int64_t>(seconds * 1e9))
        QTest::qWait(50);
    return static_cast<double>(SteadyNanos() - start) / 1e9;
}

// The server going away while the click plays leaves it waiting, with no box;
// when the server is back the click plays again by itself, nothing touched.
TEST_F(ClickMenuTest, serverGoneWaitsAndTheClickComesBack)
{
    test::TPulseServer server;
    ASSERT_TRUE(server.Running());
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    MessageCollector messages;
    Open("[SYNC]\r\nTEMPO=240\r\n");
    Menu->Item()->trigger();
    ASSERT_TRUE(Menu->On());
    WaitFor([&] { return Menu->Clicks() > 0; }, 20);
    EXPECT_GT(Menu->Clicks(), 0U) << "no click rendered at 240 BPM";

    server.Stop();
    WaitFor([&] { return Menu->Waiting(); }, 20);
    ASSERT_TRUE(Menu->Waiting());
    EXPECT_TRUE(Menu->Item()->isChecked());
    EXPECT_EQ(Menu->Item()->text(), "Click (no sound server)\tC");
    EXPECT_EQ(Status(), "Click: no sound server; waiting for one");
    EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" \u00B7 Click: no sound server")))
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(Form->Sync().Click);
    QTest::qWait(1500); // a try or two against no server

    server.Start();
    ASSERT_TRUE(server.Running());
    // Clicks resume within some seconds on an idle machine (bench/click_comeback.sh
    // times it); the wait here is long so that only a click that never comes back fails.
    const double took = WaitFor([&] { return Menu->On() && Menu->Clicks() > 0; }, 30);
    std::printf("the click came back %.1f s after the server\n", took);
    EXPECT_TRUE(Menu->On());
    EXPECT_GT(Menu->Clicks(), 0U);
    EXPECT_EQ(Menu->Item()->text(), "Click\tC");
    EXPECT_EQ(Status(), "Click: on (PulseAudio, 48000 Hz)");
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u2013 240.00 BPM"));
    EXPECT_TRUE(messages.Errors.empty());
}

} // namespace
} // namespace pulsino
