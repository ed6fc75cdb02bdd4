#pragma once
// What the window asks of the JACK client (MIDI taps in, MIDI clock out, the
// click, taps from sound). The client itself lives in a module of its own (pulsino-jack.so,
// with libjack behind it), loaded only when a JACK function is first turned
// on, so that a start with every function off maps no JACK library.
//
// Threads: every call comes from one thread (the window's); the client runs
// its own real-time work behind it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BeatGrid.h"
#include "MidiClockIn.h"
#include "MidiTapParser.h"

namespace pulsino {

// The client's functions: MIDI taps in, MIDI clock out, and taps from the
// attacks in the sound on the listening port (a kick drum's microphone, a
// drum trigger).
enum class TMidiFunction { mfTapIn, mfClockOut, mfAudioTapIn };

// A tap that came in: its frame, its moment on the steady clock and the
// message that made it; or the message that starts and stops (StartStop); or
// an attack in the sound (FromSound), at the frame where the sound began.
struct TMidiTap {
    int64_t Frame = 0;
    int64_t Nanos = 0;
    TTapMessage Message;
    bool StartStop = false;
    bool FromSound = false;
};

// What a MIDI clock coming in on the tap port said, with its frame's moment
// on the steady clock (the fitted beat's, for a beat).
struct TClockNews {
    TClockInEvent Event;
    int64_t Nanos = 0;
};

class IJackClient {
public:
    // The client name asked for; JACK adds a suffix when it is taken.
    static constexpr const char* kClientName = "pulsino";
    static constexpr const char* kTapPort = "tap_in";
    static constexpr const char* kClockPort = "clock_out";
    static constexpr const char* kClickPort = "click_out";
    static constexpr const char* kListenPort = "listen_in";

    virtual ~IJackClient() = default;

    // Opens the client on the running server and activates it. Returns an
    // empty text, or why it could not (kNoJackServer). Without a server it
    // returns at once: libjack only tries the server's socket.
    virtual std::string Open() = 0;
    // Deactivates and closes the client; nothing when it is not open.
    virtual void Close() = 0;
    virtual bool IsOpen() const noexcept = 0;
    // Whether the server shut down under the open client (it is then of no
    // more use: Close it).
    virtual bool ServerGone() const noexcept = 0;

    // Whether ports came or went since the last call.
    virtual bool TakePortsChanged() noexcept = 0;
    // Whether a connection of one of our ports was made or broken since the
    // last call, by us or by another program (a patchbay).
    virtual bool TakeConnectionsChanged() noexcept = 0;

    // Readable whenever there is something for the window's thread to look at
    // (taps, the server's end, ports or connections that changed); the client
    // keeps it from its construction to its end, across Open and Close. -1
    // when the system gave none. Drain it before looking.
    virtual int WakeFd() const noexcept = 0;
    virtual void DrainWake() noexcept = 0;

    // Turns a function on or off; the ports stay while the client is open.
    virtual void Enable(TMidiFunction function, bool on) noexcept = 0;
    virtual bool Enabled(TMidiFunction function) const noexcept = 0;

    // The click on the audio port: on, it is connected to the system's
    // playback ports (JACK's physical outputs); off, it is silent and
    // unconnected. Answers whether it is on (the client must be open).
    virtual bool EnableClick(bool on) = 0;
    virtual bool ClickEnabled() const noexcept = 0;
    // The click's loudness (0 to 100) and how far it sounds after the grid's
    // beats; kept across Open and Close.
    virtual void TuneClick(int loudness, int64_t offsetNanos) noexcept = 0;
    // The full name of the click's port ("pulsino:click_out"); empty while closed.
    virtual std::string ClickPortName() const = 0;
    // Clicks the port played since the client opened.
    virtual uint64_t ClickCount() const noexcept = 0;
    // Process cycles run since the client opened: a server that stops asking
    // stalls it.
    virtual uint64_t Cycles() const noexcept = 0;

