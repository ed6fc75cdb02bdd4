// MIDI taps and clock through a real JACK server (jackd's dummy backend, started
// by each test under its own name) with the real window: notes and a foot switch
// sent at exact frames tap, clock ticks land at their frames, and a missing or
// killed server leaves the window working and says so. The server may be late
// on a busy machine: notes it sent late are sent again, and ticks are judged
// strictly only where it ran on time (TickJudge.h).

#include <gtest/gtest.h>

#include <QAction>
#include <QRegularExpression>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JackPeer.h"
#include "JackServer.h"
#include "SendOnTime.h"
#include "TickJudge.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "TClickMenu.h"
#include "TMidiMenu.h"

namespace pulsino {
namespace {

using test::MessageCollector;
using test::TJackPeer;
using test::TJackServer;
using test::JudgeTicks;
using test::TGrid;

constexpr auto kTapIn = TMidiFunction::mfTapIn;
constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr uint32_t kPeriod = 256;
// Messages are queued this far ahead of the server's present frame.
constexpr uint32_t kLead = 12000;
// After the server was late, ticks may come late (frames it skipped) for this
// many frames: the backlog and four beats at 120 BPM.
constexpr int32_t kRecovery = 4 * 24000 + 4800;

TJackPeer::TMessage NoteOn(uint32_t frame, uint8_t velocity = 100) { return {frame, {0x90, 60, velocity}}; }
TJackPeer::TMessage NoteOff(uint32_t frame) { return {frame, {0x80, 60, 0}}; }
TJackPeer::TMessage Pedal(uint32_t frame, uint8_t value) { return {frame, {0xB0, 64, value}}; }

// Whether `frame` lies within one frame of the grid with a beat at `beat` and
// `framesPerTick` between ticks.
bool OnGrid(int64_t frame, int64_t beat, double framesPerTick)
{
    const double k = std::round(static_cast<double>(frame - beat) / framesPerTick);
    return std::abs(static_cast<double>(frame - beat) - k * framesPerTick) <= 1.0;
}

class MidiJackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(File.Valid()); }

    void TearDown() override
    {
        ClosePeers();
        Form.reset();
    }

    std::filesystem::path SettingsPath() const { return File.Path(); }
    void WriteSettings(const std::string& bytes) const { File.Write(bytes); }

    // The server, the window on the test's settings file and the two peers.
    void StartAll()
    {
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_NO_FATAL_FAILURE(OpenPeers());
    }

    void OpenPeers()
    {
        Keys = std::make_unique<TJackPeer>("keys");
        Drums = std::make_unique<TJackPeer>("drums");
        ASSERT_TRUE(Keys->IsOpen() && Drums->IsOpen());
    }

    void ClosePeers()
    {
        Keys.reset();
        Drums.reset();
    }

    void OpenWindow()
    {
        Form = std::make_unique<TForm1>(SettingsPath());
        Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Menu, nullptr);
    }

    // Turns a function on through its menu item, as a click does.
    void TurnOn(TMidiFunction function)
    {
        ASSERT_FALSE(Menu->Item(function)->isChecked());
        Menu->Item(function)->trigger();
        ASSERT_TRUE(Menu->Item(function)->isChecked());
    }

    void ConnectNotes() { ASSERT_TRUE(Keys->Connect(Keys->NotesPort(), Menu->Jack()->PortName(kTapIn))); }
    void ConnectClock() { ASSERT_TRUE(Drums->Connect(Menu->Jack()->PortName(kClockOut), Drums->ClockPort())); }

    // Everything up, both functions on, the keys' notes in and the clock out to the drums.
    void StartTapsAndClock()
    {
        ASSERT_NO_FATAL_FAILURE(StartAll());
        ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
        ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
        ASSERT_NO_FATAL_FAILURE(ConnectNotes());
        ASSERT_NO_FATAL_FAILURE(ConnectClock());
    }

    using TMessages = std::vector<TJackPeer::TMessage>;

    // Sends the messages that `make` gives for a first frame a little ahead of
    // the server's and waits until the window has taken `taps` taps. Should
    // the server have sent any of them late (a stall), the window is reset and
    // they go again, a few times. The first frame is left in `base`.
    void SendAndWaitForTaps(const std::function<TMessages(uint32_t)>& make, const char* taps,
                            uint32_t* base = nullptr)
    {
        const auto first = test::SendOnTime(
            *Keys, kLead, make, [this] { Form->ResetBtnClick(); },
            [&] { return Form->CountLabel->text() == taps; });
        ASSERT_TRUE(first) << "late five times, or the tap counter stayed at " << Form->CountLabel->text().toStdString();
        if (base)
            *base = *first;
    }

    bool WaitForTicks(size_t count, int milliseconds)
    {
        return QTest::qWaitFor([&] { return Drums->Ticks().size() >= count; }, milliseconds);
    }

    test::TSettingsFile File;
    MessageCollector Messages;
    TJackServer Server;
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
    std::unique_ptr<TJackPeer> Keys;  // sends notes to Pulsino
    std::unique_ptr<TJackPeer> Drums; // records Pulsino's clock
};

