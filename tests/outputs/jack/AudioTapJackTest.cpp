// Taps from sound through a real JACK server (jackd's dummy backend, started
// by each test under its own name) with the real window: a kit synthesised to
// measure (tests/outputs/audio/DrumPattern.h: kicks, the snare's and hi-hat's
// bleed 12 dB down between them, noise 40 dB down; ghost notes) played into
// pulsino:listen_in by a client of the test's own, at exact frames. Every
// kick is one tap at its attack (to 1 ms), no bleed taps, the rig's tempo is
// the kit's and the MIDI clock's beats lie on the kicks. A server late while
// the kit played is told apart from a wrong result: the kit is played again,
// and a kit the server was late for every time is left unjudged, saying so.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DrumPattern.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "QtTestSupport.h"
#include "SoundPlayer.h"
#include "TickJudge.h"
#include "TForm1.h"
#include "TMidiMenu.h"
#include "TRig.h"

namespace pulsino {
namespace {

using test::TDrumBars;
using test::TDrumHit;
using test::TJackPeer;
using test::TJackServer;
using test::TSoundPlayer;

constexpr auto kAudioTapIn = TMidiFunction::mfAudioTapIn;
constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr double kRate = 48000;
constexpr int64_t kMillisecond = 48; // frames
// The kit starts this far ahead of the server's present frame.
constexpr uint32_t kLead = 12000;

struct TKit {
    std::vector<float> Sound;
    std::vector<int64_t> Kicks; // frames from the sound's first
    std::vector<int64_t> Taps;  // the kicks' and the ghost notes', in order
    double Bpm = 0;             // the last bars' tempo
    int JudgedKicks = 0;        // the last kicks the clock is judged on
    int BeatsApart = 1;         // between those kicks
};

TKit MakeKit(const std::vector<TDrumBars>& bars, int judgedKicks)
{
    TKit kit;
    std::vector<TDrumHit> hits;
    int64_t frame = 9600; // noise alone first
    std::vector<int64_t> ghosts;
    for (const TDrumBars& each : bars)
        frame = test::PlayBars(hits, kit.Kicks, each, frame, kRate, &ghosts);
    kit.Taps = kit.Kicks;
    kit.Taps.insert(kit.Taps.end(), ghosts.begin(), ghosts.end());
    std::sort(kit.Taps.begin(), kit.Taps.end());
    kit.Sound = test::RenderDrums(hits, frame + 4800, test::TDrumKit{});
    kit.Bpm = bars.back().Bpm;
    kit.JudgedKicks = judgedKicks;
    kit.BeatsApart = bars.back().OneAndThree ? 2 : 1;
    return kit;
}

class AudioTapJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
    }

    void TearDown() override
    {
        Drums.reset();
        Player.reset();
        Form.reset();
    }

