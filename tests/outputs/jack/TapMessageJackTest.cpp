// Which MIDI messages tap, and the tempo the outputs get from them, through a
// real JACK server (jackd's dummy backend, one per test) with the real window:
// a mod-wheel sweep while learning is not learned, the pad note after it is;
// a learned message taps beside a mod-wheel sweep and notes on other channels,
// and notes at exact frames give the clock their exact tempo.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JackPeer.h"
#include "JackServer.h"
#include "SendOnTime.h"
#include "TickJudge.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TMidiMenu.h"

namespace pulsino {
namespace {

using test::TJackPeer;
using test::TJackServer;
using TMessage = TJackPeer::TMessage;

constexpr auto kTapIn = TMidiFunction::mfTapIn;
constexpr auto kClockOut = TMidiFunction::mfClockOut;
// Messages are queued this far ahead of the server's present frame.
constexpr uint32_t kLead = 12000;

TMessage Note(uint32_t frame, uint8_t channel, uint8_t key) { return {frame, {uint8_t(0x90 | (channel - 1)), key, 100}}; }
TMessage Control(uint32_t frame, uint8_t channel, uint8_t controller, uint8_t value)
{
    return {frame, {uint8_t(0xB0 | (channel - 1)), controller, value}};
}

class TapMessageJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
    }

    void TearDown() override
    {
        Keys.reset();
        Drums.reset();
        Form.reset();
    }

    std::string Settings() const { return File.Read(); }

    void Open(const std::string& settings = {})
    {
        if (!settings.empty())
            File.Write(settings);
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Menu, nullptr);
        Keys = std::make_unique<TJackPeer>("keys");
        Drums = std::make_unique<TJackPeer>("drums");
        ASSERT_TRUE(Keys->IsOpen() && Drums->IsOpen());
    }

    void TurnOn(TMidiFunction function)
    {
        if (!Menu->Item(function)->isChecked())
            Menu->Item(function)->trigger();
        ASSERT_TRUE(Menu->Item(function)->isChecked());
        if (function == kTapIn)
            ASSERT_TRUE(Keys->Connect(Keys->NotesPort(), Menu->Jack()->PortName(kTapIn)));
        else
            ASSERT_TRUE(Drums->Connect(Menu->Jack()->PortName(kClockOut), Drums->ClockPort()));
    }

    // Sends the messages that `make` gives for a first frame a little ahead of
    // the server's and waits until they are all sent and the window had time
    // to take them, sending them anew (after a reset, unless `reset` is false:
    // a single message that went late never came) should the server have been
    // late. The first frame is left in `base`.
    void Send(const std::function<std::vector<TMessage>(uint32_t first)>& make, uint32_t* base = nullptr,
              bool reset = true)
    {
        const auto again = [this, reset] {
            if (reset)
                Form->ResetBtnClick();
        };
        const auto first = test::SendOnTime(*Keys, kLead, make, again, [] {
            QTest::qWait(100); // the window takes what came
            return true;
        });
        ASSERT_TRUE(first) << "the server sent the messages late five times";
        if (base)
            *base = *first;
    }

    // An item of "Tap In From" by its object name, the submenu filled anew
    // as its opening does (which deletes the items of the last look).
    QAction* TapMenuItem(const char* name)
    {
        Menu->FillPorts(kTapIn);
        for (QAction* action : Menu->PortMenu(kTapIn)->actions())
            if (action->objectName() == QLatin1String(name))
                return action;
        return nullptr;
    }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    TJackServer Server;
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
    std::unique_ptr<TJackPeer> Keys;
    std::unique_ptr<TJackPeer> Drums;
};

