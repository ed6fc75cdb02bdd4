#pragma once
// Another JACK client in the test process, standing in for a keyboard or a
// drum machine: it sends MIDI messages at exact frames from "<name>:notes",
// records the frame of every clock tick that reaches "<name>:clock" and the
// frame of every click (a sound after silence) that reaches "<name>:sound". Its process
// callback neither allocates nor locks. A client that both sends to Pulsino and
// records from it closes a loop in JACK's graph, which delays one direction by
// a period: a test uses one client to send and another to record.
//
// A busy machine makes the server late now and then. The peer notes where:
// the frames its count skipped, the xruns the server reports, and the cycles
// that woke much later than their period says (jackd's dummy backend stalls
// without skipping). A test judges the ticks away from those places strictly
// and near them only for what lateness cannot excuse.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <time.h>
#include <vector>

namespace pulsino::test {

class TJackPeer {
public:
    struct TMessage {
        uint32_t Frame; // absolute, by the server's frame counter
        std::array<uint8_t, 3> Bytes;
        size_t Size = 3; // a real-time message is one byte
    };

    explicit TJackPeer(const char* name)
    {
        FClient = jack_client_open(name, JackNoStartServer, nullptr);
        if (!FClient)
            return;
        FNotes = jack_port_register(FClient, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        FClock = jack_port_register(FClient, "clock", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        FSound = jack_port_register(FClient, "sound", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(FClient, &TJackPeer::Process, this);
        jack_set_xrun_callback(FClient, &TJackPeer::Xrun, this);
        jack_activate(FClient);
    }
    ~TJackPeer()
    {
        if (FClient)
            jack_client_close(FClient);
    }
    TJackPeer(const TJackPeer&) = delete;
    TJackPeer& operator=(const TJackPeer&) = delete;

    bool IsOpen() const { return FClient != nullptr; }
    jack_client_t* Client() const { return FClient; }
    std::string NotesPort() const { return jack_port_name(FNotes); }
    std::string ClockPort() const { return jack_port_name(FClock); }
    std::string SoundPort() const { return jack_port_name(FSound); }
    // Asks the server for another period (jack_bufsize does the same).
    bool SetBufferSize(jack_nframes_t frames) { return jack_set_buffer_size(FClient, frames) == 0; }
    jack_nframes_t BufferSize() const { return jack_get_buffer_size(FClient); }
    bool Connect(const std::string& from, const std::string& to)
    {
        return jack_connect(FClient, from.c_str(), to.c_str()) == 0;
    }
    bool Disconnect(const std::string& from, const std::string& to)
    {
        return jack_disconnect(FClient, from.c_str(), to.c_str()) == 0;
    }

    // The server's present frame, give or take a period.
    uint32_t Now() const { return jack_frame_time(FClient); }

    // Queues messages, in the order of their frames, after those queued before.
    void Send(const std::vector<TMessage>& messages)
    {
        size_t count = FQueued.load(std::memory_order_relaxed);
        for (const TMessage& message : messages)
            if (count < FMessages.size())
                FMessages[count++] = message;
        FQueued.store(count, std::memory_order_release);
    }
    // Whether every queued message is sent, and any of them after its frame.
    bool AllSent() const { return FSent.load(std::memory_order_acquire) == FQueued.load(std::memory_order_acquire); }
    bool SentLate() const { return FLate.load(); }
    // Forgets that a message went late, for a test that sends anew.
    void ForgetLate() { FLate.store(false); }
    // The moment the last message went out, by the wake-up of its cycle (so
    // never early, late by that cycle's lateness); 0 before the first.
    int64_t LastSentNanos() const { return FSentNanos.load(std::memory_order_acquire); }

    // The frames of the ticks received so far.
    std::vector<uint32_t> Ticks() const
    {
        const size_t count = FTickCount.load(std::memory_order_acquire);
        return {FTicks.begin(), FTicks.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // The moments of those ticks on the monotonic clock (SteadyNow), by the
    // moment the cycle that received each one woke up: never early, late by
    // that cycle's lateness. (JACK's own cycle times are smoothed by a filter
    // that takes a second to follow a stall.)
    std::vector<int64_t> TickNanos() const
    {
        const size_t count = FTickCount.load(std::memory_order_acquire);
        return {FTickNanos.begin(), FTickNanos.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // The same moments by the server's own account of when each cycle began
    // (jack_frames_since_cycle_start at the wake-up), which a client that
    // places frames in time may use. It comes from a filter of the server's
    // wake-ups, and may stay off the real ones for a while after a stall.
    std::vector<int64_t> TickAccountNanos() const
    {
        const size_t count = FTickCount.load(std::memory_order_acquire);
        return {FTickAccount.begin(), FTickAccount.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // The monotonic clock, as the ticks' moments read it.
    static int64_t SteadyNow() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    // The frames where the server was late so far: a skip, an xrun or a cycle
    // that woke more than two periods and 2 ms after the one before.
    std::vector<uint32_t> Disturbances() const
    {
        const size_t count = std::min(FDisturbanceCount.load(std::memory_order_acquire), FDisturbances.size());
        return {FDisturbances.begin(), FDisturbances.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // Where clicks began in the sound recorded, counted in its samples: a
    // sample of 0.1 or more after at least 10 ms of silence.
    std::vector<int64_t> Clicks() const
    {
        const size_t count = FClickCount.load(std::memory_order_acquire);
        return {FClicks.begin(), FClicks.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // The same clicks by the server's frame counter.
    std::vector<uint32_t> ClickFrames() const
    {
        const size_t count = FClickCount.load(std::memory_order_acquire);
        return {FClickFrames.begin(), FClickFrames.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // Where in the recorded sound the server was late (as Disturbances).
    std::vector<int64_t> SoundDisturbances() const
    {
        const size_t count = std::min(FDisturbanceCount.load(std::memory_order_acquire), FDisturbances.size());
        return {FDisturbedSamples.begin(), FDisturbedSamples.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // Whether anything but a Timing Clock byte came in.
    bool OtherMessages() const { return FOther.load(); }
    // A message other than Timing Clock that came in: its frame, its bytes and
    // the number of ticks received before it.
    struct TReceived {
        uint32_t Frame = 0;
        std::array<uint8_t, 3> Bytes{};
        size_t Size = 0;
        size_t TicksBefore = 0;
    };
    std::vector<TReceived> Received() const
    {
        const size_t count = FReceivedCount.load(std::memory_order_acquire);
        return {FReceived.begin(), FReceived.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // Frames the server skipped after late cycles (its count jumping ahead).
    int64_t SkippedFrames() const { return FSkipped.load(); }

private:
    static int Process(jack_nframes_t frames, void* self) noexcept
    {
        static_cast<TJackPeer*>(self)->Run(frames);
        return 0;
    }

    static int Xrun(void* self) noexcept
    {
        auto* peer = static_cast<TJackPeer*>(self);
        peer->Disturbed(jack_frame_time(peer->FClient));
        return 0;
    }

    void Disturbed(uint32_t frame) noexcept
    {
        const size_t index = FDisturbanceCount.fetch_add(1);
        if (index < FDisturbances.size()) {
            FDisturbances[index] = frame;
            FDisturbedSamples[index] = FSamples;
        }
    }

    void Run(jack_nframes_t frames) noexcept
    {
        const int64_t woke = SteadyNow();
        const jack_nframes_t since = jack_frames_since_cycle_start(FClient);
        const jack_nframes_t first = jack_last_frame_time(FClient);
        if (FCycles++ > 0) {
            if (first - FLastFirst > FLastCount) {
                FSkipped.store(FSkipped.load() + (first - FLastFirst - FLastCount));
                Disturbed(first);
            } else if (woke - FLastWoke > std::llround(2 * FLastCount * 1e9 / jack_get_sample_rate(FClient)) + 2'000'000) {
                Disturbed(first);
            }
        }
        FLastWoke = woke;
        FLastFirst = first;
        FLastCount = frames;
        void* out = jack_port_get_buffer(FNotes, frames);
        jack_midi_clear_buffer(out);
        const size_t queued = FQueued.load(std::memory_order_acquire);
        size_t sent = FSent.load(std::memory_order_relaxed);
        const double nanosPerFrame = 1e9 / jack_get_sample_rate(FClient);
        while (sent < queued && FMessages[sent].Frame - first < frames) {
            jack_midi_event_write(out, FMessages[sent].Frame - first, FMessages[sent].Bytes.data(),
                                  FMessages[sent].Size);
            FSentNanos.store(woke + std::llround((FMessages[sent].Frame - first) * nanosPerFrame),
                             std::memory_order_release);
            ++sent;
        }
        // A message whose frame has passed (the counter runs modulo 2^32) is late.
        while (sent < queued && static_cast<int32_t>(FMessages[sent].Frame - first) < 0) {
            FLate.store(true);
            ++sent;
        }
        FSent.store(sent, std::memory_order_release);

        void* in = jack_port_get_buffer(FClock, frames);
        const uint32_t events = jack_midi_get_event_count(in);
        size_t ticks = FTickCount.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0)
                continue;
            if (event.size != 1 || event.buffer[0] != 0xF8) {
                FOther.store(true);
                const size_t received = FReceivedCount.load(std::memory_order_relaxed);
                if (received < FReceived.size()) {
                    TReceived& r = FReceived[received];
                    r.Frame = first + event.time;
                    r.Size = std::min<size_t>(event.size, r.Bytes.size());
                    std::copy_n(event.buffer, r.Size, r.Bytes.begin());
                    r.TicksBefore = ticks;
                    FReceivedCount.store(received + 1, std::memory_order_release);
                }
            } else if (ticks < FTicks.size()) {
                FTickNanos[ticks] = woke + std::llround(event.time * nanosPerFrame);
                FTickAccount[ticks] = woke + std::llround((static_cast<double>(event.time) - since) * nanosPerFrame);
                FTicks[ticks++] = first + event.time;
            }
        }
        FTickCount.store(ticks, std::memory_order_release);

        const auto* sound = static_cast<const float*>(jack_port_get_buffer(FSound, frames));
        size_t clicks = FClickCount.load(std::memory_order_relaxed);
        const uint32_t silence = static_cast<uint32_t>(jack_get_sample_rate(FClient) / 100);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            if (std::fabs(sound[i]) < 0.1F) {
                ++FQuietFrames;
                continue;
            }
            if (FQuietFrames >= silence && clicks < FClicks.size()) {
                FClickFrames[clicks] = first + i;
                FClicks[clicks++] = FSamples + i;
            }
            FQuietFrames = 0;
        }
        FClickCount.store(clicks, std::memory_order_release);
        FSamples += frames;
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FNotes = nullptr;
    jack_port_t* FClock = nullptr;
    jack_port_t* FSound = nullptr;
    std::array<TMessage, 256> FMessages{};
    std::atomic<size_t> FQueued{0};
    std::atomic<size_t> FSent{0};
    std::atomic<bool> FLate{false};
    std::atomic<int64_t> FSentNanos{0};
    std::array<uint32_t, 8192> FTicks{};
    std::array<int64_t, 8192> FTickNanos{};
    std::array<int64_t, 8192> FTickAccount{};
    std::atomic<size_t> FTickCount{0};
    std::atomic<bool> FOther{false};
    std::array<TReceived, 64> FReceived{};
    std::atomic<size_t> FReceivedCount{0};
    uint64_t FCycles = 0;
    jack_nframes_t FLastFirst = 0;
    jack_nframes_t FLastCount = 0;
    std::atomic<int64_t> FSkipped{0};
    std::array<int64_t, 4096> FClicks{};
    std::array<uint32_t, 4096> FClickFrames{};
    std::array<int64_t, 4096> FDisturbedSamples{};
    int64_t FSamples = 0; // samples of sound recorded
    std::atomic<size_t> FClickCount{0};
    uint32_t FQuietFrames = 0;
    int64_t FLastWoke = 0;
    std::array<uint32_t, 4096> FDisturbances{};
    std::atomic<size_t> FDisturbanceCount{0};
};

} // namespace pulsino::test
