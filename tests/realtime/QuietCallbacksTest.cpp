// The real-time callbacks never allocate, lock, wait or touch a file or socket
// (the eventfd that wakes the window's thread aside): the JACK process callback
// through taps, a learn, a tempo change, Start and Stop and the server's buffer
// size changing, with the click on JACK, and while it listens for attacks in
// a kit's sound (taps from sound); the libpulse write callback with the
// click on a PulseAudio server of the test's own. The real window drives them;
// QuietWatch.h watches. A first test proves the watch sees each kind of call.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DrumPattern.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "PulseServer.h"
#include "QtTestSupport.h"
#include "QuietWatch.h"
#include "SendOnTime.h"
#include "SoundPlayer.h"
#include "TClickMenu.h"
#include "TForm1.h"
#include "TMidiMenu.h"

namespace pulsino {
namespace {

using test::TJackPeer;
using test::TWatchedCallback;
using TMessage = TJackPeer::TMessage;

std::vector<std::string> NoteNames()
{
    std::vector<std::string> names;
    for (const test::TForbiddenCall& call : test::ForbiddenCalls())
        names.push_back(call.Name);
    return names;
}

// Where the calls of the table's cases go; kept, so that none is optimised away.
void* volatile gSink = nullptr;

class QuietWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe(Pipe), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, Sockets), 0);
        Wake = ::eventfd(0, EFD_NONBLOCK);
        ASSERT_GE(Wake, 0);
        Null = std::fopen("/dev/null", "w");
        ASSERT_NE(Null, nullptr);
        std::setvbuf(Null, nullptr, _IONBF, 0); // a buffer would be allocated at the first write
    }
    void TearDown() override
    {
        for (const int fd : {Pipe[0], Pipe[1], Sockets[0], Sockets[1], Wake})
            ::close(fd);
        std::fclose(Null);
        test::ForgetForbidden();
    }

    int Pipe[2] = {-1, -1};
    int Sockets[2] = {-1, -1};
    int Wake = -1;
    FILE* Null = nullptr;
};

TEST_F(QuietWatchTest, seesEveryKindOfCallThatMayBlockButTheWakeUp)
{
    std::mutex mutex;
    std::condition_variable condition;
    pthread_mutex_t rawMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t rawCondition = PTHREAD_COND_INITIALIZER;
    const uint64_t one = 1;
    char byte = 0;
    struct TCase {
        const char* What;
        std::vector<std::string> Noted;
        std::function<void()> Body;
    };
    const std::vector<TCase> cases = {
        {"malloc, free", {"malloc", "free"}, [] { gSink = std::malloc(24); std::free(gSink); }},
        {"calloc, realloc", {"calloc", "realloc", "free"},
         [] { gSink = std::calloc(2, 8); gSink = std::realloc(gSink, 64); std::free(gSink); }},
        {"aligned allocations", {"posix_memalign", "free", "aligned_alloc", "free"},
         [] {
             void* memory = nullptr;
             if (::posix_memalign(&memory, 64, 64) == 0)
                 gSink = memory;
             std::free(gSink);
             gSink = std::aligned_alloc(64, 64);
             std::free(gSink);
         }},
        {"new, delete", {"operator new", "operator delete"},
         [] { gSink = new int(1); delete static_cast<int*>(gSink); }},
        {"new[], delete[]", {"operator new[]", "operator delete[]"},
         [] { gSink = new int[4]; delete[] static_cast<int*>(gSink); }},
        {"a vector's push_back", {"operator new", "operator delete"},
         [] {
             std::vector<int> values;
             values.push_back(1);
             gSink = values.data();
         }},
        {"a std::mutex",
         {"pthread_mutex_lock", "pthread_mutex_unlock", "pthread_mutex_trylock", "pthread_mutex_unlock"},
         [&] {
             mutex.lock();
             mutex.unlock();
             if (mutex.try_lock())
                 mutex.unlock();
         }},
        {"a condition's signals", {"pthread_cond_signal", "pthread_cond_broadcast"},
         [&] {
             condition.notify_one();
             condition.notify_all();
         }},
        {"a timed wait", {"pthread_mutex_lock", "pthread_cond_timedwait", "pthread_mutex_unlock"},
         [&] {
             const timespec past{0, 0};
             pthread_mutex_lock(&rawMutex);
             pthread_cond_timedwait(&rawCondition, &rawMutex, &past);
             pthread_mutex_unlock(&rawMutex);
         }},
        {"a file", {"open", "read", "close"},
         [&] {
             const int fd = ::open("/dev/null", O_RDONLY);
             [[maybe_unused]] const ssize_t read = ::read(fd, &byte, 1);
             ::close(fd);
         }},
        {"8 bytes into a pipe", {"write"},
         [&] { [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &one, sizeof one); }},
        {"a socket", {"send", "recv", "poll"},
         [&] {
             [[maybe_unused]] const ssize_t sent = ::send(Sockets[0], &byte, 1, 0);
             [[maybe_unused]] const ssize_t received = ::recv(Sockets[1], &byte, 1, 0);
             pollfd ready{Sockets[1], POLLIN, 0};
             ::poll(&ready, 1, 0);
         }},
        {"a log line", {"fprintf", "fwrite"},
         [&] {
             std::fprintf(Null, "%d\n", 1);
             std::fwrite("a line\n", 1, 7, Null);
         }},
        {"the wake-up: 8 bytes into an eventfd", {},
         [&] { [[maybe_unused]] const ssize_t written = ::write(Wake, &one, sizeof one); }},
    };
    for (const TCase& c : cases) {
        test::ForgetForbidden();
        test::RunAsCallback(c.Body);
        EXPECT_EQ(NoteNames(), c.Noted) << c.What;
    }
    // Outside a callback nothing counts.
    test::ForgetForbidden();
    cases[0].Body();
    cases[6].Body();
    EXPECT_EQ(test::ForbiddenCount(), 0u);
}

