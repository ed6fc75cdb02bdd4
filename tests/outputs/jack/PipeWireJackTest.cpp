// The real program on a PipeWire desktop, started plainly (no pw-jack, no
// library path): it must find PipeWire's JACK by itself, with one libjack in
// the process, and carry taps, clock and click through it. The desktop is the
// test's own: pipewire, wireplumber and pipewire-pulse on a D-Bus session of
// their own, in a private runtime folder, stopped whatever happens. The test's
// own JACK clients reach it through PipeWire's libjack (ctest runs this test
// under pw-jack; the program is started without it).

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JackPeer.h"
#include "TickJudge.h"

namespace pulsino {
namespace {

namespace fs = std::filesystem;
using test::FrameSpan;
using test::TJackPeer;

constexpr auto kPoll = std::chrono::milliseconds(50);

bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return done();
}

void Quiet(const char*) {}

// Whether a client of ours can reach the server now.
bool ServerAnswers()
{
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr)) {
        jack_client_close(probe);
        return true;
    }
    return false;
}

// Stops a process group: politely, then for good.
void StopGroup(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            ::kill(-pid, SIGKILL); // what the leader left behind
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// A PipeWire desktop in `runtime`: pipewire, wireplumber and pipewire-pulse
// with a D-Bus session bus of their own, in a process group of their own.
class TPipeWire {
public:
    explicit TPipeWire(fs::path runtime) : FRuntime(std::move(runtime)) {}
    ~TPipeWire() { Stop(); }
    TPipeWire(const TPipeWire&) = delete;
    TPipeWire& operator=(const TPipeWire&) = delete;

    // Starts it and waits until a JACK client of ours gets in.
    bool Start()
    {
        FPid = ::fork();
        if (FPid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string log = (FRuntime.parent_path() / "pipewire.log").string();
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
            // Each dies with the shell that started it, the shell with the bus's session.
            const char* script = "setpriv --pdeathsig KILL pipewire & sleep 0.3; "
                                 "setpriv --pdeathsig KILL wireplumber & "
                                 "setpriv --pdeathsig KILL pipewire-pulse & wait";
            ::execlp("dbus-run-session", "dbus-run-session", "--", "setpriv", "--pdeathsig", "KILL", "sh", "-c",
                     script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (FPid < 0)
            return false;
        ::setpgid(FPid, FPid);
        return WaitUntil(ServerAnswers, 30);
    }
    void Stop() { StopGroup(FPid); }
    std::string Log() const
    {
        std::ifstream in(FRuntime.parent_path() / "pipewire.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path FRuntime;
    pid_t FPid = -1;
};

// The real program, copied into a folder of its own with its settings beside
// it, started as from a desktop's menu: no pw-jack, no library path.
class TProgram {
public:
    TProgram(const fs::path& folder, const std::string& settings, const fs::path& runtime)
        : FFolder(folder), FRuntime(runtime)
    {
        fs::create_directories(FFolder);
        fs::copy_file(PULSINO_PROGRAM, FFolder / "pulsino", fs::copy_options::overwrite_existing);
        std::ofstream(FFolder / "pulsino.ini", std::ios::binary) << settings;
    }
    ~TProgram() { StopGroup(FPid); }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool Start()
    {
        FPid = ::fork();
        if (FPid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string log = (FFolder / "program.log").string();
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::unsetenv("LD_LIBRARY_PATH");
            ::unsetenv("LD_PRELOAD");
            ::unsetenv("JACK_DEFAULT_SERVER");
            ::unsetenv("PIPEWIRE_RUNTIME_DIR");
            ::unsetenv("PIPEWIRE_REMOTE");
            ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string program = (FFolder / "pulsino").string();
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (FPid > 0)
            ::setpgid(FPid, FPid);
        return FPid > 0;
    }
    bool Alive() const { return FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0; }

    // The files named libjack that the program has mapped.
    std::set<std::string> Libjacks() const
    {
        std::set<std::string> found;
        std::ifstream maps("/proc/" + std::to_string(FPid) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            const size_t path = line.find('/');
            if (path != std::string::npos && line.find("/libjack.so", path) != std::string::npos)
                found.insert(fs::canonical(line.substr(path)).string());
        }
        return found;
    }
    std::string Log() const
    {
        std::ifstream in(FFolder / "program.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path FFolder;
    fs::path FRuntime;
    pid_t FPid = -1;
};

int FindLibjack(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/libjack.so") != nullptr)
        *static_cast<std::string*>(found) = info->dlpi_name;
    return 0;
}

std::vector<std::string> PortsOf(const char* pattern)
{
    std::vector<std::string> names;
    jack_client_t* client = jack_client_open("lister", JackNoStartServer, nullptr);
    if (client == nullptr)
        return names;
    if (const char** ports = jack_get_ports(client, pattern, nullptr, 0)) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    jack_client_close(client);
    return names;
}

bool PortExists(const std::string& name)
{
    for (const std::string& port : PortsOf(name.c_str()))
        if (port == name)
            return true;
    return false;
}

class PipeWireJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/pulsino-pipewire-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        FFolder = folder;
        FRuntime = FFolder / "runtime";
        fs::create_directories(FRuntime);
        fs::permissions(FRuntime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
        ::unsetenv("PIPEWIRE_RUNTIME_DIR");
        ::unsetenv("PIPEWIRE_REMOTE");
        ::unsetenv("JACK_DEFAULT_SERVER");
        std::string ours;
        ::dl_iterate_phdr(&FindLibjack, &ours);
        ASSERT_NE(ours.find("pipewire"), std::string::npos)
            << "this test's own clients must use PipeWire's libjack (run it under pw-jack); it has " << ours;
        PipeWire = std::make_unique<TPipeWire>(FRuntime);
    }
    void TearDown() override
    {
        Sender.reset();
        Recorder.reset();
        Program.reset();
        PipeWire.reset();
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }

    void StartProgram(const std::string& settings)
    {
        Program = std::make_unique<TProgram>(FFolder / "app", settings, FRuntime);
        ASSERT_TRUE(Program->Start());
    }

    fs::path FFolder;
    fs::path FRuntime;
    std::unique_ptr<TPipeWire> PipeWire;
    std::unique_ptr<TProgram> Program;
    std::unique_ptr<TJackPeer> Sender;   // the pad's notes
    std::unique_ptr<TJackPeer> Recorder; // the drum machine: clock and sound
};

// 100 BPM at 48 kHz: 28800 frames a beat, 1200 a tick.
constexpr uint32_t kBeat = 28800;
constexpr double kTick = kBeat / 24.0;

TEST_F(PipeWireJackTest, aPlainStartTapsClocksAndClicksThroughPipeWiresJack)
{
    ASSERT_TRUE(PipeWire->Start()) << PipeWire->Log();
    Sender = std::make_unique<TJackPeer>("sender");
    Recorder = std::make_unique<TJackPeer>("recorder");
    ASSERT_TRUE(Sender->IsOpen() && Recorder->IsOpen());
    ASSERT_EQ(jack_get_sample_rate(Sender->Client()), 48000u) << "PipeWire's graph runs at another rate";
    ASSERT_NO_FATAL_FAILURE(StartProgram("[SYNC]\r\nMIDITAP=1\r\nMIDICLOCK=1\r\nCLICK=1\r\nTEMPO=120\r\nTAPFROM=sender:notes\r\n"
                                         "CLOCKTO=recorder:clock\r\n"));
    ASSERT_TRUE(WaitUntil([] { return PortExists("pulsino:click_out"); }, 30)) << Program->Log();

    // One libjack in the program: PipeWire's.
    const std::set<std::string> libjacks = Program->Libjacks();
    ASSERT_EQ(libjacks.size(), 1u);
    EXPECT_NE(libjacks.begin()->find("/pipewire-0.3/jack/"), std::string::npos) << *libjacks.begin();

    ASSERT_TRUE(Recorder->Connect("pulsino:click_out", Recorder->SoundPort()));
    ASSERT_TRUE(WaitUntil([&] { return Recorder->Ticks().size() > 24; }, 30)) << "no clock reached the recorder";

    // Four notes at 100 BPM from the pad, sent again should any go late.
    uint32_t last = 0;
    for (int attempt = 0; attempt < 5 && last == 0; ++attempt) {
        Sender->ForgetLate();
        const uint32_t first = Sender->Now() + 4800;
        std::vector<TJackPeer::TMessage> notes;
        for (uint32_t i = 0; i < 4; ++i)
            notes.push_back({first + i * kBeat, {0x90, 36, 100}});
        Sender->Send(notes);
        ASSERT_TRUE(WaitUntil([&] { return Sender->AllSent(); }, 30));
        if (!Sender->SentLate())
            last = first + 3 * kBeat;
        else
            std::this_thread::sleep_for(std::chrono::seconds(4)); // the taps' run ends
    }
    ASSERT_NE(last, 0u) << "the server was late at every try";

    // Six beats after the last note the count has bent onto its grid; then
    // four beats are judged.
    const uint32_t from = last + 6 * kBeat;
    const uint32_t until = from + 4 * kBeat;
    ASSERT_TRUE(WaitUntil([&] { return FrameSpan(until, Recorder->Now()) > 4096; }, 60));
    std::vector<uint32_t> ticks;
    for (const uint32_t tick : Recorder->Ticks())
        if (FrameSpan(from, tick) >= 0 && FrameSpan(tick, until) >= 0)
            ticks.push_back(tick);
    ASSERT_GE(ticks.size(), 90u);
    const std::vector<uint32_t> late = Recorder->Disturbances();
    const int32_t recovery = static_cast<int32_t>(4 * kBeat + 4800);
    EXPECT_EQ(test::JudgeTicks(ticks, kTick, late, recovery, test::TGrid{last, kTick}), "");
    std::printf("pipewire clock: %zu ticks judged, %zu of them away from %zu disturbances\n", ticks.size(),
                test::OnTimeTicks(ticks, late, recovery), late.size());

    // The click sounds on the notes' beat: written its port's playback
    // latency ahead of it.
    jack_port_t* clickPort = jack_port_by_name(Recorder->Client(), "pulsino:click_out");
    ASSERT_NE(clickPort, nullptr);
    jack_latency_range_t range{};
    jack_port_get_latency_range(clickPort, JackPlaybackLatency, &range);
    int judged = 0;
    for (const uint32_t click : Recorder->ClickFrames()) {
        if (FrameSpan(from, click) < 0 || FrameSpan(click, until) < 0 || test::NearDisturbance(click, late, recovery))
            continue;
        const int32_t sinceBeat = FrameSpan(last, click + range.max);
        const double off = sinceBeat - std::round(sinceBeat / static_cast<double>(kBeat)) * kBeat;
        EXPECT_LE(std::abs(off), 1.0) << "click at " << click << ", latency " << range.max;
        ++judged;
    }
    std::printf("pipewire click: %d clicks judged, playback latency %u frames\n", judged, range.max);
    EXPECT_GE(judged, 2) << "too few clicks away from the server's lateness";
    EXPECT_TRUE(Program->Alive()) << Program->Log();
}

TEST_F(PipeWireJackTest, startedBeforePipeWireItFindsItWhenItComes)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("[SYNC]\r\nMIDICLOCK=1\r\n"));
    // Nothing to find yet: the program waits, with no libjack loaded.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(Program->Alive()) << Program->Log();
    EXPECT_TRUE(Program->Libjacks().empty());

    ASSERT_TRUE(PipeWire->Start()) << PipeWire->Log();
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([] { return PortExists("pulsino:clock_out"); }, 30)) << Program->Log();
    std::printf("pipewire: the program's clock port came %.2f s after the server answered\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count());
    const std::set<std::string> libjacks = Program->Libjacks();
    ASSERT_EQ(libjacks.size(), 1u);
    EXPECT_NE(libjacks.begin()->find("/pipewire-0.3/jack/"), std::string::npos) << *libjacks.begin();
}

} // namespace
} // namespace pulsino
