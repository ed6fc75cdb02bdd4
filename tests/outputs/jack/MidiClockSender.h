#pragma once
// A drum machine's clock in the test's JACK graph: x42's jack_midi_clock, a
// program of its own, sending MIDI clock from "jack_midi_clock:mclk_out" while
// JACK's transport rolls (Continue or Start when it starts rolling, Stop when
// it stops), at a set tempo and, if asked, with its own jitter (a share of a
// tick interval). It is ended whatever happens to the test.

#include <jack/jack.h>
#include <jack/transport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace pulsino::test {

class TMidiClockSender {
public:
    static constexpr const char* kPort = "jack_midi_clock:mclk_out";

    // Starts it on the process's default server at `bpm` with `jitterPercent`
    // (0: none) and waits for its port; false if it never shows.
    bool Start(double bpm, int jitterPercent)
    {
        FPid = ::fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string tempo = std::to_string(bpm);
            const std::string jitter = std::to_string(jitterPercent);
            ::execlp("jack_midi_clock", "jack_midi_clock", "-b", tempo.c_str(), "-B", "-J", jitter.c_str(),
                     static_cast<char*>(nullptr));
            _exit(127);
        }
        if (FPid < 0)
            return false;
        FClient = jack_client_open("transport", JackNoStartServer, nullptr);
        if (!FClient)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (jack_port_by_name(FClient, kPort))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ~TMidiClockSender()
    {
        if (FClient) {
            jack_transport_stop(FClient);
            jack_client_close(FClient);
        }
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGINT); // its own way out: it leaves the server cleanly
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(FPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // JACK's transport, which the sender follows.
    void Roll() { jack_transport_start(FClient); }
    void Halt() { jack_transport_stop(FClient); }
    bool Connect(const std::string& to) { return jack_connect(FClient, kPort, to.c_str()) == 0; }

private:
    pid_t FPid = -1;
    jack_client_t* FClient = nullptr;
};

} // namespace pulsino::test