TEST_F(MidiJackTest, notesAtExactFramesShowTheExactTempo)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(ConnectNotes());
    const auto notes = [](uint32_t base) {
        TMessages messages;
        for (uint32_t tap = 0; tap < 4; ++tap) {
            messages.push_back(NoteOn(base + tap * 24000));
            // Its release, as a note off and as a note on of velocity 0: neither taps.
            messages.push_back(tap % 2 ? NoteOn(base + tap * 24000 + 3000, 0) : NoteOff(base + tap * 24000 + 3000));
        }
        return messages;
    };
    ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps(notes, "4"));
    EXPECT_EQ(Form->TempoEdit->Text().toStdString(), "120.0000");
    EXPECT_EQ(Form->TimeEdit->Text().toStdString(), "500");
    EXPECT_EQ(Form->Grid().Read().Bpm, 120);
}

TEST_F(MidiJackTest, footSwitchTapsOnItsPressOnly)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(ConnectNotes());
    // Press, release, press, release, press: three taps 24000 frames apart. Were the
    // releases taps, the counter would reach 3 at 12000 frames and show 240 BPM.
    // Each try begins released, as a foot does: a try the server sent late may
    // have left the pedal down, and a press after a press taps nothing.
    const auto pedal = [](uint32_t base) {
        return TMessages{Pedal(base - 6000, 0),        Pedal(base, 127),  Pedal(base + 12000, 0),
                         Pedal(base + 24000, 127), Pedal(base + 36000, 0), Pedal(base + 48000, 127)};
    };
    ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps(pedal, "3"));
    EXPECT_EQ(Form->TempoEdit->Text().toStdString(), "120.0000");
}

TEST_F(MidiJackTest, aNoteAndAClickTapOnOneClock)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(ConnectNotes());
    // A tap half a second after the note by the window's own clock, the note's
    // moment taken from the cycle that sent it (never early; late by that
    // cycle's lateness, which the peer notes when it is much). Were the note on
    // another clock than the window's (JACK's CLOCK_MONOTONIC_RAW, say), the
    // two clocks' offset would be in the interval too.
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 5) << "the server was late at every note";
        Form->ResetBtnClick();
        const size_t disturbances = Keys->Disturbances().size();
        ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps([](uint32_t base) { return TMessages{NoteOn(base)}; }, "1"));
        Form->TapAt(Keys->LastSentNanos() + 500'000'000);
        ASSERT_EQ(Form->CountLabel->text(), QStringLiteral("2"));
        const double bpm = Form->TempoEdit->Value();
        if (Keys->Disturbances().size() != disturbances && !(bpm > 115 && bpm <= 120.5))
            continue;
        EXPECT_GT(bpm, 115);
        EXPECT_LE(bpm, 120.5);
        break;
    }
}

TEST_F(MidiJackTest, thousandClockTicksAtTheTappedTempoKeepTheirFrames)
{
    ASSERT_NO_FATAL_FAILURE(StartTapsAndClock());
    uint32_t base = 0;
    ASSERT_NO_FATAL_FAILURE(
        SendAndWaitForTaps([](uint32_t first) { return TMessages{NoteOn(first), NoteOn(first + 24000)}; }, "2", &base));
    const uint32_t beat = base + 24000; // the second tap, the grid's beat

    ASSERT_TRUE(WaitForTicks(1001, 60000)) << Drums->Ticks().size() << " ticks";
    std::vector<uint32_t> ticks = Drums->Ticks();
    ticks.resize(1001);
    EXPECT_FALSE(Drums->OtherMessages()) << "only Timing Clock is sent";
    // On the notes' grid, exactly 1000 frames apart, none lost or doubled; where
    // the server was late, ticks it skipped come late, then the grid again.
    const std::vector<uint32_t> late = Drums->Disturbances();
    EXPECT_EQ(JudgeTicks(ticks, 1000, late, kRecovery, TGrid{beat, 1000}), "");
    std::printf("midi clock: %zu of 1001 ticks judged strictly, %zu disturbances, %lld frames skipped\n",
                test::OnTimeTicks(ticks, late, kRecovery), late.size(),
                static_cast<long long>(Drums->SkippedFrames()));
    // A beat tapped by a note stays on the notes' frames, the server's lateness notwithstanding.
    for (size_t i = 0; i < ticks.size(); ++i) {
        if (!test::NearDisturbance(ticks[i], late, kRecovery)) {
            EXPECT_TRUE(OnGrid(ticks[i], beat, 1000)) << "tick " << i << " at " << ticks[i] << ", beat " << beat;
        }
    }
}

