#pragma once
// A JACK server of the tests' own: jackd's dummy backend at 48 kHz with
// 256-frame periods, under a name no other test or user shares, made the
// default for the process (JACK_DEFAULT_SERVER) while it lives. It is stopped
// whatever happens: by its destructor, and by the kernel should the test
// process die first (it dies with its parent). jackd keeps a table of eight
// servers in shared memory and frees the entry of one that was killed only
// when a server of the same name starts again, so a server that the test
// killed is started once more at the end, and stopped as it should be.

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>

namespace pulsino::test {

class TJackServer {
public:
    // A server name unique to this process and call; nothing is started yet.
    TJackServer()
    {
        static int count = 0;
        FName = "pulsino-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        FLogPath = (std::filesystem::temp_directory_path() / (FName + ".log")).string();
    }
    ~TJackServer()
    {
        if (FKilled && FPid <= 0)
            Start();
        Stop(SIGTERM);
        std::remove(FLogPath.c_str());
    }
    TJackServer(const TJackServer&) = delete;
    TJackServer& operator=(const TJackServer&) = delete;

    // Starts jackd and waits until it takes clients; false if it never does.
    bool Start()
    {
        jack_set_error_function(Quiet); // the waiting's failed tries are expected
        jack_set_info_function(Quiet);
        FPid = fork();
        if (FPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // jackd dies of SIGPIPE when a client goes while it writes to it,
            // leaving its entry in the table behind; it lives on without it.
            signal(SIGPIPE, SIG_IGN);
            const int log = open(FLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execlp("jackd", "jackd", "-n", FName.c_str(), "-d", "dummy", "-r", "48000", "-p", "256",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (FPid < 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr)) {
                jack_client_close(probe);
                FKilled = false;
                return true;
            }
            int status = 0;
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Ends the server with `signal` (SIGKILL: as if it crashed) and waits for it.
    void Stop(int signal)
    {
        if (FPid <= 0)
            return;
        kill(FPid, signal);
        FKilled = signal == SIGKILL;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(FPid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FPid = -1;
    }

    // Stops the server for `ms` milliseconds (SIGSTOP, then SIGCONT), as a
    // machine too busy to run it does.
    void Pause(int ms)
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(FPid, SIGCONT);
    }

    const std::string& Name() const { return FName; }
    // What jackd printed, to tell why it did not start.
    std::string Log() const
    {
        std::ifstream in(FLogPath);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    static void Quiet(const char*) {}

    std::string FName;
    std::string FLogPath;
    pid_t FPid = -1;
    bool FKilled = false; // its entry in jackd's table is left behind
};

} // namespace pulsino::test