TEST_F(TapMessageJackTest, aLearnedNoteTapsAloneBesideAModWheelAndOtherChannels)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NE(TapMenuItem("AnyTapMessage"), nullptr);
    EXPECT_TRUE(TapMenuItem("AnyTapMessage")->isChecked());
    QAction* learn = TapMenuItem("LearnTapMessage"); // each look fills the submenu anew
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->text(), "Learn Tap Message");
    learn->trigger();
    ASSERT_TRUE(Menu->Learning());

    // A mod wheel touched meanwhile, sweeping across 64 and back, is no
    // message to learn.
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) {
        std::vector<TMessage> sweep;
        uint32_t at = first;
        for (const int value : {0, 20, 40, 60, 62, 63, 65, 70, 90, 127, 100, 64, 63, 30, 0})
            sweep.push_back(Control(at += 200, 10, 1, static_cast<uint8_t>(value)));
        return sweep;
    }));
    EXPECT_TRUE(Menu->Learning());

    // The next Note On is the one learned; it taps nothing itself.
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 36)}; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Menu->Learning(); }, 5000));
    EXPECT_EQ(Form->CountLabel->text(), "");
    QAction* learned = TapMenuItem("LearnedTapMessage");
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(learned->text(), "Note 36, channel 10");
    EXPECT_TRUE(learned->isChecked());
    EXPECT_FALSE(TapMenuItem("AnyTapMessage")->isChecked());

    // Four beats of the learned note at 120 BPM, with a mod-wheel sweep across
    // 64 and notes of other keys and channels between them.
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t base) {
        std::vector<TMessage> messages;
        for (uint32_t beat = 0; beat < 4; ++beat) {
            const uint32_t at = base + beat * 24000;
            messages.push_back(Note(at, 10, 36));
            messages.push_back(Note(at + 6000, 1, 36));
            messages.push_back(Note(at + 9000, 10, 38));
            messages.push_back(Control(at + 12000, 10, 1, 20));
            messages.push_back(Control(at + 15000, 10, 1, 100));
            messages.push_back(Control(at + 18000, 1, 64, beat % 2 ? 0 : 127));
        }
        return messages;
    }));
    EXPECT_EQ(Form->CountLabel->text(), "4");
    EXPECT_EQ(Form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(Form->Grid().Read().Bpm, 120);

    Form->SaveSettings();
    EXPECT_NE(Settings().find("TAPMSG=NOTE 10 36\r\n"), std::string::npos) << Settings();

    // "Any Note or Pedal": every note and pedal taps again.
    TapMenuItem("AnyTapMessage")->trigger();
    EXPECT_EQ(TapMenuItem("LearnedTapMessage"), nullptr);
    Form->ResetBtnClick();
    // The pedal is released first: a try cut short by a late server may have left it down.
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t next) {
        return std::vector<TMessage>{Control(next, 2, 64, 0), Note(next + 1000, 1, 60), Control(next + 25000, 2, 64, 127),
                                     Note(next + 49000, 16, 1)};
    }));
    EXPECT_EQ(Form->CountLabel->text(), "3");
    Form->SaveSettings();
    EXPECT_NE(Settings().find("TAPMSG=\r\n"), std::string::npos) << Settings();
    EXPECT_TRUE(Messages.Errors.empty());
}

// "Learn Start/Stop Message": the next note starts and stops from then on,
// taps nothing, and is kept; other notes still tap.
TEST_F(TapMessageJackTest, aLearnedStartMessageStartsAndStopsAndTapsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    QAction* learn = TapMenuItem("LearnStartMessage");
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->text(), "Learn Start/Stop Message");
    learn->trigger();
    ASSERT_TRUE(Menu->LearningStart());
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 37)}; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Menu->LearningStart(); }, 5000));
    EXPECT_EQ(Form->CountLabel->text(), "");
    EXPECT_FALSE(Form->Running()) << "the message learned starts nothing itself";
    ASSERT_NE(TapMenuItem("StartMessage"), nullptr);
    EXPECT_EQ(TapMenuItem("StartMessage")->text(), "Start/Stop: Note 37, channel 10");

    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 37)}; }));
    EXPECT_TRUE(Form->Running());
    // One at a time: each toggles or taps once, also when sent again.
    for (const uint8_t key : {uint8_t{36}, uint8_t{37}, uint8_t{36}})
        ASSERT_NO_FATAL_FAILURE(Send([key](uint32_t first) { return std::vector<TMessage>{Note(first, 10, key)}; },
                                     nullptr, false));
    EXPECT_FALSE(Form->Running());
    EXPECT_EQ(Form->CountLabel->text(), "2") << "the other note taps, the learned one not";

    Form->SaveSettings();
    EXPECT_NE(Settings().find("STARTMSG=NOTE 10 37\r\n"), std::string::npos) << Settings();
}

// With Tap In off and the clock on, a learned start/stop message still starts
// and stops from the stored port, and nothing taps.
TEST_F(TapMessageJackTest, aLearnedStartMessageWorksWithTapInOff)
{
    ASSERT_NO_FATAL_FAILURE(Open("[SYNC]\r\nMIDICLOCK=1\r\nSTARTMSG=NOTE 10 37\r\nTAPFROM=keys:notes\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kClockOut); }, 10000));
    EXPECT_FALSE(Menu->Enabled(kTapIn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Jack()->Connected(kTapIn, "keys:notes"); }, 5000))
        << "the stored port is connected for the start message";
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 37)}; },
                                 nullptr, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Running(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 36)}; },
                                 nullptr, false));
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 10, 37)}; },
                                 nullptr, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->Running(); }, 5000));
    EXPECT_EQ(Form->CountLabel->text(), "") << "nothing taps while Tap In is off";
    EXPECT_EQ(Form->Sync().TapFrom, "keys:notes");
}