// Hands on the tempo with the clock on: doubled, the ticks run at 240 BPM with
// every second beat on the notes' beats; halved again, 120 on the same beats;
// a typed 94 takes over with exact intervals. No tick is lost or doubled.
TEST_F(MidiJackTest, doubledHalvedAndTypedTemposKeepTheNotesBeats)
{
    ASSERT_NO_FATAL_FAILURE(StartTapsAndClock());
    uint32_t base = 0;
    ASSERT_NO_FATAL_FAILURE(
        SendAndWaitForTaps([](uint32_t first) { return TMessages{NoteOn(first), NoteOn(first + 24000)}; }, "2", &base));
    const uint32_t beat = base + 24000; // the second note, the grid's beat
    // Judges the ticks of four beats at `framesPerTick` from six beats after now
    // (the count has bent onto the new tempo by then), on `grid` if given.
    const auto judge = [&](double framesPerTick, std::optional<test::TGrid> grid, const char* what) {
        const uint32_t from = Drums->Now() + static_cast<uint32_t>(6 * 24 * framesPerTick);
        const uint32_t until = from + static_cast<uint32_t>(4 * 24 * framesPerTick);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::FrameSpan(until, Drums->Now()) > 2048; }, 30000)) << what;
        std::vector<uint32_t> ticks;
        for (const uint32_t tick : Drums->Ticks())
            if (test::FrameSpan(from, tick) >= 0 && test::FrameSpan(tick, until) >= 0)
                ticks.push_back(tick);
        ASSERT_GE(ticks.size(), 90u) << what;
        EXPECT_EQ(JudgeTicks(ticks, framesPerTick, Drums->Disturbances(), kRecovery, grid), "") << what;
    };
    Form->Rig().DoubleTempo(SteadyNanos());
    ASSERT_NO_FATAL_FAILURE(judge(500, test::TGrid{beat, 500}, "doubled"));
    Form->Rig().HalveTempo(SteadyNanos());
    ASSERT_NO_FATAL_FAILURE(judge(1000, test::TGrid{beat, 1000}, "halved again"));
    Form->Rig().SetTempo(94, SteadyNanos());
    ASSERT_NO_FATAL_FAILURE(judge(48000.0 * 60 / 94 / 24, std::nullopt, "typed 94"));
    EXPECT_FALSE(Drums->OtherMessages());
}

// Four notes at 120 BPM, then S: Song Position 0, Start and the bar's first
// Timing Clock in one frame, a bar after the first note; the learned start
// message then stops on the next tick; the clock runs on throughout.
TEST_F(MidiJackTest, startLandsOnTheNextBarAndStopOnTheNextTick)
{
    WriteSettings("[SYNC]\r\nSTARTMSG=NOTE 1 61\r\n");
    ASSERT_NO_FATAL_FAILURE(StartTapsAndClock());
    uint32_t base = 0;
    ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps(
        [](uint32_t first) {
            TMessages notes;
            for (uint32_t tap = 0; tap < 4; ++tap)
                notes.push_back(NoteOn(first + tap * 24000));
            return notes;
        },
        "4", &base));

    constexpr uint32_t kBar = 4 * 24000;
    // The first bar line from `frame` on, counted from the first note.
    const auto nextBar = [&](uint32_t frame) {
        return base + static_cast<uint32_t>(std::ceil(static_cast<double>(frame - base) / kBar)) * kBar;
    };
    const uint32_t before = Drums->Now();
    QTest::keyClick(Form->TapBtn, Qt::Key_S);
    const uint32_t after = Drums->Now() + kPeriod;
    EXPECT_TRUE(Form->Running());
    EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(" \u25B6"))) << Form->windowTitle().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Received().size() >= 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Ticks().size() > Drums->Received()[1].TicksBefore; }, 5000));
    std::vector<TJackPeer::TReceived> received = Drums->Received();
    std::vector<uint32_t> ticks = Drums->Ticks();
    const TJackPeer::TReceived& position = received[0];
    const TJackPeer::TReceived& start = received[1];
    ASSERT_EQ(position.Size, 3u);
    EXPECT_EQ(position.Bytes, (std::array<uint8_t, 3>{0xF2, 0x00, 0x00}));
    ASSERT_EQ(start.Size, 1u);
    EXPECT_EQ(start.Bytes[0], 0xFA);
    EXPECT_EQ(start.Frame, position.Frame) << "in one frame";
    EXPECT_EQ(ticks[start.TicksBefore], start.Frame) << "the bar's first Timing Clock right after Start";
    // Pressed before the bar's line (the usual case: half a beat to spare),
    // the next bar; on a machine so busy the press came after it, the one after.
    const std::vector<uint32_t> late = Drums->Disturbances();
    if (test::NearDisturbance(start.Frame, late, kRecovery)) {
        EXPECT_GE(static_cast<int32_t>(start.Frame - nextBar(before)), -1);
    } else if (nextBar(before) == nextBar(after)) {
        EXPECT_NEAR(static_cast<double>(start.Frame), static_cast<double>(nextBar(before)), 1.0)
            << "a bar after the first note (" << base << ")";
    } else {
        EXPECT_TRUE(std::abs(static_cast<double>(start.Frame) - nextBar(before)) <= 1 ||
                    std::abs(static_cast<double>(start.Frame) - nextBar(after)) <= 1)
            << start.Frame;
    }

    // The learned message stops, on the first tick from its frame, and taps nothing.
    const auto sent = test::SendOnTime(
        *Keys, kLead, [](uint32_t at) { return TMessages{{at, {0x90, 61, 100}}}; }, [] {}, [] { return true; });
    ASSERT_TRUE(sent) << "the server sent the note late five times";
    const uint32_t stopNote = *sent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Received().size() >= 3; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Running(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Ticks().size() > Drums->Received()[2].TicksBefore + 48; }, 10000));
    received = Drums->Received();
    ticks = Drums->Ticks();
    const TJackPeer::TReceived& stop = received[2];
    ASSERT_EQ(stop.Size, 1u);
    EXPECT_EQ(stop.Bytes[0], 0xFC);
    EXPECT_EQ(ticks[stop.TicksBefore], stop.Frame) << "Stop on a tick's frame";
    if (!test::NearDisturbance(stop.Frame, Drums->Disturbances(), kRecovery)) {
        EXPECT_GE(static_cast<int32_t>(stop.Frame - stopNote), -500);
        // The next tick, a tick's length on at most; a late cycle of the server
        // sends ticks that fell among skipped frames a little late.
        EXPECT_LE(static_cast<int32_t>(stop.Frame - stopNote), 2000);
    }
    EXPECT_EQ(received.size(), 3u) << "one Start, one Stop";
    EXPECT_EQ(Form->CountLabel->text(), QStringLiteral("4")) << "the start message taps nothing";
    // Ticks throughout: on the notes' grid, none lost or doubled.
    EXPECT_EQ(JudgeTicks(ticks, 1000, Drums->Disturbances(), kRecovery, TGrid{base + 72000, 1000}), "");
}

