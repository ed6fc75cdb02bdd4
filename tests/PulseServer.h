#pragma once
// A private PulseAudio server for one test: a null sink "click" at 48000 Hz whose
// monitor can be recorded, in a folder of its own, reached through PULSE_SERVER.
// Stopped and removed whatever happens to the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pulsino::test {

// Runs `arguments` with `environment` added to ours; answers its process id.
inline pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::filesystem::path& output, const std::filesystem::path& input = {})
{
    std::vector<std::string> variables(environment);
    for (char** e = environ; *e != nullptr; ++e)
        variables.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::vector<std::string> args(arguments);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a process of ours: SIGTERM, then SIGKILL when it lingers.
inline void EndProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

class TPulseServer {
public:
    TPulseServer()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "pulsino-pulse-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            return;
        FFolder = folder;
        std::filesystem::create_directories(FFolder / "home");
        std::filesystem::create_directories(FFolder / "runtime");
        std::filesystem::permissions(FFolder / "runtime", std::filesystem::perms::owner_all);
        FSocket = FFolder / "runtime" / "native";
        Start();
    }
    ~TPulseServer()
    {
        Stop();
        if (!FFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(FFolder, ignored);
        }
    }
    TPulseServer(const TPulseServer&) = delete;
    TPulseServer& operator=(const TPulseServer&) = delete;

    bool Running() const { return FPid > 0 && std::filesystem::exists(FSocket); }
    // What PULSE_SERVER names to reach it.
    std::string Address() const { return "unix:" + FSocket.string(); }
    const std::filesystem::path& Folder() const { return FFolder; }
    void Stop() { EndProcess(FPid); }
    // Sends the server `signal` (SIGSTOP: it hangs with its socket open; SIGCONT).
    void Signal(int signal) const
    {
        if (FPid > 0)
            ::kill(FPid, signal);
    }
    // Starts the server (again, after Stop) at the same address; waits for its socket.
    void Start()
    {
        if (FFolder.empty() || FPid > 0)
            return;
        std::error_code ignored;
        std::filesystem::remove(FSocket, ignored); // a killed server leaves it behind
        // As root pulseaudio warns but runs when told it is not the system server.
        FPid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                      "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr", "--log-level=debug",
                      "-L", "module-null-sink sink_name=click rate=48000 norewinds=1",
                      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + FSocket.string()},
                     {"HOME=" + (FFolder / "home").string(), "XDG_RUNTIME_DIR=" + (FFolder / "runtime").string()},
                     FFolder / ("server" + std::to_string(FStarts++) + ".log"));
        for (int i = 0; i < 100 && FPid > 0 && !std::filesystem::exists(FSocket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // How many times a stream played dry so far, by the server's own log: each
    // time the sink went on with silence where the stream's next frames belonged
    // (the client, or the machine, was too late to give them).
    int Underruns() const
    {
        int count = 0;
        for (int start = 0; start < FStarts; ++start) {
            std::ifstream log(FFolder / ("server" + std::to_string(start) + ".log.err")); // its log goes to stderr
            for (std::string line; std::getline(log, line);)
                count += line.find("nderrun of '") != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    std::filesystem::path FFolder;
    std::filesystem::path FSocket;
    pid_t FPid = -1;
    int FStarts = 0;
};

} // namespace pulsino::test
