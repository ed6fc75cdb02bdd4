#pragma once
// The JACK client that carries MIDI taps in, MIDI clock out and the click: a
// thin adapter between libjack and the plain rules beside it (TMidiTapParser,
// TMidiClockRenderer, TClickRenderer). It opens a client named "pulsino" on a
// running server (it never starts one) with the MIDI ports "tap_in" and
// "clock_out" and the audio port "click_out".
//
// Threads: everything here is called from one thread (the window's), except
// the process callback, which JACK runs on its real-time thread: it reads the
// beat grid and the switches lock-free, writes clock ticks at their own frames
// and hands taps over through a lock-free ring, without allocating or locking.
// Whatever the window's thread has to look at (a tap, the server's end, ports
// or connections that changed) also bumps an eventfd (WakeFd), so that thread
// sleeps until something happens instead of polling.
//
// Clocks: each cycle notes the moment it woke up on the monotonic clock, the
// clock of the beat grid, and a TCycleClock learns from those moments where
// the frames lie in time, so neither the jitter of a single wake-up nor JACK's
// own time stamps (on another clock, and smoothed by a filter that takes a
// second to settle after a stall) reach a tap or a tick.
//
// The clock finds its beat's frame when the grid changes (a new tempo or
// phase) and then counts frames alone: between two changes its ticks are
// exactly periodic in the sound card's frames. When the server stalled and
// its frames fell behind the time, the ticks glide back onto the grid's beat
// within a few beats. A beat tapped by a MIDI note is placed on that note's
// own frame (TapTimed), exactly, whatever the wake-ups did meanwhile.
//
// The click is placed the same way, by the click port's playback latency on
// top, but counted in the samples the port actually played (JACK's frame
// count may step when the buffer size changes): from beat to beat the clicks
// lie exactly a beat's samples apart, whatever size each cycle has. Only a
// stall that leaves the samples far behind the time (kClickResyncNanos)
// places them anew, from the next beat.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BeatGrid.h"
#include "ClickRenderer.h"
#include "CycleClock.h"
#include "FrameTapClock.h"
#include "MidiClockFollower.h"
#include "SeqLockedPair.h"
#include "MidiTapParser.h"

namespace pulsino {

enum class TMidiFunction { mfTapIn, mfClockOut };

// A tap that came in: its frame, its moment on the steady clock and the
// message that made it.
struct TMidiTap {
    int64_t Frame = 0;
    int64_t Nanos = 0;
    TTapMessage Message;
};

class TJackMidi {
public:
    // The client name asked for; JACK adds a suffix when it is taken.
    static constexpr const char* kClientName = "pulsino";
    static constexpr const char* kTapPort = "tap_in";
    static constexpr const char* kClockPort = "clock_out";
    static constexpr const char* kClickPort = "click_out";
    // How far the click's samples may fall behind the time (a stall, a
    // device restarted for a new buffer size) before the clicks are placed
    // anew: more than JACK takes to change its buffer size, less than a
    // musician plays along with.
    static constexpr int64_t kClickResyncNanos = 40'000'000;

    explicit TJackMidi(const TBeatGrid& grid);
    ~TJackMidi();
    TJackMidi(const TJackMidi&) = delete;
    TJackMidi& operator=(const TJackMidi&) = delete;

    // Opens the client on the running server and activates it. Returns an
    // empty text, or why it could not ("no JACK server"). Without a server it
    // returns at once: libjack only tries the server's socket.
    std::string Open();
    // Deactivates and closes the client; nothing when it is not open.
    void Close();
    bool IsOpen() const noexcept { return FClient != nullptr; }
    // Whether the server shut down under the open client (it is then of no
    // more use: Close it).
    bool ServerGone() const noexcept { return FServerGone.load(std::memory_order_acquire); }

    // Whether ports came or went since the last call (JACK says so on its own
    // thread; this only reads the flag it sets).
    bool TakePortsChanged() noexcept { return FPortsChanged.exchange(false); }
    // Whether a connection of one of our ports was made or broken since the
    // last call, by us or by another program (a patchbay).
    bool TakeConnectionsChanged() noexcept { return FConnectionsChanged.exchange(false); }

    // Readable whenever there is something for the window's thread to look at
    // (taps, the server's end, ports or connections that changed); the client
    // keeps it from its construction to its end, across Open and Close. -1
    // when the system gave none. Drain it before looking.
    int WakeFd() const noexcept { return FWake; }
    void DrainWake() noexcept;

    // Turns a function on or off; the ports stay while the client is open.
    void Enable(TMidiFunction function, bool on) noexcept;
    bool Enabled(TMidiFunction function) const noexcept;