// A new tempo bends the clock's count: the ticks change pace as soon as it
// is published, none is lost or doubled, and four beats after its beat they
// lie on the new notes' grid.
TEST_F(MidiJackTest, aNewTempoBendsTheCountOntoItsNotes)
{
    ASSERT_NO_FATAL_FAILURE(StartTapsAndClock());
    const auto twoNotes = [](uint32_t beats) {
        return [beats](uint32_t first) { return TMessages{NoteOn(first), NoteOn(first + beats)}; };
    };
    uint32_t base = 0;
    ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps(twoNotes(24000), "2", &base));
    const uint32_t oldBeat = base + 24000;
    ASSERT_TRUE(WaitForTicks(10, 10000));

    // A new sequence at 150 BPM (400 ms: 19200 frames a beat, 800 a tick).
    uint32_t published = 0;
    QObject::connect(Form.get(), &TForm1::TempoMeasured, Form.get(), [&] { published = Keys->Now(); });
    Form->ResetBtnClick();
    ASSERT_NO_FATAL_FAILURE(SendAndWaitForTaps(twoNotes(19200), "2", &base));
    const uint32_t newBeat = base + 19200;
    ASSERT_NE(published, 0u);
    const uint32_t landed = newBeat + 4 * 19200;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Drums->Ticks().empty() && test::FrameSpan(landed, Drums->Ticks().back()) > 48 * 800; },
                                20000));

    const std::vector<uint32_t> ticks = Drums->Ticks();
    const std::vector<uint32_t> late = Drums->Disturbances();
    size_t firstNew = 0;
    for (size_t i = 0; i < ticks.size() && !firstNew; ++i)
        if (!OnGrid(ticks[i], oldBeat, 1000))
            firstNew = i; // or a tick the server made late: then the checks below that need time let it be
    ASSERT_GT(firstNew, 0u);
    // The grid is read at each period's start: the change shows within a
    // period and a tick of its publishing.
    if (!test::NearDisturbance(ticks[firstNew], late, kRecovery)) {
        EXPECT_LE(static_cast<int32_t>(ticks[firstNew] - published), static_cast<int32_t>(2 * kPeriod + 1000 + 1));
    }
    // On the way, every interval within 0.7 to 1.45 of the new tempo's (or
    // the old one's, before the change), where the server was on time.
    for (size_t i = firstNew; i < ticks.size() && test::FrameSpan(ticks[i], landed) > 0; ++i) {
        const uint32_t interval = ticks[i] - ticks[i - 1];
        if (!test::NearDisturbance(ticks[i], late, kRecovery)) {
            EXPECT_GE(interval, 560u) << "tick " << i;
            EXPECT_LE(interval, 1160u) << "tick " << i;
        }
    }
    // Landed: every tick on the new notes' grid.
    std::vector<uint32_t> after;
    for (const uint32_t tick : ticks)
        if (test::FrameSpan(landed, tick) >= 0)
            after.push_back(tick);
    EXPECT_EQ(JudgeTicks(after, 800, late, kRecovery, TGrid{newBeat, 800}), "");
}