    // The client's name as JACK gave it, and the full name of a port of ours.
    virtual std::string ClientName() const = 0;
    virtual std::string PortName(TMidiFunction function) const = 0;
    // Other clients' ports that `function` can be connected to: their MIDI
    // outputs for the taps, their MIDI inputs for the clock, their audio
    // outputs (a sound card's captures among them) for the taps from sound.
    virtual std::vector<std::string> PeerPorts(TMidiFunction function) const = 0;
    virtual bool PortExists(const std::string& peer) const = 0;
    virtual bool Connect(TMidiFunction function, const std::string& peer) = 0;
    virtual bool Disconnect(TMidiFunction function, const std::string& peer) = 0;
    virtual bool Connected(TMidiFunction function, const std::string& peer) const = 0;
    // The full names of the ports the function's port is connected to now.
    virtual std::vector<std::string> Connections(TMidiFunction function) const = 0;
    // Ends every connection of the function's port.
    virtual void DisconnectAll(TMidiFunction function) = 0;

    // Which messages tap from the next cycle on (any, one learned, or learning).
    virtual void SelectTaps(const TTapRule& rule) noexcept = 0;
    // Attacks quieter than `dbfs` in the sound on the listening port tap nothing.
    virtual void SetListenSensitivity(int dbfs) noexcept = 0;
    // The one message that starts and stops (any: none); it then taps nothing.
    virtual void SelectStartMessage(const TTapMessage& message) noexcept = 0;
    // MIDI transport: run (Song Position 0 and Start on the first tick of the
    // next bar from `nanos`) or stop (Stop on the first tick from `nanos`).
    // What was asked last holds, also when the clock is turned on later.
    virtual void RequestTransport(bool run, int64_t nanos) noexcept = 0;
    // The clock's ticks go out `nanos` after the grid's beats (negative: before).
    virtual void SetClockOffset(int64_t nanos) noexcept = 0;
    // Whether Start goes out after Song Position Pointer 0 (on by default).
    virtual void SendSongPosition(bool send) noexcept = 0;
    // The next tap handed over by the process callback, oldest first.
    virtual bool NextTap(TMidiTap& tap) noexcept = 0;
    // The time a tap at `frame` was given, before it goes to the grid: should
    // the grid then have its beat at `nanos`, the clock puts that beat on `frame`.
    virtual void TapTimed(int64_t frame, int64_t nanos) noexcept = 0;

    // Whether a Timing Clock coming in on the tap port (while its taps are on)
    // is read: its beats, Start, Continue, Stop and Song Position become
    // news (NextClockNews). Off, or switched on again, it starts afresh.
    virtual void FollowClock(bool on) noexcept = 0;
    // The next news of the clock coming in, oldest first.
    virtual bool NextClockNews(TClockNews& news) noexcept = 0;
    // Whether what comes into the tap port can be the clock port's own ticks
    // come back: the two are connected, or a port that feeds the tap port
    // belongs to a client (not a device) that the clock port feeds.
    virtual bool ClockLoops() const = 0;

    // The server's sample rate (0 while closed).
    virtual double SampleRate() const noexcept = 0;
    // Which server answers, as its users know it ("JACK 1.9.21", "PipeWire
    // 0.3.65"); empty while closed.
    virtual std::string ServerName() const = 0;
};

// Why nothing opened where no server runs, as the user knows the servers.
inline constexpr const char* kNoJackServer = "no JACK or PipeWire server";

// The server's name from the version text of the libjack that reached it:
// PipeWire's says "... (using PipeWire 0.3.65)", JACK's is its version alone.
std::string JackServerName(const std::string& versionText);

// The module's one entry point, by this name.
inline constexpr const char* kJackClientEntry = "pulsino_jack_client_new";
using TJackClientEntry = IJackClient* (*)(const TBeatGrid* grid);

// Loads the JACK module (once per process; it stays loaded) and makes a
// client that follows `grid`. On failure answers null and sets `why`, a text
// for the user.
std::unique_ptr<IJackClient> LoadJackClient(const TBeatGrid& grid, std::string& why);

} // namespace pulsino
