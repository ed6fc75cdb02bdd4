#pragma once
// Another program's MIDI clock in the test process: a JACK client that sends
// Timing Clock from "<name>:out" about a tick apart, each moved by up to a
// few frames (a computer's clock over USB jitters so), and whose process
// callback takes a time that swells and ebbs, so that a client after it in
// the graph wakes later by that much, for stretches longer than a cycle. Connected to Pulsino's
// tap_in it moves nothing there: it is neither a tap nor a learned message.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace pulsino::test {

class TJackClockSource {
public:
    // Ticks `framesPerTick` apart, each up to `jitterFrames` off its place;
    // its cycles busy for 0 to `busyMicros` microseconds, rising and falling
    // over 256 cycles (1.4 s at 256 frames).
    TJackClockSource(const char* name, double framesPerTick, uint32_t jitterFrames, uint32_t busyMicros)
        : FFramesPerTick(framesPerTick), FJitter(jitterFrames), FBusy(busyMicros)
    {
        FClient = jack_client_open(name, JackNoStartServer, nullptr);
        if (!FClient)
            return;
        FOut = jack_port_register(FClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(FClient, &TJackClockSource::Process, this);
        jack_activate(FClient);
    }
    ~TJackClockSource()
    {
        if (FClient)
            jack_client_close(FClient);
    }
    TJackClockSource(const TJackClockSource&) = delete;
    TJackClockSource& operator=(const TJackClockSource&) = delete;

    bool IsOpen() const { return FClient != nullptr && FOut != nullptr; }
    std::string Port() const { return jack_port_name(FOut); }
    bool Connect(const std::string& to) { return jack_connect(FClient, Port().c_str(), to.c_str()) == 0; }

private:
    static int Process(jack_nframes_t frames, void* self) noexcept
    {
        static_cast<TJackClockSource*>(self)->Run(frames);
        return 0;
    }

    uint32_t Random() noexcept
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }

    static int64_t Now() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void Run(jack_nframes_t frames) noexcept
    {
        if (FBusy > 0) {
            // Busy for longer and shorter stretches in turn (a sequencer's
            // load comes and goes), with some noise on top.
            FCycle = (FCycle + 1) % 256;
            const uint32_t swell = FCycle < 128 ? FCycle : 256 - FCycle;
            const int64_t micros = static_cast<int64_t>(FBusy) * swell / 128 + Random() % (FBusy / 8 + 1);
            const int64_t until = Now() + micros * 1000;
            while (Now() < until) {
            }
        }
        void* out = jack_port_get_buffer(FOut, frames);
        jack_midi_clear_buffer(out);
        const double first = static_cast<double>(FFrames);
        if (FNext < first)
            FNext = first;
        const uint8_t tick = 0xF8;
        while (FNext < first + frames) {
            const double moved = FNext + (FJitter > 0 ? static_cast<double>(Random() % (2 * FJitter + 1)) - FJitter : 0);
            const double at = moved < first ? first : moved >= first + frames ? first + frames - 1 : moved;
            jack_midi_event_write(out, static_cast<jack_nframes_t>(at - first), &tick, 1);
            FNext += FFramesPerTick;
        }
        FFrames += frames;
    }

    jack_client_t* FClient = nullptr;
    jack_port_t* FOut = nullptr;
    double FFramesPerTick;
    uint32_t FJitter;
    uint32_t FBusy;
    uint32_t FState = 2463534242u;
    uint32_t FCycle = 0;
    int64_t FFrames = 0;
    double FNext = 0;
};

} // namespace pulsino::test