    void OpenWindow()
    {
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Menu, nullptr);
        Taps.clear();
        QObject::connect(&Form->Rig().Midi(), &TMidiRig::Tapped, Form.get(),
                         [this](qint64 nanos) { Taps.push_back(nanos); });
    }

    // A menu item by its text.
    static QAction* Item(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // The window listening to the player at -12 dBFS, chosen from its menus as
    // a user does, and its clock recorded by the drums.
    void ListenAndRecord()
    {
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        Player = std::make_unique<TSoundPlayer>("kick");
        Drums = std::make_unique<TJackPeer>("drums");
        ASSERT_TRUE(Player->IsOpen() && Drums->IsOpen());
        Menu->Item(kAudioTapIn)->trigger();
        ASSERT_TRUE(Menu->Item(kAudioTapIn)->isChecked());
        Menu->FillPorts(kAudioTapIn);
        QAction* port = Item(Menu->PortMenu(kAudioTapIn), QString::fromStdString(Player->OutPort()));
        ASSERT_NE(port, nullptr) << "the player is listed under Listen To";
        port->trigger();
        QAction* sensitivity = Item(Menu->SensitivityMenu(), QStringLiteral("\u221212 dB"));
        ASSERT_NE(sensitivity, nullptr);
        sensitivity->trigger();
        Menu->Item(kClockOut)->trigger();
        ASSERT_TRUE(Drums->Connect(Menu->Jack()->PortName(kClockOut), Drums->ClockPort()));
    }

    // Plays the kit from a frame a little ahead; answers that frame, or 0 when
    // it did not finish in time.
    uint32_t Play(const TKit& kit)
    {
        const uint32_t start = Player->Now() + kLead;
        Player->Play(kit.Sound, start);
        const int ms = static_cast<int>(static_cast<double>(kit.Sound.size()) / kRate * 1000) + 20000;
        if (!QTest::qWaitFor([&] { return Player->Done(); }, ms))
            return 0;
        QTest::qWait(300); // the last attack's tap reaches the window
        return start;
    }

    // What is wrong with the taps (`faults`) and the clock (`clockFaults`)
    // for `kit` played from `start`; empty when nothing is.
    void Judge(const TKit& kit, uint32_t start, std::string& faults, std::string& clockFaults)
    {
        const auto fault = [&](const std::string& what) { faults += what + "\n"; };
        const auto clockFault = [&](const std::string& what) { clockFaults += what + "\n"; };
        if (Taps.size() != kit.Taps.size())
            fault(std::to_string(Taps.size()) + " taps for " + std::to_string(kit.Taps.size()) + " kicks");
        if (Form->CountLabel->text().toStdString() != std::to_string(kit.Taps.size()))
            fault("the window counted " + Form->CountLabel->text().toStdString());
        // The taps of a sequence are timed by their frames from the first: each
        // lies where its kick lies from the first kick, to the millisecond.
        for (size_t i = 1; i < std::min(Taps.size(), kit.Taps.size()); ++i) {
            const double frames = static_cast<double>(Taps[i] - Taps[0]) * kRate / 1e9;
            const double off = frames - static_cast<double>(kit.Taps[i] - kit.Taps[0]);
            if (std::abs(off) > kMillisecond)
                fault("tap " + std::to_string(i) + " off its kick by " + std::to_string(off) + " frames");
        }
        if (std::abs(Form->Rig().Bpm() - kit.Bpm) >= 0.005)
            fault("the rig's tempo is " + std::to_string(Form->Rig().Bpm()));
        // The clock's beats on the last kicks, each within 1 ms of the kick's
        // attack (frame `start` + its own), 24 ticks a beat between them.
        const std::vector<uint32_t> ticks = Drums->Ticks();
        std::vector<size_t> beats;
        for (size_t k = kit.Kicks.size() - static_cast<size_t>(kit.JudgedKicks); k < kit.Kicks.size(); ++k) {
            const uint32_t kick = start + static_cast<uint32_t>(kit.Kicks[k]);
            const auto nearest = std::min_element(ticks.begin(), ticks.end(), [&](uint32_t a, uint32_t b) {
                return std::abs(test::FrameSpan(kick, a)) < std::abs(test::FrameSpan(kick, b));
            });
            if (nearest == ticks.end() || std::abs(test::FrameSpan(kick, *nearest)) > kMillisecond) {
                clockFault("no tick within 1 ms of kick " + std::to_string(k) +
                      (nearest == ticks.end() ? std::string()
                                              : " (nearest " + std::to_string(test::FrameSpan(kick, *nearest)) +
                                                    " frames off)"));
                continue;
            }
            beats.push_back(static_cast<size_t>(nearest - ticks.begin()));
        }
        for (size_t b = 1; b < beats.size(); ++b)
            if (beats[b] - beats[b - 1] != static_cast<size_t>(24 * kit.BeatsApart))
                clockFault(std::to_string(beats[b] - beats[b - 1]) + " ticks between two judged kicks");
    }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    TJackServer Server;
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
    std::unique_ptr<TSoundPlayer> Player;
    std::unique_ptr<TJackPeer> Drums;
    std::vector<int64_t> Taps; // the moments the rig was tapped at
};

struct TKitCase {
    const char* Name;
    std::vector<TDrumBars> Bars;
    int JudgedKicks;
};

class AudioTapKitTest : public AudioTapJackTest, public ::testing::WithParamInterface<TKitCase> {};

TEST_P(AudioTapKitTest, everyKickTapsOnceOnItsAttackAndTheClockFollows)
{
    const TKit kit = MakeKit(GetParam().Bars, GetParam().JudgedKicks);
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4)
            GTEST_SKIP() << "the server was late every time the kit played: left unjudged";
        ASSERT_NO_FATAL_FAILURE(ListenAndRecord());
        const size_t disturbances = Drums->Disturbances().size();
        const uint32_t start = Play(kit);
        // A server that skipped frames while the kit played may have cut its
        // sound (the taps' faults are its then); one late at all may have
        // made the clock late.
        const bool soundLate = start == 0 || Player->Cut();
        const bool clockLate = soundLate || Drums->Disturbances().size() != disturbances;
        std::string faults = start == 0 ? "the kit did not finish playing\n" : std::string();
        std::string clockFaults;
        if (start != 0)
            Judge(kit, start, faults, clockFaults);
        if (faults.empty() && clockFaults.empty())
            break;
        ASSERT_TRUE(faults.empty() || soundLate) << faults << clockFaults;
        ASSERT_TRUE(clockFaults.empty() || clockLate) << clockFaults;
        std::printf("%s: the server was late while the kit played; played again (%s%s)\n", GetParam().Name,
                    faults.c_str(), clockFaults.c_str());
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kits, AudioTapKitTest,
    ::testing::Values(TKitCase{"bpm120", {{120, 12, false}}, 4}, TKitCase{"bpm90", {{90, 12, false}}, 4},
                      TKitCase{"bpm140", {{140, 12, false}}, 4}, TKitCase{"bpm175", {{175, 16, false}}, 4},
                      // A bar on every beat, then the kick on 1 and 3 only: skipped beats.
                      TKitCase{"oneAndThree", {{120, 4, false}, {120, 16, true}}, 4},
                      TKitCase{"change120to140", {{120, 12, false}, {140, 12, false}}, 3},
                      // A bar on every beat, then a ghost note on the kick between
                      // two beats now and then: a tap, and a stray.
                      TKitCase{"ghostNotes", {{120, 4, false}, {120, 12, false, true}}, 4}),
    [](const ::testing::TestParamInfo<TKitCase>& param) { return std::string(param.param.Name); });