    // The click on the audio port: on, it is connected to the system's
    // playback ports (JACK's physical outputs); off, it is silent and
    // unconnected. Answers whether it is on (the client must be open).
    bool EnableClick(bool on);
    bool ClickEnabled() const noexcept { return FClickOn.load(std::memory_order_relaxed); }
    // The full name of the click's port ("pulsino:click_out"); empty while closed.
    std::string ClickPortName() const;
    // Process cycles run since the client opened: a server that stops asking
    // stalls it.
    uint64_t Cycles() const noexcept { return FCycles.load(std::memory_order_relaxed); }

    // The client's name as JACK gave it, and the full name of a port of ours.
    std::string ClientName() const;
    std::string PortName(TMidiFunction function) const;
    // Other clients' MIDI ports that `function` can be connected to: their
    // outputs for the taps, their inputs for the clock.
    std::vector<std::string> PeerPorts(TMidiFunction function) const;
    bool PortExists(const std::string& peer) const;
    bool Connect(TMidiFunction function, const std::string& peer);
    bool Disconnect(TMidiFunction function, const std::string& peer);
    bool Connected(TMidiFunction function, const std::string& peer) const;
    // The full names of the ports the function's port is connected to now.
    std::vector<std::string> Connections(TMidiFunction function) const;
    // Ends every connection of the function's port.
    void DisconnectAll(TMidiFunction function);

    // Which messages tap from the next cycle on (any, one learned, or learning).
    void SelectTaps(const TTapRule& rule) noexcept { FTapRule.store(rule.Bits(), std::memory_order_relaxed); }

    // The next tap handed over by the process callback, oldest first.
    bool NextTap(TMidiTap& tap) noexcept;
    // The time a tap at `frame` was given, before it goes to the grid: should
    // the grid then have its beat at `nanos`, the clock puts that beat on `frame`.
    void TapTimed(int64_t frame, int64_t nanos) noexcept;

    // The server's sample rate (0 while closed).
    double SampleRate() const noexcept { return FSampleRate; }

private:
    static int ProcessCallback(jack_nframes_t frames, void* self) noexcept;
    static void ShutdownCallback(jack_status_t code, const char* reason, void* self) noexcept;
    static void PortCallback(jack_port_id_t port, int registered, void* self) noexcept;
    static void ConnectCallback(jack_port_id_t a, jack_port_id_t b, int connected, void* self) noexcept;
    void Wake() noexcept;
    int Process(jack_nframes_t frames) noexcept;
    void ReadTaps(jack_nframes_t frames, int64_t first) noexcept;
    void WriteClock(jack_nframes_t frames, int64_t first) noexcept;
    void WriteClick(jack_nframes_t frames, int64_t first) noexcept;
    jack_port_t* Port(TMidiFunction function) const noexcept;

    const TBeatGrid& FGrid;
    jack_client_t* FClient = nullptr;
    jack_port_t* FTapPort = nullptr;
    jack_port_t* FClockPort = nullptr;
    jack_port_t* FClickPort = nullptr;
    jack_ringbuffer_t* FTaps = nullptr;
    double FSampleRate = 0;
    std::atomic<bool> FTapOn{false};
    std::atomic<bool> FClockOn{false};
    std::atomic<bool> FClickOn{false};
    std::atomic<uint64_t> FCycles{0};
    std::atomic<bool> FServerGone{false};
    std::atomic<bool> FPortsChanged{false};
    std::atomic<bool> FConnectionsChanged{false};
    int FWake = -1;
    std::atomic<uint32_t> FTapRule{TTapRule{}.Bits()};
    // The last tap's frame and time, written by the window's thread under a
    // sequence count (odd while written) and read by the callback.
    TSeqLockedPair<int64_t, int64_t> FTapTimed; // frame, nanos

    // Owned by the process callback.
    TMidiTapParser FParser;
    TChordFilter FChords{0};
    TMidiClockFollower FClock;
    bool FClockWasOn = false;
    bool FFrameKnown = false;
    jack_nframes_t FLastFrame = 0;
    int64_t FFrame = 0; // the cycle's first frame, counted on past JACK's 32-bit wrap
    std::array<uint32_t, 1024> FTickOffsets{};
    std::optional<TClickRenderer> FClick; // made at Open, for the server's rate
    TCycleClock FClickCycles;  // the click port's own samples against the time
    int64_t FClickFrame = 0;   // samples the click port played since the client opened
    TFrameClock FClickClock;
    int64_t FClickEpochNanos = 0; // frame 0's moment when the clicks were placed
    bool FClickWasOn = false;
};

} // namespace pulsino
