// A drum machine's clock leading the rig, through a real JACK server (jackd's
// dummy backend) with the real window: x42's jack_midi_clock at 123.45 BPM,
// steady and with its own jitter, into pulsino:tap_in; a recorder on its
// port and another on pulsino:clock_out. The caption takes the clock's tempo
// within four beats, the clock out runs exactly periodic on the clock's beats
// whatever its jitter, Start and Stop go through, and when the clock stops
// the taps lead again. Where the server was late the frames prove nothing,
// and such stretches are left unjudged (and said so).

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClockSource.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "MidiClockSender.h"
#include "QtTestSupport.h"
#include "SendOnTime.h"
#include "TForm1.h"
#include "TMidiMenu.h"

namespace pulsino {
namespace {

using test::TJackPeer;

constexpr auto kTapIn = TMidiFunction::mfTapIn;
constexpr auto kClockOut = TMidiFunction::mfClockOut;
constexpr double kBpm = 123.45;
constexpr double kFramesPerTick = 48000.0 * 60 / (kBpm * 24);
constexpr double kMillisecond = 48; // frames

struct TLine {
    double At = 0; // the frame of tick 0
    double Step = 0;
    double Frame(double tick) const { return At + tick * Step; }
};

// The least-squares line through ticks first .. last - 1 (their index, their frame).
TLine Fit(const std::vector<uint32_t>& ticks, size_t first, size_t last)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(last - first);
    const double origin = ticks[first];
    for (size_t i = first; i < last; ++i) {
        const double x = static_cast<double>(i);
        const double y = ticks[i] - origin;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double step = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {origin + (sy - step * sx) / n, step};
}

double StdDev(const std::vector<double>& values)
{
    double mean = 0;
    for (const double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size()));
}

// Whether the server was late within from .. to or in the `before` frames
// before it (four beats by default; the fit's sixteen where the clock out is
// judged, since the fit then still holds ticks whose frames it moved).
bool Near(const std::vector<uint32_t>& late, uint32_t from, uint32_t to, uint32_t before = 96000)
{
    return std::any_of(late.begin(), late.end(), [&](uint32_t frame) { return frame + before >= from && frame <= to; });
}

constexpr uint32_t kFitFrames = 16 * 24 * 973;

struct TClockCase {
    const char* Name;
    int Jitter;        // the sender's, percent of a tick
    double FirstBeats; // the tempo shown after four beats is this close to 123.45
    double Tempo;      // later, this close to the sender's over its last sixteen beats (or any four of them)
    double Beat;       // the clock out's ticks this close to the sender's (frames)
    double Clean;      // the clock out's intervals' std dev at most this share of the sender's, or a frame
};

class ClockInJackTest : public ::testing::TestWithParam<TClockCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        ASSERT_TRUE(Sender.Start(kBpm, GetParam().Jitter)) << "jack_midi_clock did not start";
        Form = std::make_unique<TForm1>(File.Path());
        Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
        ASSERT_NE(Menu, nullptr);
        for (const TMidiFunction function : {kTapIn, kClockOut}) {
            Menu->Item(function)->trigger();
            ASSERT_TRUE(Menu->Item(function)->isChecked());
        }
        ASSERT_TRUE(Menu->FollowClockItem()->isChecked()) << "followed by default";
        Source = std::make_unique<TJackPeer>("source");
        Drums = std::make_unique<TJackPeer>("drums");
        Keys = std::make_unique<TJackPeer>("keys");
        ASSERT_TRUE(Source->IsOpen() && Drums->IsOpen() && Keys->IsOpen());
        ASSERT_TRUE(Sender.Connect(Menu->Jack()->PortName(kTapIn)));
        ASSERT_TRUE(Sender.Connect(Source->ClockPort()));
        ASSERT_TRUE(Drums->Connect(Menu->Jack()->PortName(kClockOut), Drums->ClockPort()));
        ASSERT_TRUE(Keys->Connect(Keys->NotesPort(), Menu->Jack()->PortName(kTapIn)));
    }

    void TearDown() override
    {
        Keys.reset();
        Drums.reset();
        Source.reset();
        Form.reset();
    }

    QString Caption() const { return Form->windowTitle(); }
    double CaptionBpm() const
    {
        const auto match = QRegularExpression(QStringLiteral("([0-9.]+) BPM")).match(Caption());
        return match.hasMatch() ? match.captured(1).toDouble() : 0;
    }
    bool Follows() const { return Caption().contains(QStringLiteral("\u2190 MIDI clock")); }
    bool WaitForSourceTicks(size_t count)
    {
        return QTest::qWaitFor([&] { return Source->Ticks().size() >= count; }, 30000);
    }
    std::vector<uint32_t> Late() const
    {
        std::vector<uint32_t> late = Source->Disturbances();
        const std::vector<uint32_t> more = Drums->Disturbances();
        late.insert(late.end(), more.begin(), more.end());
        return late;
    }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    test::TJackServer Server;
    test::TMidiClockSender Sender;
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
    std::unique_ptr<TJackPeer> Source; // records the drum machine's clock
    std::unique_ptr<TJackPeer> Drums;  // records Pulsino's
    std::unique_ptr<TJackPeer> Keys;   // taps after the clock stopped
};