// Messages are queued this far ahead of the server's present frame.
constexpr uint32_t kLead = 12000;
TMessage Note(uint32_t frame, uint8_t key) { return {frame, {0x90, key, 100}}; }

class QuietCallbacksJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1); // the click can only go to JACK
        ASSERT_TRUE(Server.Start()) << "jackd -n " << Server.Name() << " did not start:\n" << Server.Log();
        Keys = std::make_unique<TJackPeer>("keys");
        Drums = std::make_unique<TJackPeer>("drums");
        ASSERT_TRUE(Keys->IsOpen() && Drums->IsOpen());
        test::ForgetForbidden();
    }
    void TearDown() override
    {
        Form.reset();
        Keys.reset();
        Drums.reset();
    }

    // Sends what `make` gives for a first frame ahead of the server's until
    // `taken` holds, again (after `again`) when the server sent some late.
    void Send(const std::function<std::vector<TMessage>(uint32_t)>& make, const std::function<void()>& again,
              const std::function<bool()>& taken)
    {
        ASSERT_TRUE(test::SendOnTime(*Keys, kLead, make, again, taken))
            << "late five times, or the window did not take the messages; taps: "
            << Form->CountLabel->text().toStdString();
    }

    // An item of "Tap In From", the submenu filled as its opening does.
    QAction* TapMenuItem(const char* name)
    {
        Menu->FillPorts(TMidiFunction::mfTapIn);
        for (QAction* action : Menu->PortMenu(TMidiFunction::mfTapIn)->actions())
            if (action->objectName() == QLatin1String(name))
                return action;
        return nullptr;
    }

    bool Connected(const char* port) const
    {
        jack_port_t* found = jack_port_by_name(Keys->Client(), port);
        return found != nullptr && jack_port_connected(found) > 0;
    }

    // Waits until the process callback ran `cycles` more times.
    bool WaitForCycles(uint64_t cycles)
    {
        const uint64_t from = test::WatchedRuns(TWatchedCallback::wcJackProcess);
        return QTest::qWaitFor([&] { return test::WatchedRuns(TWatchedCallback::wcJackProcess) >= from + cycles; },
                               20000);
    }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    test::TJackServer Server;
    std::unique_ptr<TJackPeer> Keys;  // sends notes
    std::unique_ptr<TJackPeer> Drums; // takes the clock and the click
    std::unique_ptr<TForm1> Form;
    TMidiMenu* Menu = nullptr;
};