// Audio Tap In and its port as the settings keep them: on at the start, its
// port connected when it appears, the sensitivity shown; the tooltip says
// the taps come from sound; turned off, the settings say so at the close.
TEST_F(AudioTapJackTest, theStoredChoiceListensToItsPortWhenItAppears)
{
    File.Write("[SYNC]\r\nAUDIOTAP=1\r\nAUDIOFROM=kick:out\r\nAUDIOLEVEL=-12\r\n");
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(Menu->Item(kAudioTapIn)->isChecked());
    EXPECT_EQ(Menu->SensitivityMenu()->title(), QStringLiteral("Sensitivity (\u221212 dB)"));
    EXPECT_TRUE(Form->toolTip().contains(QStringLiteral("not found: kick:out"))) << Form->toolTip().toStdString();

    Player = std::make_unique<TSoundPlayer>("kick");
    ASSERT_TRUE(Player->IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Rig().Midi().Connected(kAudioTapIn, "kick:out"); }, 5000));
    EXPECT_TRUE(Form->toolTip().contains(
        QStringLiteral("Audio Tap In: on, from kick:out; taps from the sound's attacks above \u221212 dBFS")))
        << Form->toolTip().toStdString();

    const TKit kit = MakeKit({{120, 4, false}}, 0);
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4)
            GTEST_SKIP() << "the server was late every time the kit played: left unjudged";
        Form->ResetBtnClick();
        Taps.clear();
        const uint32_t start = Play(kit);
        if (start != 0 && !Player->Cut()) {
            EXPECT_EQ(Form->CountLabel->text(), QStringLiteral("4"));
            // The window's field counts whole milliseconds: a tap a frame or
            // two off its kick may round to the next (0.08 BPM over three
            // intervals); the rig follows the frames.
            EXPECT_NEAR(Form->TempoEdit->Value(), 120, 0.09);
            EXPECT_NEAR(Form->Rig().Bpm(), 120, 0.005);
            break;
        }
        std::printf("the server was late while the kit played; played again\n");
    }

    Menu->Item(kAudioTapIn)->trigger();
    EXPECT_FALSE(Menu->Item(kAudioTapIn)->isChecked());
    EXPECT_FALSE(Form->Rig().Midi().Connected(kAudioTapIn, "kick:out"));
    Form->close();
    const std::string saved = File.Read();
    EXPECT_NE(saved.find("AUDIOTAP=0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("AUDIOLEVEL=-12"), std::string::npos) << saved;
}

// The server killed under Audio Tap In: the item waits and says so, nothing
// opens, and on the server's return it listens again to its port.
TEST_F(AudioTapJackTest, aKilledServerIsWaitedForAndTheListeningResumesWithItsPort)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    Player = std::make_unique<TSoundPlayer>("kick");
    ASSERT_TRUE(Player->IsOpen());
    Menu->Item(kAudioTapIn)->trigger();
    Form->Rig().Midi().SetSensitivity(-12); // between the kick and its bleed
    Menu->FillPorts(kAudioTapIn);
    QAction* port = Item(Menu->PortMenu(kAudioTapIn), QStringLiteral("kick:out"));
    ASSERT_NE(port, nullptr);
    port->trigger();
    ASSERT_TRUE(Form->Rig().Midi().Connected(kAudioTapIn, "kick:out"));

    Player.reset();
    Server.Stop(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Menu->Jack()->IsOpen(); }, 10000));
    EXPECT_TRUE(Menu->Item(kAudioTapIn)->isChecked());
    EXPECT_EQ(Menu->Item(kAudioTapIn)->text(), QStringLiteral("Audio Tap In (waiting for JACK)"));
    EXPECT_NE(Form->windowTitle().indexOf(QStringLiteral("waiting for JACK")), -1);
    EXPECT_TRUE(Messages.Messages.empty()) << "a box at run time: " << Messages.Messages[0];

    ASSERT_TRUE(Server.Start()) << Server.Log();
    Player = std::make_unique<TSoundPlayer>("kick");
    ASSERT_TRUE(Player->IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kAudioTapIn); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Rig().Midi().Connected(kAudioTapIn, "kick:out"); }, 5000));
    EXPECT_EQ(Menu->Item(kAudioTapIn)->text(), QStringLiteral("Audio Tap In"));
    const TKit kit = MakeKit({{120, 4, false}}, 0);
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4)
            GTEST_SKIP() << "the server was late every time the kit played: left unjudged";
        Form->ResetBtnClick();
        if (Play(kit) != 0 && !Player->Cut()) {
            EXPECT_EQ(Form->CountLabel->text(), QStringLiteral("4")) << "the attacks tap again";
            break;
        }
        std::printf("the server was late while the kit played; played again\n");
    }
    EXPECT_TRUE(Messages.Messages.empty());
}

} // namespace
} // namespace pulsino