TEST_F(MidiJackTest, portSubmenuConnectsAndTheSettingsKeepTheChoice)
{
    WriteSettings("[SYNC]\r\nCLOCKTO=gone:port\r\n");
    ASSERT_NO_FATAL_FAILURE(StartAll());
    EXPECT_EQ(Menu->Jack(), nullptr) << "the JACK module is loaded while every JACK function is off";
    Menu->FillPorts(kTapIn);
    ASSERT_EQ(Menu->PortMenu(kTapIn)->actions().size(), 1);
    EXPECT_FALSE(Menu->PortMenu(kTapIn)->actions()[0]->isEnabled());

    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    // A stored port that is not there is skipped and named.
    EXPECT_NE(Form->toolTip().indexOf(QStringLiteral("MIDI Clock Out: on, no port connected; not found: gone:port")), -1)
        << Form->toolTip().toStdString();

    Menu->FillPorts(kTapIn);
    QAction* notes = nullptr;
    for (QAction* action : Menu->PortMenu(kTapIn)->actions()) {
        const std::string port = action->data().toString().toStdString();
        EXPECT_EQ(port.rfind(Menu->Jack()->ClientName() + ":", 0), std::string::npos) << "own port listed: " << port;
        EXPECT_NE(port, Drums->ClockPort()) << "an input listed for the taps";
        if (port == Keys->NotesPort())
            notes = action;
    }
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(notes->isChecked());
    notes->trigger();
    EXPECT_TRUE(Menu->Jack()->Connected(kTapIn, Keys->NotesPort()));
    EXPECT_EQ(Form->Sync().TapFrom, Keys->NotesPort());

    Menu->FillPorts(kClockOut);
    QAction* gone = nullptr;
    for (QAction* action : Menu->PortMenu(kClockOut)->actions())
        if (action->data().toString() == QStringLiteral("gone:port"))
            gone = action;
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->text(), QStringLiteral("gone:port (not found)"));
    gone->trigger(); // unchecked: dropped from the list and the settings
    EXPECT_EQ(Form->Sync().ClockTo, "");
    Menu->FillPorts(kClockOut);
    for (QAction* action : Menu->PortMenu(kClockOut)->actions())
        EXPECT_FALSE(action->text().contains(QStringLiteral("gone:port"))) << action->text().toStdString();

    Form->SaveSettings();
    EXPECT_NE(File.Read().find("CLOCKTO=\r\n"), std::string::npos) << File.Read();
    Form.reset();
    ClosePeers();
    // The next start takes it all back: the functions on, the port connected.
    ASSERT_NO_FATAL_FAILURE(OpenPeers());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EXPECT_TRUE(Menu->Item(kTapIn)->isChecked());
    EXPECT_TRUE(Menu->Item(kClockOut)->isChecked());
    EXPECT_TRUE(Menu->Jack()->Connected(kTapIn, Keys->NotesPort()));
}