TEST_P(ClockInJackTest, theClockLeadsAndTheClockOutRunsCleanOnItsBeats)
{
    const TClockCase& c = GetParam();
    Sender.Roll();

    // The tempo within four beats of the first tick (and the window's look at it).
    ASSERT_TRUE(WaitForSourceTicks(4 * 24 + 1)) << "the sender sent " << Source->Ticks().size() << " ticks";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Follows(); }, 5000)) << Caption().toStdString();
    const size_t lockedAt = Source->Ticks().size();
    const double firstBpm = CaptionBpm();
    std::printf("%s: caption %.2f after %zu ticks (%s)\n", c.Name, firstBpm, lockedAt, Caption().toStdString().c_str());
    const std::vector<uint32_t> first = Source->Ticks();
    if (!Near(Late(), first.front(), first[4 * 24])) {
        EXPECT_LE(lockedAt, size_t{4 * 24 + 1 + 12}) << "followed within four beats (and half a beat to look)";
        EXPECT_NEAR(firstBpm, kBpm, c.FirstBeats);
    } else {
        std::printf("%s: the server was late within the first four beats; they are not judged\n", c.Name);
    }

    // Twenty-four beats on: the tempo to the hundredth of the clock's own
    // over the last sixteen beats; a sender that wanders (see below) is
    // followed where it went, within its tempos over any four of them.
    ASSERT_TRUE(WaitForSourceTicks(24 * 24 + 1));
    const std::vector<uint32_t> source = Source->Ticks();
    const std::vector<uint32_t> ours = Drums->Ticks();
    const TLine recent = Fit(source, source.size() - 16 * 24, source.size());
    const double sentBpm = 48000.0 * 60 / (recent.Step * 24);
    std::printf("%s: the sender's last sixteen beats at %.4f BPM, caption %.2f\n", c.Name, sentBpm, CaptionBpm());
    if (!Near(Late(), source[source.size() - 16 * 24], Source->Now())) {
        double lowest = sentBpm, highest = sentBpm;
        for (size_t from = source.size() - 16 * 24; from + 4 * 24 < source.size(); from += 24) {
            const double bpm = 48000.0 * 60 / (Fit(source, from, from + 4 * 24 + 1).Step * 24);
            lowest = std::min(lowest, bpm);
            highest = std::max(highest, bpm);
        }
        EXPECT_GE(CaptionBpm(), lowest - c.Tempo) << Caption().toStdString();
        EXPECT_LE(CaptionBpm(), highest + c.Tempo) << Caption().toStdString();
        if (c.Jitter == 0) {
            EXPECT_NEAR(recent.Step, kFramesPerTick, 0.01);
        }
    } else {
        std::printf("%s: the server was late within the last sixteen beats; the tempo is not judged\n", c.Name);
    }

    // The clock out over four beats clear of the server's lateness: its
    // intervals exact, whatever the jitter in; each tick near the sender's.
    const std::vector<uint32_t> late = Late();
    bool judged = false;
    for (size_t beat = 8; beat + 4 <= (source.size() - 1) / 24 && !judged; ++beat) {
        const uint32_t from = source[beat * 24];
        const uint32_t to = source[(beat + 4) * 24];
        if (Near(late, from, to, kFitFrames))
            continue;
        judged = true;
        std::vector<uint32_t> window;
        std::copy_if(ours.begin(), ours.end(), std::back_inserter(window),
                     [&](uint32_t f) { return f + 24 >= from && f + 24 < to; });
        ASSERT_GE(window.size(), size_t{4 * 24 - 1});
        std::vector<double> in, out;
        for (size_t i = beat * 24 + 1; i < (beat + 4) * 24; ++i)
            in.push_back(static_cast<double>(source[i] - source[i - 1]));
        for (size_t i = 1; i < window.size(); ++i)
            out.push_back(static_cast<double>(window[i] - window[i - 1]));
        const TLine local = Fit(source, beat * 24, (beat + 4) * 24);
        double worst = 0;
        for (const uint32_t tick : window) {
            const double k = std::round((tick - local.At) / local.Step);
            worst = std::max(worst, std::abs(tick - local.Frame(k)));
        }
        std::printf("%s: beats %zu-%zu: tick intervals' std dev in %.2f, out %.2f frames; ticks at most %.1f "
                    "frames from the sender's line\n",
                    c.Name, beat, beat + 4, StdDev(in), StdDev(out), worst);
        EXPECT_LE(StdDev(out), std::max(1.0, c.Clean * StdDev(in)));
        EXPECT_LE(worst, c.Beat);
    }
    if (!judged)
        std::printf("%s: the server was late all along; the clock out is not judged\n", c.Name);

    // The sender started its count at the transport's start: Pulsino's Start
    // goes out on a bar's first tick of it.
    const auto received = Drums->Received();
    const auto start = std::find_if(received.begin(), received.end(), [](const auto& r) { return r.Bytes[0] == 0xFA; });
    ASSERT_NE(start, received.end()) << "no Start on clock_out";
    ASSERT_LT(start->TicksBefore, ours.size());
    const uint32_t downbeat = ours[start->TicksBefore];
    if (!Near(late, source.front(), downbeat)) {
        // The sender skips the ticks of frames the server skipped: its count holds only before.
        const auto nearest = std::min_element(source.begin(), source.end(), [&](uint32_t a, uint32_t b) {
            return std::abs(static_cast<double>(a) - downbeat) < std::abs(static_cast<double>(b) - downbeat);
        });
        EXPECT_EQ((nearest - source.begin()) % (4 * 24), 0) << "Start at the sender's tick " << (nearest - source.begin());
        EXPECT_LE(std::abs(static_cast<double>(*nearest) - downbeat), c.Beat);
    } else {
        std::printf("%s: the server was late before Start; its bar is not judged\n", c.Name);
    }

    // Stop goes through; two beats after the last tick the taps lead again.
    Sender.Halt();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto r = Drums->Received();
            return std::any_of(r.begin(), r.end(), [](const auto& m) { return m.Bytes[0] == 0xFC; });
        },
        5000))
        << "no Stop on clock_out";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Follows(); }, 5000)) << Caption().toStdString();
    const uint32_t last = Source->Ticks().back();
    const uint32_t now = Source->Now();
    if (!Near(Late(), last, now)) {
        EXPECT_LE(now - last, static_cast<uint32_t>(2 * 24 * kFramesPerTick + 24000))
            << "two beats, and half a second to look";
    }
    EXPECT_FALSE(Menu->FollowClockItem()->text().contains(QStringLiteral("following")));
    const auto notes = [](uint32_t base) {
        return std::vector<TJackPeer::TMessage>{{base, {0x90, 60, 100}}, {base + 24000, {0x90, 60, 100}}};
    };
    ASSERT_TRUE(test::SendOnTime(*Keys, 12000, notes, [this] { Form->ResetBtnClick(); },
                                 [&] { return Form->CountLabel->text() == QStringLiteral("2"); }));
    EXPECT_EQ(Form->Rig().GridBpm(), 120) << "the taps lead again";
}

