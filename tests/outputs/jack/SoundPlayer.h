#pragma once
// Another JACK client in the test process that plays a sound from
// "<name>:out", its first sample at an exact frame of the server's, as a
// drum's microphone would into Pulsino's listening port. It notes what makes
// a result the server's fault rather than the listener's: what may have cut
// the sound a listener heard (a start whose frame had passed before the
// player's first cycle after it was asked, frames the server's count skipped,
// xruns), and, besides, cycles that woke more than two periods late (jackd's
// dummy backend stalls without skipping: the sound goes on whole, but what
// follows the system's time, a clock, may be late). Its process callback
// neither allocates nor locks.

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <time.h>
#include <vector>

namespace pulsino::test {

class TSoundPlayer {
public:
    explicit TSoundPlayer(const char* name)
    {
        FClient = jack_client_open(name, JackNoStartServer, nullptr);
        if (!FClient)
            return;
        FOut = jack_port_register(FClient, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(FClient, &TSoundPlayer::Process, this);
        jack_set_xrun_callback(FClient, &TSoundPlayer::Xrun, this);
        jack_activate(FClient);
    }
    ~TSoundPlayer()
    {
        if (FClient)
            jack_client_close(FClient);
    }
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    bool IsOpen() const { return FClient != nullptr && FOut != nullptr; }
    std::string OutPort() const { return jack_port_name(FOut); }
    // The server's present frame, give or take a period.
    uint32_t Now() const { return jack_frame_time(FClient); }

    // Plays `sound` (kept alive by the caller until Done) from frame `start`.
    void Play(const std::vector<float>& sound, uint32_t start)
    {
        FSound.store(nullptr, std::memory_order_release);
        FDone.store(false);
        FCut.store(false);
        FLate.store(false);
        FStart.store(start, std::memory_order_relaxed);
        FSize.store(sound.size(), std::memory_order_relaxed);
        FStarted.store(false, std::memory_order_relaxed);
        FSound.store(sound.data(), std::memory_order_release);
    }
    // Whether the whole sound went out.
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // Whether the server may have cut the sound while it played (or before it began).
    bool Cut() const { return FCut.load(std::memory_order_acquire); }
    // Whether it was cut, or any cycle woke late meanwhile.
    bool Disturbed() const { return Cut() || FLate.load(std::memory_order_acquire); }

private:
    static int Process(jack_nframes_t frames, void* self) noexcept
    {
        static_cast<TSoundPlayer*>(self)->Run(frames);
        return 0;
    }

    static int Xrun(void* self) noexcept
    {
        static_cast<TSoundPlayer*>(self)->FCut.store(true);
        return 0;
    }

    static int64_t SteadyNow() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void Run(jack_nframes_t frames) noexcept
    {
        const int64_t woke = SteadyNow();
        const jack_nframes_t first = jack_last_frame_time(FClient);
        if (FCycles++ > 0) {
            const int64_t period = std::llround(2 * FLastCount * 1e9 / jack_get_sample_rate(FClient)) + 2'000'000;
            if (first - FLastFirst != FLastCount)
                FCut.store(true);
            else if (woke - FLastWoke > period)
                FLate.store(true);
        }
        FLastWoke = woke;
        FLastFirst = first;
        FLastCount = frames;
        auto* out = static_cast<float*>(jack_port_get_buffer(FOut, frames));
        const float* sound = FSound.load(std::memory_order_acquire);
        const uint32_t start = FStart.load(std::memory_order_relaxed);
        const int64_t size = static_cast<int64_t>(FSize.load(std::memory_order_relaxed));
        if (sound && !FStarted.exchange(true) && static_cast<int32_t>(first - start) > 0)
            FCut.store(true); // its beginning was due before this cycle
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const int64_t at = sound ? static_cast<int32_t>(first + i - start) : -1;
            out[i] = at >= 0 && at < size ? sound[at] : 0.0F;
        }
        if (sound && static_cast<int32_t>(first + frames - start) >= size)
            FDone.store(true, std::memory_order_release);
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FOut = nullptr;
    std::atomic<const float*> FSound{nullptr};
    std::atomic<uint32_t> FStart{0};
    std::atomic<size_t> FSize{0};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FDone{false};
    std::atomic<bool> FCut{false};
    std::atomic<bool> FLate{false};
    uint64_t FCycles = 0;
    jack_nframes_t FLastFirst = 0;
    jack_nframes_t FLastCount = 0;
    int64_t FLastWoke = 0;
};

} // namespace pulsino::test