// "Forget Missing Ports", offered in both port submenus while a stored port is
// not found, drops every such port from both lists and from the file; the
// ports that are there stay connected and stored.
TEST_F(MidiJackTest, forgetMissingPortsDropsEveryPortNotFoundFromBothLists)
{
    WriteSettings("[SYNC]\r\nTAPFROM=gone:a,keys:notes,old:b\r\nCLOCKTO=gone:c\r\n");
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_EQ(Keys->NotesPort(), "keys:notes");
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    ASSERT_TRUE(Menu->Jack()->Connected(kTapIn, "keys:notes"));

    // The submenu's items as filled now (each filling deletes those of the last).
    const auto items = [this](TMidiFunction function) {
        Menu->FillPorts(function);
        return Menu->PortMenu(function)->actions();
    };
    const auto item = [&](TMidiFunction function, const char* name) -> QAction* {
        for (QAction* action : items(function))
            if (action->objectName() == QLatin1String(name))
                return action;
        return nullptr;
    };
    const auto missingListed = [&](TMidiFunction function) {
        int missing = 0;
        for (QAction* action : items(function))
            missing += action->text().endsWith(QStringLiteral(" (not found)")) ? 1 : 0;
        return missing;
    };
    EXPECT_EQ(missingListed(kTapIn), 2);
    EXPECT_EQ(missingListed(kClockOut), 1);
    for (const TMidiFunction function : {kTapIn, kClockOut}) {
        QAction* forget = item(function, "ForgetMissingPorts");
        ASSERT_NE(forget, nullptr);
        EXPECT_EQ(forget->text(), QStringLiteral("Forget Missing Ports"));
    }

    item(kClockOut, "ForgetMissingPorts")->trigger();
    EXPECT_EQ(Form->Sync().TapFrom, "keys:notes");
    EXPECT_EQ(Form->Sync().ClockTo, "");
    EXPECT_TRUE(Menu->Jack()->Connected(kTapIn, "keys:notes"));
    for (const TMidiFunction function : {kTapIn, kClockOut}) {
        EXPECT_EQ(missingListed(function), 0);
        EXPECT_EQ(item(function, "ForgetMissingPorts"), nullptr) << "nothing left to forget";
    }
    EXPECT_FALSE(Form->toolTip().contains(QStringLiteral("not found"))) << Form->toolTip().toStdString();

    Form->SaveSettings();
    const std::string saved = File.Read();
    EXPECT_NE(saved.find("TAPFROM=keys:notes\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("CLOCKTO=\r\n"), std::string::npos) << saved;
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(MidiJackTest, aPortThatGoesIsNamedAndConnectedAgainWhenItComesBack)
{
    WriteSettings("[SYNC]\r\nTAPFROM=later:notes\r\n");
    ASSERT_TRUE(Server.Start());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    const auto tipHas = [&](const char* text) { return Form->toolTip().contains(QString::fromLatin1(text)); };
    EXPECT_TRUE(tipHas("MIDI Tap In: on, no port connected; not found: later:notes")) << Form->toolTip().toStdString();

    auto later = std::make_unique<TJackPeer>("later");
    ASSERT_TRUE(later->IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Jack()->Connected(kTapIn, "later:notes"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tipHas("MIDI Tap In: on, from later:notes"); }, 5000))
        << Form->toolTip().toStdString();

    later.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tipHas("not found: later:notes"); }, 5000))
        << Form->toolTip().toStdString();
    EXPECT_TRUE(Menu->Item(kTapIn)->isChecked());
    EXPECT_EQ(Form->Sync().TapFrom, "later:notes");
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(MidiJackTest, withoutAServerTheItemSaysSoAndTheUserIsToldOnce)
{
    // No server runs under this test's name.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    Menu->Item(kClockOut)->trigger();
    EXPECT_FALSE(Menu->Item(kClockOut)->isChecked());
    EXPECT_EQ(Menu->Item(kClockOut)->text(), QStringLiteral("MIDI Clock Out (no JACK or PipeWire server)"));
    EXPECT_NE(Form->toolTip().indexOf(QStringLiteral("MIDI Clock Out: off (no JACK or PipeWire server)")), -1);
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_NE(Messages.Messages[0].find("no JACK or PipeWire server"), std::string::npos) << Messages.Messages[0];
    EXPECT_FALSE(Form->Sync().MidiClock);
    // The window goes on.
    Form->TapAt(1'000'000'000);
    Form->TapAt(1'500'000'000);
    EXPECT_EQ(Form->TempoEdit->Text().toStdString(), "120.0000");
}

TEST_F(MidiJackTest, storedFunctionsWaitForAServerThatStartsLater)
{
    WriteSettings("[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nCLOCKTO=drums:clock\r\n");
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    for (const TMidiFunction function : {kTapIn, kClockOut}) {
        EXPECT_TRUE(Menu->Item(function)->isChecked());
        EXPECT_TRUE(Menu->Waiting(function));
        EXPECT_TRUE(Menu->Item(function)->text().endsWith(QStringLiteral(" (waiting for JACK)")))
            << Menu->Item(function)->text().toStdString();
    }
    EXPECT_NE(Form->toolTip().indexOf(QStringLiteral("MIDI Clock Out: waiting for JACK")), -1)
        << Form->toolTip().toStdString();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Pulsino \u00B7 waiting for JACK"));

    ASSERT_TRUE(Server.Start()) << Server.Log();
    ASSERT_NO_FATAL_FAILURE(OpenPeers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kTapIn) && Menu->Enabled(kClockOut); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Jack()->Connected(kClockOut, Drums->ClockPort()); }, 5000));
    EXPECT_EQ(Menu->Item(kClockOut)->text(), QStringLiteral("MIDI Clock Out"));
    EXPECT_EQ(Form->windowTitle().indexOf(QStringLiteral("waiting")), -1) << Form->windowTitle().toStdString();
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(MidiJackTest, aFailedHandStartLeavesTheOtherFunctionWaiting)
{
    // Tap In was on at the last close; Clock Out is turned on by hand with no server.
    WriteSettings("[SYNC]\r\nMIDITAP=1\r\n");
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(Menu->Waiting(kTapIn));
    Menu->Item(kClockOut)->trigger();
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_NE(Messages.Messages[0].find("MIDI Clock Out cannot start: no JACK or PipeWire server"), std::string::npos)
        << Messages.Messages[0];
    EXPECT_FALSE(Menu->Item(kClockOut)->isChecked());
    EXPECT_FALSE(Form->Sync().MidiClock);
    EXPECT_TRUE(Menu->Waiting(kTapIn));
    EXPECT_TRUE(Menu->Item(kTapIn)->isChecked());
    EXPECT_TRUE(Form->Sync().MidiTap);

    // The server comes: Tap In resumes alone; Clock Out's old failure is gone.
    ASSERT_TRUE(Server.Start()) << Server.Log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kTapIn); }, 10000));
    EXPECT_FALSE(Menu->Enabled(kClockOut));
    EXPECT_FALSE(Menu->Item(kClockOut)->isChecked());
    EXPECT_EQ(Menu->Item(kClockOut)->text(), QStringLiteral("MIDI Clock Out"));
    EXPECT_EQ(Messages.Messages.size(), 1u);
}