TEST_F(QuietCallbacksJackTest, theProcessCallbackStaysQuietThroughTapsLearnTempoTransportClockInAndBufferSizes)
{
    // Both MIDI functions on with their connections, and a start message; the click by its key.
    File.Write("[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nTAPFROM=keys:notes\r\nCLOCKTO=drums:clock\r\n"
               "STARTMSG=NOTE 1 61\r\n");
    const uint64_t runsBefore = test::WatchedRuns(TWatchedCallback::wcJackProcess);
    Form = std::make_unique<TForm1>(File.Path());
    Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
    ASSERT_NE(Menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connected("keys:notes") && Connected("drums:clock"); }, 10000));
    QTest::keyClick(Form->TapBtn, Qt::Key_C);
    auto* click = Form->findChild<TClickMenu*>();
    ASSERT_NE(click, nullptr);
    ASSERT_TRUE(click->On());
    ASSERT_TRUE(WaitForCycles(10));
    ASSERT_GT(test::WatchedRuns(TWatchedCallback::wcJackProcess), runsBefore)
        << "the process callback does not run inside the watch";

    // The next note is learned as the one that taps.
    QAction* learn = TapMenuItem("LearnTapMessage");
    ASSERT_NE(learn, nullptr);
    learn->trigger();
    ASSERT_TRUE(Menu->Learning());
    const auto nothing = [] {};
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 60)}; }, nothing,
                                 [&] { return !Menu->Learning(); }));

    // Four beats of it at 120 BPM, a note of another key between them.
    const auto reset = [&] { Form->ResetBtnClick(); };
    ASSERT_NO_FATAL_FAILURE(Send(
        [](uint32_t first) {
            std::vector<TMessage> notes;
            for (uint32_t beat = 0; beat < 4; ++beat) {
                notes.push_back(Note(first + beat * 24000, 60));
                notes.push_back(Note(first + beat * 24000 + 12000, 64));
            }
            return notes;
        },
        reset, [&] { return Form->CountLabel->text() == QStringLiteral("4"); }));

    // Start from the keyboard; the clock sends Song Position and Start.
    QTest::keyClick(Form->TapBtn, Qt::Key_S);
    ASSERT_TRUE(Form->Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Received().size() >= 2; }, 20000));

    // A new tempo, 150 BPM.
    Form->ResetBtnClick();
    ASSERT_NO_FATAL_FAILURE(Send(
        [](uint32_t first) { return std::vector<TMessage>{Note(first, 60), Note(first + 19200, 60)}; }, reset,
        [&] { return Form->CountLabel->text() == QStringLiteral("2"); }));

    // The start message stops.
    ASSERT_NO_FATAL_FAILURE(Send([](uint32_t first) { return std::vector<TMessage>{Note(first, 61)}; }, nothing,
                                 [&] { return !Form->Running(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->Received().size() >= 3; }, 20000));

    // A drum machine's clock leads for a while: Start, two beats and a half
    // of ticks, Stop; then its ticks stop and the taps lead again.
    ASSERT_NO_FATAL_FAILURE(Send(
        [](uint32_t first) {
            std::vector<TMessage> clock{{first, {0xFA, 0, 0}, 1}};
            for (uint32_t tick = 0; tick < 60; ++tick)
                clock.push_back({first + tick * 1000, {0xF8, 0, 0}, 1});
            clock.push_back({first + 59500, {0xFC, 0, 0}, 1});
            return clock;
        },
        nothing, [&] { return Form->windowTitle().contains(QStringLiteral("MIDI clock")); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->windowTitle().contains(QStringLiteral("MIDI clock")); }, 10000));

    // Another client changes the server's buffer size, and changes it back.
    for (const jack_nframes_t size : {128u, 1024u, 256u}) {
        ASSERT_TRUE(Drums->SetBufferSize(size));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Drums->BufferSize() == size; }, 10000));
        ASSERT_TRUE(WaitForCycles(20)) << "the process callback stopped after the size " << size;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return click->Clicks() > 0; }, 10000)) << "the click played nothing";

    EXPECT_EQ(test::ForbiddenCount(), 0u) << test::DescribeForbidden();
    EXPECT_TRUE(Messages.Errors.empty());
}