INSTANTIATE_TEST_SUITE_P(Senders, ClockInJackTest,
                         ::testing::Values(TClockCase{"steady", 0, 0.01, 0.01, kMillisecond, 0},
                                           // x42's jitter moves each interval by up to 5 % and
                                           // the moves add up: its ticks wander tens of
                                           // milliseconds off the nominal grid, its tempo over
                                           // four beats 122.9 to 124.2, and the fit follows
                                           // where it goes: the clock out bends after it, a
                                           // good deal steadier than what comes in (a third
                                           // to a half of its intervals' spread, measured).
                                           TClockCase{"jittered", 5, 1.5, 1.0, 12 * kMillisecond, 0.75}),
                         [](const ::testing::TestParamInfo<TClockCase>& param) { return std::string(param.param.Name); });

// A computer's clock over USB: each tick up to a millisecond off its place,
// the places themselves steady. Nothing of that jitter comes out: the clock
// out's intervals are exact, its ticks on the sender's line within a
// millisecond, the caption the sender's tempo to the hundredth.
TEST(ClockInJitterTest, aJitteryComputersClockComesOutClean)
{
    test::TSettingsFile file;
    test::MessageCollector messages;
    test::TJackServer server;
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(server.Start()) << server.Log();
    auto form = std::make_unique<TForm1>(file.Path());
    auto* menu = form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
    ASSERT_NE(menu, nullptr);
    for (const TMidiFunction function : {kTapIn, kClockOut})
        menu->Item(function)->trigger();
    TJackPeer source("source");
    TJackPeer drums("drums");
    ASSERT_TRUE(source.IsOpen() && drums.IsOpen());
    ASSERT_TRUE(drums.Connect(menu->Jack()->PortName(kClockOut), drums.ClockPort()));
    test::TJackClockSource usb("usb", kFramesPerTick, 48, 0);
    ASSERT_TRUE(usb.IsOpen());
    ASSERT_TRUE(usb.Connect(source.ClockPort()));
    ASSERT_TRUE(usb.Connect(menu->Jack()->PortName(kTapIn)));
    const auto captionBpm = [&] {
        const auto match = QRegularExpression(QStringLiteral("([0-9.]+) BPM \u2190")).match(form->windowTitle());
        return match.hasMatch() ? match.captured(1).toDouble() : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Ticks().size() >= 40 * 24; }, 40000));
    const std::vector<uint32_t> ticks = source.Ticks();
    const std::vector<uint32_t> ours = drums.Ticks();
    std::vector<uint32_t> late = source.Disturbances();
    const std::vector<uint32_t> more = drums.Disturbances();
    late.insert(late.end(), more.begin(), more.end());
    if (!Near(late, ticks[ticks.size() - 16 * 24], source.Now())) {
        EXPECT_NEAR(captionBpm(), kBpm, 0.01) << form->windowTitle().toStdString();
    }
    bool judged = false;
    for (size_t beat = 16; beat + 4 <= (ticks.size() - 1) / 24 && !judged; ++beat) {
        const uint32_t from = ticks[beat * 24];
        const uint32_t to = ticks[(beat + 4) * 24];
        if (Near(late, from, to, kFitFrames))
            continue;
        judged = true;
        std::vector<uint32_t> window;
        std::copy_if(ours.begin(), ours.end(), std::back_inserter(window),
                     [&](uint32_t f) { return f + 100 >= from && f + 100 < to; });
        ASSERT_GE(window.size(), size_t{4 * 24 - 1});
        std::vector<double> in, out;
        for (size_t i = beat * 24 + 1; i < (beat + 4) * 24; ++i)
            in.push_back(static_cast<double>(ticks[i] - ticks[i - 1]));
        for (size_t i = 1; i < window.size(); ++i)
            out.push_back(static_cast<double>(window[i] - window[i - 1]));
        // The sender's places: the line through its ticks (their jitter is about it).
        const TLine line = Fit(ticks, beat * 24, (beat + 4) * 24);
        EXPECT_NEAR(line.Step, kFramesPerTick, 0.2);
        double worst = 0;
        for (const uint32_t tick : window) {
            const double k = std::round((tick - line.At) / line.Step);
            worst = std::max(worst, std::abs(tick - line.Frame(k)));
        }
        std::printf("usb clock: beats %zu-%zu: intervals' std dev in %.2f, out %.2f frames; ticks at most %.1f frames "
                    "from the sender's line\n",
                    beat, beat + 4, StdDev(in), StdDev(out), worst);
        EXPECT_LE(StdDev(out), 1.0);
        EXPECT_LE(worst, kMillisecond);
    }
    if (!judged)
        std::printf("usb clock: the server was late all along; the clock out is not judged\n");
    form.reset();
}