TEST_F(MidiJackTest, aKilledServerIsWaitedForAndTheFunctionsResumeWithTheirConnections)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    Menu->FillPorts(kClockOut);
    for (QAction* action : Menu->PortMenu(kClockOut)->actions())
        if (action->data().toString().toStdString() == Drums->ClockPort())
            action->trigger();
    ASSERT_TRUE(Menu->Jack()->Connected(kClockOut, Drums->ClockPort()));
    ClosePeers();
    Server.Stop(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Menu->Jack()->IsOpen(); }, 10000));
    for (const TMidiFunction function : {kTapIn, kClockOut}) {
        EXPECT_TRUE(Menu->Item(function)->isChecked());
        EXPECT_TRUE(Menu->Waiting(function));
        EXPECT_TRUE(Menu->Item(function)->text().endsWith(QStringLiteral(" (waiting for JACK)")))
            << Menu->Item(function)->text().toStdString();
    }
    EXPECT_NE(Form->windowTitle().indexOf(QStringLiteral("waiting for JACK")), -1);
    EXPECT_TRUE(Messages.Messages.empty()) << "a box at run time: " << Messages.Messages[0];

    // Taps go on meanwhile.
    Form->TapAt(1'000'000'000);
    Form->TapAt(1'500'000'000);
    EXPECT_EQ(Form->TempoEdit->Text().toStdString(), "120.0000");

    // The server and the drum machine return: everything comes back untouched.
    ASSERT_TRUE(Server.Start()) << Server.Log();
    Drums = std::make_unique<TJackPeer>("drums");
    ASSERT_TRUE(Drums->IsOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kTapIn) && Menu->Enabled(kClockOut); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Jack()->Connected(kClockOut, Drums->ClockPort()); }, 5000));
    ASSERT_TRUE(WaitForTicks(3, 10000)) << "the clock does not play after the server's return";
    EXPECT_EQ(Menu->Item(kTapIn)->text(), QStringLiteral("MIDI Tap In"));
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(MidiJackTest, theWindowClosesNormallyWhileTheServerIsGone)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    ClosePeers();
    Server.Stop(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Waiting(kClockOut); }, 10000));
    Form->show();
    EXPECT_TRUE(Form->close());
    Form.reset();
    std::ifstream in(SettingsPath(), std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(saved.find("MIDICLOCK=1"), std::string::npos) << saved; // wanted at the next start too
    EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(MidiJackTest, connectionsMadeInAPatchbayAreKept)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    ASSERT_NO_FATAL_FAILURE(TurnOn(kClockOut));
    ASSERT_NO_FATAL_FAILURE(TurnOn(kTapIn));
    // Another program connects and disconnects Pulsino's ports.
    ASSERT_NO_FATAL_FAILURE(ConnectClock());
    ASSERT_NO_FATAL_FAILURE(ConnectNotes());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Sync().ClockTo == Drums->ClockPort(); }, 5000))
        << Form->Sync().ClockTo;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Sync().TapFrom == Keys->NotesPort(); }, 5000))
        << Form->Sync().TapFrom;
    ASSERT_TRUE(Keys->Disconnect(Keys->NotesPort(), Menu->Jack()->PortName(kTapIn)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Sync().TapFrom.empty(); }, 5000)) << Form->Sync().TapFrom;
    // A peer that goes stays stored, to be connected again when it returns.
    const std::string clock = Drums->ClockPort();
    Drums.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->toolTip().contains(QStringLiteral("not found")); }, 5000));
    QTest::qWait(500); // past the settling of the connections
    EXPECT_EQ(Form->Sync().ClockTo, clock);
}

