// The MIDI clock as a drum machine counts it, through a real JACK server
// (jackd's dummy backend) with the real window: notes at exact frames from a
// client upstream of pulsino:tap_in, beside another program's jittery clock
// connected to it as well, and a receiver counting the ticks of
// pulsino:clock_out from Start (ClockReceiver.h). A server late at a note
// (a busy machine) makes the sequence go again; should it be late every time,
// what lateness can explain is let pass.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClockReceiver.h"
#include "ClockSource.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "QtTestSupport.h"
#include "SendOnTime.h"
#include "TForm1.h"
#include "TMidiMenu.h"
#include "TickJudge.h"

namespace pulsino {
namespace {

using test::TJackPeer;
using test::TNote;

constexpr auto kTapIn = TMidiFunction::mfTapIn;
constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr double kRate = 48000;
constexpr uint32_t kLead = 12000;
constexpr uint32_t kPeriod = 256;

TJackPeer::TMessage NoteOn(uint32_t frame) { return {frame, {0x90, 36, 100}}; }

class ClockCountJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        // The other program's clock on tap_in is one the user chose not to follow.
        File.Write("[SYNC]\r\nCLOCKIN=0\r\n");
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Menu, nullptr);
        for (const TMidiFunction function : {kTapIn, kClockOut}) {
            Menu->Item(function)->trigger();
            ASSERT_TRUE(Menu->Item(function)->isChecked());
        }
        Keys = std::make_unique<TJackPeer>("keys");
        ASSERT_TRUE(Keys->IsOpen());
        ASSERT_TRUE(Keys->Connect(Keys->NotesPort(), Menu->Jack()->PortName(kTapIn)));
        // Another program's clock at about 120 BPM, up to 3 ms off, and up to
        // 1 ms busy in each cycle before Pulsino's.
        Source = std::make_unique<test::TJackClockSource>("drummachine", 1000, 144, 1000);
        ASSERT_TRUE(Source->IsOpen());
        ASSERT_TRUE(Source->Connect(Menu->Jack()->PortName(kTapIn)));
        ASSERT_NO_FATAL_FAILURE(NewRecorder());
    }

    void TearDown() override
    {
        Drums.reset();
        Source.reset();
        Keys.reset();
        Form.reset();
    }

    // A receiver's client, fresh: it records Pulsino's clock from now on.
    void NewRecorder()
    {
        Drums.reset();
        Drums = std::make_unique<TJackPeer>("drums");
        ASSERT_TRUE(Drums->IsOpen());
        ASSERT_TRUE(Drums->Connect(Menu->Jack()->PortName(kClockOut), Drums->ClockPort()));
    }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    test::TJackServer Server;
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
    std::unique_ptr<TJackPeer> Keys;                 // plays the notes into tap_in
    std::unique_ptr<test::TJackClockSource> Source; // another clock into tap_in
    std::unique_ptr<TJackPeer> Drums;                // counts Pulsino's clock
};