TEST_F(QuietCallbacksJackTest, theProcessCallbackStaysQuietWhileItListensForAttacks)
{
    // Audio Tap In on its stored port with the clock, a kit of eight kicks and
    // their bleed played into it; the sensitivity changed and the listening
    // turned off and on again meanwhile.
    File.Write("[SYNC]\r\nAUDIOTAP=1\r\nAUDIOFROM=kick:out\r\nAUDIOLEVEL=-12\r\nMIDICLOCK=1\r\n"
               "CLOCKTO=drums:clock\r\n");
    test::TSoundPlayer player("kick");
    ASSERT_TRUE(player.IsOpen());
    std::vector<test::TDrumHit> hits;
    std::vector<int64_t> kicks;
    const int64_t end = test::PlayBars(hits, kicks, {120, 8, false}, 4800, 48000);
    const std::vector<float> kit = test::RenderDrums(hits, end + 4800, test::TDrumKit{});
    Form = std::make_unique<TForm1>(File.Path());
    Menu = Form->findChild<TMidiMenu*>(QStringLiteral("MidiMenu"));
    ASSERT_NE(Menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connected("kick:out") && Connected("drums:clock"); }, 10000));
    ASSERT_TRUE(WaitForCycles(10));

    player.Play(kit, player.Now() + kLead);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->CountLabel->text() == QStringLiteral("2"); }, 20000))
        << "no attack tapped";
    Form->Rig().Midi().SetSensitivity(-18);
    ASSERT_TRUE(WaitForCycles(10));
    Menu->Item(TMidiFunction::mfAudioTapIn)->trigger();
    ASSERT_TRUE(WaitForCycles(10));
    Menu->Item(TMidiFunction::mfAudioTapIn)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Done(); }, 20000));
    ASSERT_TRUE(WaitForCycles(20));

    EXPECT_EQ(test::ForbiddenCount(), 0u) << test::DescribeForbidden();
    EXPECT_TRUE(Messages.Errors.empty());
}

class QuietCallbacksPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(File.Valid());
        ASSERT_TRUE(Server.Running()) << "pulseaudio did not start; see " << Server.Folder();
        ::setenv("PULSE_SERVER", Server.Address().c_str(), 1);
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1); // the click goes to PulseAudio
        test::ForgetForbidden();
    }
    void TearDown() override { Form.reset(); }

    test::TSettingsFile File;
    test::MessageCollector Messages;
    test::TPulseServer Server;
    std::unique_ptr<TForm1> Form;
};

TEST_F(QuietCallbacksPulseTest, theWriteCallbackStaysQuietThroughTapsTempoAndTransport)
{
    const uint64_t runsBefore = test::WatchedRuns(TWatchedCallback::wcPulseWrite);
    Form = std::make_unique<TForm1>(File.Path());
    auto* click = Form->findChild<TClickMenu*>();
    ASSERT_NE(click, nullptr);
    const int64_t now = SteadyNanos();
    Form->TapAt(now - 500'000'000);
    Form->TapAt(now); // 120 BPM
    QTest::keyClick(Form->TapBtn, Qt::Key_C);
    ASSERT_TRUE(click->On());
    ASSERT_NE(Form->toolTip().indexOf(QStringLiteral("Click: on (PulseAudio")), -1) << Form->toolTip().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return click->Clicks() >= 2; }, 20000)) << "the click played nothing";
    ASSERT_GT(test::WatchedRuns(TWatchedCallback::wcPulseWrite), runsBefore)
        << "the write callback does not run inside the watch";

    // A new tempo, 150 BPM, then Start and Stop.
    Form->ResetBtnClick();
    const int64_t later = SteadyNanos();
    Form->TapAt(later - 400'000'000);
    Form->TapAt(later);
    QTest::keyClick(Form->TapBtn, Qt::Key_S);
    ASSERT_TRUE(Form->Running());
    const uint64_t clicks = click->Clicks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return click->Clicks() >= clicks + 2; }, 20000));
    QTest::keyClick(Form->TapBtn, Qt::Key_S);
    ASSERT_FALSE(Form->Running());
    const uint64_t runs = test::WatchedRuns(TWatchedCallback::wcPulseWrite);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::WatchedRuns(TWatchedCallback::wcPulseWrite) >= runs + 5; }, 20000));
    QTest::keyClick(Form->TapBtn, Qt::Key_C);
    ASSERT_FALSE(click->On());

    EXPECT_EQ(test::ForbiddenCount(), 0u) << test::DescribeForbidden();
    EXPECT_TRUE(Messages.Errors.empty());
}

} // namespace
} // namespace pulsino