TEST_F(MidiJackTest, theClickOnJackWaitsForAKilledServerAndPlaysAgainOnItsReturn)
{
    // No sound server to fall back on: the click can only wait for JACK.
    struct TNoSoundServer {
        TNoSoundServer() { setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test", 1); }
        ~TNoSoundServer() { unsetenv("PULSE_SERVER"); }
    } noSoundServer;
    ASSERT_NO_FATAL_FAILURE(StartAll());
    auto* click = Form->findChild<TClickMenu*>();
    ASSERT_NE(click, nullptr);
    Form->TapAt(1'000'000'000);
    Form->TapAt(1'500'000'000);
    click->Toggle();
    ASSERT_TRUE(click->On());
    ASSERT_TRUE(Menu->Jack()->ClickEnabled());

    ClosePeers();
    Server.Stop(SIGKILL);
    // Told by the client, not found by a look now and then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return click->Waiting(); }, 5000));
    EXPECT_TRUE(click->Item()->isChecked());
    EXPECT_EQ(click->Item()->text(), TClickMenu::kWaitingText + QStringLiteral("\tC"));
    EXPECT_NE(Form->windowTitle().indexOf(QStringLiteral("Click: no sound server")), -1)
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(Form->Sync().Click);

    ASSERT_TRUE(Server.Start()) << Server.Log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return click->On() && Menu->Jack() && Menu->Jack()->ClickEnabled(); }, 10000))
        << "the click does not come back with the server";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Jack()->ClickCount() > 0; }, 10000))
        << "the click's port plays nothing after the server's return";
    EXPECT_EQ(Form->windowTitle().indexOf(QStringLiteral("no sound server")), -1) << Form->windowTitle().toStdString();
    EXPECT_TRUE(Messages.Messages.empty()) << "a box at run time: " << Messages.Messages[0];
}

TEST_F(MidiJackTest, theClickOnJackKeepsItsSpacingThroughBufferSizeChanges)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());
    auto* click = Form->findChild<TClickMenu*>();
    ASSERT_NE(click, nullptr);
    Form->TapAt(1'000'000'000);
    Form->TapAt(1'500'000'000); // 120 BPM: 24000 frames a beat at 48 kHz
    click->Toggle();
    ASSERT_TRUE(click->On());
    EXPECT_TRUE(Menu->Jack()->IsOpen()) << "the click plays through JACK when a server runs";
    // The tooltip names the server that answered, with its version.
    EXPECT_TRUE(Form->toolTip().contains(
        QRegularExpression(QStringLiteral("Click: on \\(JACK [0-9][0-9.]*, 48000 Hz, pulsino:click_out\\)"))))
        << Form->toolTip().toStdString();
    // Connected to the system's playback by default.
    // (another client sees a new connection from the server's next cycle on)
    jack_port_t* clickPort = jack_port_by_name(Drums->Client(), Menu->Jack()->ClickPortName().c_str());
    EXPECT_TRUE(QTest::qWaitFor([&] { return jack_port_connected_to(clickPort, "system:playback_1"); }, 5000));
    ASSERT_TRUE(Drums->Connect(Menu->Jack()->ClickPortName(), Drums->SoundPort()));

    const auto waitClicks = [&](size_t count) {
        return QTest::qWaitFor([&] { return Drums->Clicks().size() >= count; }, 20000);
    };
    // Each size plays at least three beats before the next; a first click
    // heard at one size and the next at another are judged alike. The device
    // restarts at each change, for longer on a busy machine: three rounds.
    size_t wanted = 3;
    for (const jack_nframes_t size : {128u, 1024u, 256u, 128u, 1024u, 256u, 128u, 1024u, 256u}) {
        ASSERT_TRUE(waitClicks(wanted)) << "clicks stopped before the size " << size;
        ASSERT_TRUE(Drums->SetBufferSize(size));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->BufferSize() == size; }, 5000));
        wanted = Drums->Clicks().size() + 3;
    }
    ASSERT_TRUE(waitClicks(wanted)) << "clicks stopped after the last size change";

    // Judged in the samples recorded, where the server ran on time between two clicks.
    const std::vector<int64_t> clicks = Drums->Clicks();
    const std::vector<int64_t> late = Drums->SoundDisturbances();
    int judged = 0;
    for (size_t i = 1; i < clicks.size(); ++i) {
        // A stall is seen by the click's clock a window of cycles after it
        // (TCycleClock: 100 ms): one shortly before the earlier click may
        // still re-place the later one.
        const bool disturbed = std::any_of(late.begin(), late.end(), [&](int64_t sample) {
            return sample >= clicks[i - 1] - 9600 && sample <= clicks[i] + 1024;
        });
        if (disturbed)
            continue;
        ++judged;
        EXPECT_NEAR(static_cast<double>(clicks[i] - clicks[i - 1]), 24000.0, 2.0) << "between clicks " << i - 1
                                                                                  << " and " << i;
    }
    EXPECT_GE(judged, 6) << "the server was late around almost every click";
    if (::testing::Test::HasFailure()) {
        std::string text;
        for (const int64_t c : clicks)
            text += std::to_string(c) + " ";
        text += "| late: ";
        for (const int64_t c : late)
            text += std::to_string(c) + " ";
        ADD_FAILURE() << text;
    }
    click->Toggle();
    EXPECT_FALSE(click->On());
    EXPECT_FALSE(Menu->Jack()->IsOpen()) << "the client closes with the last function that used it";
}

} // namespace
} // namespace pulsino