// A clock that is the clock out come back is never followed, and the item
// says so; the item's choice is kept.
TEST(ClockInLoopTest, ourOwnClockComingBackIsNotFollowed)
{
    test::TSettingsFile file;
    test::MessageCollector messages;
    test::TJackServer server;
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(server.Start()) << server.Log();
    file.Write("[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nTEMPO=100\r\n");
    auto form = std::make_unique<TForm1>(file.Path());
    auto* menu = form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->Enabled(kClockOut) && menu->Enabled(kTapIn); }, 10000));
    // A thru box of another program's: what comes into it goes out again.
    TJackPeer thru("thru");
    ASSERT_TRUE(thru.IsOpen());
    ASSERT_TRUE(thru.Connect(menu->Jack()->PortName(kClockOut), thru.ClockPort()));
    ASSERT_TRUE(thru.Connect(thru.NotesPort(), menu->Jack()->PortName(kTapIn)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->FollowClockItem()->text().contains(QStringLiteral("loop")); }, 5000))
        << menu->FollowClockItem()->text().toStdString();
    EXPECT_TRUE(menu->Jack()->ClockLoops());
    // Unplugged, the loop is gone.
    ASSERT_TRUE(thru.Disconnect(thru.NotesPort(), menu->Jack()->PortName(kTapIn)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->FollowClockItem()->text().contains(QStringLiteral("loop")); }, 5000));
    // Turned off by the user, it stays off for the next start.
    menu->FollowClockItem()->trigger();
    EXPECT_FALSE(menu->FollowClockItem()->isChecked());
    form->close();
    EXPECT_NE(file.Read().find("CLOCKIN=0\r\n"), std::string::npos) << file.Read();
}

} // namespace
} // namespace pulsino