// Four notes at 120, S, eight notes creeping up 5 %, 150 BPM, a stray
// halfway, the beat moved a third late, 100 BPM: Start goes out on the
// fifth note's beat, and at every note the receiver's beat is that note's.
TEST_F(ClockCountJackTest, theReceiverCountsEveryTappedBeatThroughASet)
{
    test::TSequence sequence;
    sequence.Steady(120, 5).Steady(126, 8);
    sequence.Change(150, 0.35).Steady(150, 4).Stray(0.5).Steady(150, 4);
    sequence.Move(1.0 / 3).Steady(150, 4);
    sequence.Change(100, 1.02).Steady(100, 8);
    const std::vector<TNote>& notes = sequence.Notes();

    std::string faults = "never ran";
    for (int attempt = 0; attempt < 3 && !faults.empty(); ++attempt) {
        if (Form->Running()) {
            QTest::keyClick(Form->TapBtn, Qt::Key_S);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->Running(); }, 5000));
        }
        Form->ResetBtnClick();
        QTest::qWait(2500); // a pause: the sequence is a run of its own
        ASSERT_NO_FATAL_FAILURE(NewRecorder());
        Keys->ForgetLate();
        const uint32_t base = Keys->Now() + kLead;
        std::vector<TJackPeer::TMessage> messages;
        std::vector<double> frames;
        for (const TNote& note : notes) {
            const auto frame = base + static_cast<uint32_t>(std::llround(note.Seconds * kRate));
            messages.push_back(NoteOn(frame));
            frames.push_back(static_cast<double>(frame));
        }
        Keys->Send(messages);
        // S half a beat after the fourth note: Start on the fifth's.
        const uint32_t press = base + 3 * 24000 + 12000;
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::FrameSpan(press, Keys->Now()) >= 0; }, 10000));
        QTest::keyClick(Form->TapBtn, Qt::Key_S);
        const uint32_t end = static_cast<uint32_t>(frames.back()) + 24000;
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::FrameSpan(end, Drums->Now()) > 0; }, 60000));
        QTest::qWait(100);

        // The receiver counts from Start.
        const std::vector<TJackPeer::TReceived> received = Drums->Received();
        const auto start = std::find_if(received.begin(), received.end(),
                                        [](const TJackPeer::TReceived& r) { return r.Size == 1 && r.Bytes[0] == 0xFA; });
        ASSERT_NE(start, received.end()) << "no Start";
        const std::vector<uint32_t> ticks = Drums->Ticks();
        test::TClockReceiver receiver;
        receiver.Start();
        std::vector<int64_t> counted; // on a count of frames that does not wrap
        for (size_t i = start->TicksBefore; i < ticks.size(); ++i) {
            counted.push_back(static_cast<int64_t>(base) + test::FrameSpan(base, ticks[i]));
            receiver.Tick(counted.back());
        }
        std::vector<double> spans;
        for (const double frame : frames)
            spans.push_back(static_cast<double>(base) + test::FrameSpan(base, static_cast<uint32_t>(frame)));
        // The bar S asked for: the fifth note's, or, were the press late, the ninth's.
        const double startFrame = static_cast<double>(base) + test::FrameSpan(base, start->Frame);
        const int64_t startBeat = startFrame < spans[6] ? 4 : 8;

        const std::vector<uint32_t> late = Drums->Disturbances();
        const bool disturbed = Keys->SentLate() || !late.empty();
        // Where the server was late, what lateness explains is let pass: the
        // notes from there on for four beats and a bit are not judged.
        std::vector<TNote> judged = notes;
        if (disturbed) {
            for (size_t i = 0; i < judged.size(); ++i)
                if (test::NearDisturbance(static_cast<uint32_t>(frames[i]), late, 4 * 28800 + 9600))
                    judged[i].Skip = true;
        }
        faults = test::JudgeCount(receiver, judged, spans, startBeat, true) +
                 test::JudgeIntervals(counted, judged, spans, 0.7, 1.45, [&](int64_t tick) {
                     return !test::NearDisturbance(static_cast<uint32_t>(tick), late, kPeriod * 4);
                 });
        std::printf("clock count: attempt %d, Start on beat %lld (%.0f frames from it), %zu ticks, %zu times late%s\n",
                    attempt + 1, static_cast<long long>(startBeat), startFrame - spans[static_cast<size_t>(startBeat)],
                    counted.size(), late.size(), faults.empty() ? "" : ", faults");
        EXPECT_TRUE(startBeat == 4 || disturbed) << "S half a beat before the fifth note started on beat " << startBeat;
        if (!disturbed)
            break;
    }
    EXPECT_EQ(faults, "");
    EXPECT_TRUE(Messages.Messages.empty()) << Messages.Messages.front();
}