TEST_F(TapMessageJackTest, aStoredPedalTapsOnItsPressAndABadValueReadsAsAny)
{
    ASSERT_NO_FATAL_FAILURE(Open("[SYNC]\r\nMIDITAP=1\r\nTAPMSG=CC 1 64\r\n"));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    QAction* learned = TapMenuItem("LearnedTapMessage");
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(learned->text(), "Controller 64, channel 1");
    // The mod wheel and notes tap nothing; the pedal taps on each press (it is
    // released first: a try cut short by a late server may have left it down).
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) {
        const uint32_t base = first + 1000;
        return std::vector<TMessage>{Control(first, 1, 64, 0),         Control(base, 1, 64, 127),
                                     Note(base + 3000, 1, 60),         Control(base + 6000, 1, 1, 127),
                                     Control(base + 12000, 1, 64, 0),  Control(base + 19200, 1, 64, 100),
                                     Control(base + 25000, 1, 64, 10), Control(base + 38400, 1, 64, 64)};
    }));
    EXPECT_EQ(Form->CountLabel->text(), "3");
    EXPECT_EQ(Form->Grid().Read().Bpm, 150);

    Form->SaveSettings();
    Keys.reset();
    Drums.reset();
    Form.reset();
    std::string damaged = Settings();
    damaged.replace(damaged.find("TAPMSG=CC 1 64"), 14, "TAPMSG=CC 1 640");
    ASSERT_NO_FATAL_FAILURE(Open(damaged));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    EXPECT_EQ(TapMenuItem("LearnedTapMessage"), nullptr);
    EXPECT_TRUE(TapMenuItem("AnyTapMessage")->isChecked());
    Form->SaveSettings();
    EXPECT_NE(Settings().find("TAPMSG=\r\n"), std::string::npos) << Settings();
}

// Notes 22 500 frames apart at 48 kHz are 128 BPM exactly: the clock gets
// that tempo unrounded and the caption shows it; the window's fields keep
// their millisecond rule.
TEST_F(TapMessageJackTest, notesAtExactFramesGiveTheClockTheirExactTempo)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    EXPECT_EQ(Form->windowTitle(), "Pulsino") << "no tempo yet";
    uint32_t base = 0;
    ASSERT_NO_FATAL_FAILURE(Send(
        [](uint32_t first) {
            std::vector<TMessage> messages;
            for (uint32_t i = 0; i < 8; ++i)
                messages.push_back(Note(first + i * 22500, 1, 60));
            return messages;
        },
        &base));
    ASSERT_EQ(Form->CountLabel->text(), "8");
    EXPECT_EQ(Form->Grid().Read().Bpm, 128.0);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u2013 128.00 BPM"));

    // 937.5 frames a tick: 240 ticks span 225 000 frames, give or take the
    // rounding of the first and the last tick to a frame.
    const size_t before = Drums->Ticks().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Ticks().size() >= before + 250; }, 20000));
    const std::vector<uint32_t> ticks = Drums->Ticks();
    const uint32_t last = base + 7 * 22500;
    const auto first = std::find_if(ticks.begin(), ticks.end(), [&](uint32_t t) { return static_cast<int32_t>(t - last) >= 0; });
    ASSERT_GE(std::distance(first, ticks.end()), 241);
    // Where the server was late, ticks may come late: judged strictly only where it was not.
    const std::vector<uint32_t> late = Drums->Disturbances();
    const std::vector<uint32_t> judged(first, first + 241);
    EXPECT_EQ(test::JudgeTicks(judged, 937.5, late, 4 * 24 * 938 + 4800, test::TGrid{last, 937.5}), "");
    if (!std::any_of(judged.begin(), judged.end(),
                     [&](uint32_t t) { return test::NearDisturbance(t, late, 4 * 24 * 938 + 4800); })) {
        EXPECT_NEAR(static_cast<double>(first[240] - first[0]), 225000, 1);
        EXPECT_LE(static_cast<int32_t>(first[0] - last), 1) << "the beat is the last note's frame";
    }
}

} // namespace
} // namespace pulsino
