// The rig's beat on the window: the Tap button flashes on the grid's beats
// while an output is on, the bar's first beat in another tint, never before
// its beat; "Show the Beat" turns it off and is kept.

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "TBeatFlash.h"
#include "TForm1.h"

namespace pulsino {
namespace {

class BeatFlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No JACK server or sound server of this machine may answer.
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1);
    }
    void Open(const std::string& settings)
    {
        File.Write(settings);
        Form = std::make_unique<TForm1>(File.Path());
        Flash = Form->findChild<TBeatFlash*>();
        ASSERT_NE(Flash, nullptr);
    }

    test::TSettingsFile File;
    std::unique_ptr<TForm1> Form;
    TBeatFlash* Flash = nullptr;
};

TEST_F(BeatFlashTest, theButtonFlashesOnTheBeatsWhileAnOutputIsOn)
{
    ASSERT_NO_FATAL_FAILURE(Open("[SYNC]\r\nTEMPO=600\r\nBAR=4\r\n"));
    QTest::qWait(300);
    EXPECT_EQ(Flash->Flashes(), 0u) << "no output on: no beat to show";
    const QColor face = Form->TapBtn->palette().color(QPalette::Button);

    Form->Rig().SetOutputOn(QStringLiteral("Click"), true);
    std::vector<int64_t> late;
    bool accented = false;
    bool plain = false;
    bool flashed = false;
    uint64_t seen = 0;
    int64_t firstBeat = 0;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            if (Flash->Flashes() != seen) {
                if (seen == 0)
                    firstBeat = Flash->LastBeatNanos();
                seen = Flash->Flashes();
                late.push_back(Flash->LastFlashNanos() - Flash->LastBeatNanos());
                (Flash->LastAccented() ? accented : plain) = true;
                flashed = flashed || Form->TapBtn->palette().color(QPalette::Button) != face;
            }
            return seen >= 12;
        },
        20000));
    EXPECT_TRUE(accented && plain) << "a bar's first beat and the others";
    EXPECT_TRUE(flashed) << "the button's face changes";
    EXPECT_GE(*std::min_element(late.begin(), late.end()), 0) << "never before its beat";
    std::sort(late.begin(), late.end());
    EXPECT_GE(Flash->LastBeatNanos() - firstBeat, static_cast<int64_t>(seen - 1) * 100'000'000 - 1'000'000)
        << "one flash a beat";
    std::printf("beat flash: median %.2f ms, worst %.2f ms after the beat (timer, not paint)\n",
                static_cast<double>(late[late.size() / 2]) / 1e6, static_cast<double>(late.back()) / 1e6);

    // Off from the menu: no more flashes, the face back, the choice kept.
    Flash->Item()->trigger();
    const uint64_t off = Flash->Flashes();
    QTest::qWait(400);
    EXPECT_EQ(Flash->Flashes(), off);
    EXPECT_EQ(Form->TapBtn->palette().color(QPalette::Button), face);
    Form->close();
    EXPECT_NE(File.Read().find("SHOWBEAT=0\r\n"), std::string::npos) << File.Read();
}

} // namespace
} // namespace pulsino
