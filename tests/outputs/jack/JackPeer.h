#pragma once
// Another JACK client in the test process, standing in for a keyboard or a
// drum machine: it sends MIDI messages at exact frames from "<name>:notes" and
// records the frame of every clock tick that reaches "<name>:clock". Its process
// callback neither allocates nor locks. A client that both sends to Pulsino and
// records from it closes a loop in JACK's graph, which delays one direction by
// a period: a test uses one client to send and another to record.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pulsino::test {

class TJackPeer {
public:
    struct TMessage {
        uint32_t Frame; // absolute, by the server's frame counter
        std::array<uint8_t, 3> Bytes;
    };

    explicit TJackPeer(const char* name)
    {
        FClient = jack_client_open(name, JackNoStartServer, nullptr);
        if (!FClient)
            return;
        FNotes = jack_port_register(FClient, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        FClock = jack_port_register(FClient, "clock", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(FClient, &TJackPeer::Process, this);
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
    std::string NotesPort() const { return jack_port_name(FNotes); }
    std::string ClockPort() const { return jack_port_name(FClock); }
    bool Connect(const std::string& from, const std::string& to)
    {
        return jack_connect(FClient, from.c_str(), to.c_str()) == 0;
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

    // The frames of the ticks received so far.
    std::vector<uint32_t> Ticks() const
    {
        const size_t count = FTickCount.load(std::memory_order_acquire);
        return {FTicks.begin(), FTicks.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // The moments of those ticks on JACK's clock (jack_get_time), in
    // microseconds, by the times JACK gave the cycle that received each one.
    // They are taken then: jack_frames_to_time, asked later, reaches back from
    // the present cycle at its present rate and strays by milliseconds.
    std::vector<double> TickMicros() const
    {
        const size_t count = FTickCount.load(std::memory_order_acquire);
        return {FTickMicros.begin(), FTickMicros.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    // Whether anything but a Timing Clock byte came in.
    bool OtherMessages() const { return FOther.load(); }
    // Frames the server skipped after late cycles (its count jumping ahead).
    int64_t SkippedFrames() const { return FSkipped.load(); }

private:
    static int Process(jack_nframes_t frames, void* self) noexcept
    {
        static_cast<TJackPeer*>(self)->Run(frames);
        return 0;
    }

    void Run(jack_nframes_t frames) noexcept
    {
        const jack_nframes_t first = jack_last_frame_time(FClient);
        if (FCycles++ > 0 && first - FLastFirst > FLastCount)
            FSkipped.store(FSkipped.load() + (first - FLastFirst - FLastCount));
        FLastFirst = first;
        FLastCount = frames;
        void* out = jack_port_get_buffer(FNotes, frames);
        jack_midi_clear_buffer(out);
        const size_t queued = FQueued.load(std::memory_order_acquire);
        size_t sent = FSent.load(std::memory_order_relaxed);
        while (sent < queued && FMessages[sent].Frame - first < frames) {
            jack_midi_event_write(out, FMessages[sent].Frame - first, FMessages[sent].Bytes.data(), 3);
            ++sent;
        }
        // A message whose frame has passed (the counter runs modulo 2^32) is late.
        while (sent < queued && static_cast<int32_t>(FMessages[sent].Frame - first) < 0) {
            FLate.store(true);
            ++sent;
        }
        FSent.store(sent, std::memory_order_release);

        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleMicros = 0;
        jack_time_t nextMicros = 0;
        float periodMicros = 0;
        jack_get_cycle_times(FClient, &cycleFrame, &cycleMicros, &nextMicros, &periodMicros);
        void* in = jack_port_get_buffer(FClock, frames);
        const uint32_t events = jack_midi_get_event_count(in);
        size_t ticks = FTickCount.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0)
                continue;
            if (event.size != 1 || event.buffer[0] != 0xF8)
                FOther.store(true);
            else if (ticks < FTicks.size()) {
                FTickMicros[ticks] = static_cast<double>(cycleMicros) +
                                     static_cast<double>(nextMicros - cycleMicros) * event.time / frames;
                FTicks[ticks++] = first + event.time;
            }
        }
        FTickCount.store(ticks, std::memory_order_release);
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FNotes = nullptr;
    jack_port_t* FClock = nullptr;
    std::array<TMessage, 256> FMessages{};
    std::atomic<size_t> FQueued{0};
    std::atomic<size_t> FSent{0};
    std::atomic<bool> FLate{false};
    std::array<uint32_t, 8192> FTicks{};
    std::array<double, 8192> FTickMicros{};
    std::atomic<size_t> FTickCount{0};
    std::atomic<bool> FOther{false};
    uint64_t FCycles = 0;
    jack_nframes_t FLastFirst = 0;
    jack_nframes_t FLastCount = 0;
    std::atomic<int64_t> FSkipped{0};
};

} // namespace pulsino::test