// Notes 22 500 frames apart, ten times over, beside the other program's
// clock: 128 BPM exactly every time, and the ticks 937.5 frames apart on the
// notes' grid once the count has landed on it.
TEST_F(ClockCountJackTest, notesAtExactFramesGiveTheirExactTempoTenTimesOutOfTen)
{
    for (int run = 0, tries = 0; run < 10; ++run) {
        Form->ResetBtnClick();
        const size_t lateBefore = Drums->Disturbances().size();
        uint32_t base = 0;
        const auto sent = test::SendOnTime(
            *Keys, kLead,
            [](uint32_t first) {
                std::vector<TJackPeer::TMessage> notes;
                for (uint32_t i = 0; i < 8; ++i)
                    notes.push_back(NoteOn(first + i * 22500));
                return notes;
            },
            [this] {
                // The server was late: what it still sends of the late notes
                // comes first, then the window starts afresh.
                QTest::qWait(1000);
                Form->ResetBtnClick();
            },
            [this] { return Form->CountLabel->text() == QStringLiteral("8"); });
        // A note the program missed while the server was late (an xrun of
        // its client) leaves the counter short: that run goes again too.
        if (!sent && Drums->Disturbances().size() != lateBefore && ++tries < 5) {
            std::printf("run %d: the counter stayed at %s with the server late, again\n", run,
                        Form->CountLabel->text().toStdString().c_str());
            QTest::qWait(1000);
            --run;
            continue;
        }
        ASSERT_TRUE(sent) << "run " << run << ": late five times, or the counter stayed at "
                          << Form->CountLabel->text().toStdString();
        base = *sent;
        // A server late meanwhile (its count of frames jumping on an xrun)
        // may have moved a note: that run goes again, a few times at most.
        if (Form->Grid().Read().Bpm != 128.0 && Drums->Disturbances().size() != lateBefore && ++tries < 5) {
            std::printf("run %d: %.6f BPM with the server late, again\n", run, Form->Grid().Read().Bpm);
            QTest::qWait(1000);
            --run;
            continue;
        }
        EXPECT_EQ(Form->Grid().Read().Bpm, 128.0) << "run " << run;
        EXPECT_TRUE(Form->windowTitle().contains(QStringLiteral("128.00 BPM"))) << Form->windowTitle().toStdString();
        // The count lands four beats after the second note at most: from the
        // sixth note on, every tick on the notes' grid.
        const uint32_t landed = base + 5 * 22500;
        const uint32_t until = base + 8 * 22500;
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::FrameSpan(until, Drums->Now()) > 0; }, 10000));
        std::vector<uint32_t> ticks;
        for (const uint32_t tick : Drums->Ticks())
            if (test::FrameSpan(landed, tick) >= 0 && test::FrameSpan(tick, until) >= 0)
                ticks.push_back(tick);
        ASSERT_GE(ticks.size(), 70u) << "run " << run;
        EXPECT_EQ(test::JudgeTicks(ticks, 937.5, Drums->Disturbances(), 4 * 22500 + 4800, test::TGrid{base, 937.5}), "")
            << "run " << run;
    }
}

// The clock at the stored tempo, the other program's clock on tap_in (not
// followed: Follow MIDI Clock is off) and its
// busy cycles before Pulsino's in the graph: every tick exactly a tick after
// the one before, where the server was on time. (Cycles timed by Pulsino's
// own wake-up would move with the other client's work and glide now and then.)
TEST_F(ClockCountJackTest, anotherClockOnTapInMovesNothing)
{
    Form.reset();
    File.Write("[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nTEMPO=120\r\nCLOCKIN=0\r\n");
    Form = std::make_unique<TForm1>(File.Path());
    Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
    ASSERT_NE(Menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Menu->Enabled(kClockOut) && Menu->Enabled(kTapIn); }, 10000));
    ASSERT_TRUE(Source->Connect(Menu->Jack()->PortName(kTapIn)));
    ASSERT_NO_FATAL_FAILURE(NewRecorder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Ticks().size() > 500; }, 30000));
    const std::vector<uint32_t> ticks = Drums->Ticks();
    EXPECT_EQ(test::JudgeTicks(std::vector<uint32_t>(ticks.begin() + 24, ticks.end()), 1000, Drums->Disturbances(),
                               4 * 24000 + 4800),
              "");
    EXPECT_EQ(Form->CountLabel->text(), QString()) << "nothing tapped";
    std::printf("another clock on tap_in: %zu ticks, %zu times late\n", ticks.size(), Drums->Disturbances().size());
}

} // namespace
} // namespace pulsino
