#pragma once
// The JACK client that carries MIDI taps in, MIDI clock out and the click, as
// the JACK module makes it (JackClient.h says what the window asks of it): a
// thin adapter between libjack and the plain rules beside it (TMidiTapParser,
// TMidiClockRenderer, TClickRenderer, TOnsetDetector). It opens a client
// named "pulsino" on a running server (it never starts one) with the MIDI
// ports "tap_in" and "clock_out" and the audio ports "click_out" and
// "listen_in".
//
// Threads: everything here is called from one thread (the window's), except
// the process callback, which JACK runs on its real-time thread: it reads the
// beat grid and the switches lock-free, writes clock ticks at their own frames
// and hands taps over through a lock-free ring, without allocating or locking.
// Whatever the window's thread has to look at (a tap, the server's end, ports
// or connections that changed) also bumps an eventfd (WakeFd), so that thread
// sleeps until something happens instead of polling.
//
// Clocks: each cycle notes the moment the server began it on the monotonic
// clock, the clock of the beat grid (taken back from now by the frames JACK
// says have passed since the cycle began, so that it is the same whatever
// runs before us in the graph), and a TCycleClock learns from those moments
// where the frames lie in time, so that neither the jitter of a single cycle
// nor JACK's own filtered time stamps (on another clock, and a second or more
// off after a stall) reach a tap or a tick.
//
// The clock is a count (TMidiClockRenderer): when the grid changes (a new
// tempo or phase) its ticks bend onto the new grid within a few beats, and
// between changes they are exactly periodic in the sound card's frames. When
// the server stalled and its frames fell behind the time, the ticks glide
// back onto the grid's beat within a few beats. A beat tapped by a MIDI note
// is placed on that note's own frame (TapTimed), exactly, whatever the
// cycles did meanwhile.
//
// The attacks in the sound on "listen_in" are found in the callback itself
// (TOnsetDetector, which neither allocates nor locks) and go to the window's
// thread through the taps' ring, each at the frame its sound began, timed as
// a MIDI note at that frame would be.
//
// The click is placed the same way, by the click port's playback latency on
// top, but counted in the samples the port actually played (JACK's frame
// count may step when the buffer size changes): from beat to beat the clicks
// lie exactly a beat's samples apart, whatever size each cycle has, also
// through the device's restart for a new size. Only a stall that leaves the
// samples far behind the time places them anew, from the next beat
// (TClickResync).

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
#include "ClickResync.h"
#include "CycleClock.h"
#include "FrameTapClock.h"
#include "JackClient.h"
#include "MidiClockFollower.h"
#include "SeqLocked.h"
#include "MidiTapParser.h"
#include "MidiTransport.h"
#include "OnsetDetector.h"

namespace pulsino {

// The JACK module's client (see JackClient.h for what each call does).
class TJackMidi final : public IJackClient {
public:

    explicit TJackMidi(const TBeatGrid& grid);
    ~TJackMidi() override;
    TJackMidi(const TJackMidi&) = delete;
    TJackMidi& operator=(const TJackMidi&) = delete;

    std::string Open() override;
    void Close() override;
    bool IsOpen() const noexcept override { return FClient != nullptr; }
    bool ServerGone() const noexcept override { return FServerGone.load(std::memory_order_acquire); }

    bool TakePortsChanged() noexcept override { return FPortsChanged.exchange(false); }
    bool TakeConnectionsChanged() noexcept override { return FConnectionsChanged.exchange(false); }

    int WakeFd() const noexcept override { return FWake; }
    void DrainWake() noexcept override;

    void Enable(TMidiFunction function, bool on) noexcept override;
    bool Enabled(TMidiFunction function) const noexcept override;

    bool EnableClick(bool on) override;
    bool ClickEnabled() const noexcept override { return FClickOn.load(std::memory_order_relaxed); }
    std::string ClickPortName() const override;
    void TuneClick(int loudness, int64_t offsetNanos) noexcept override;
    uint64_t Cycles() const noexcept override { return FCycles.load(std::memory_order_relaxed); }
    uint64_t ClickCount() const noexcept override { return FClickCount.load(std::memory_order_relaxed); }

    std::string ClientName() const override;
    std::string PortName(TMidiFunction function) const override;
    std::vector<std::string> PeerPorts(TMidiFunction function) const override;
    bool PortExists(const std::string& peer) const override;
    bool Connect(TMidiFunction function, const std::string& peer) override;
    bool Disconnect(TMidiFunction function, const std::string& peer) override;
    bool Connected(TMidiFunction function, const std::string& peer) const override;
    std::vector<std::string> Connections(TMidiFunction function) const override;
    void DisconnectAll(TMidiFunction function) override;

    void SelectTaps(const TTapRule& rule) noexcept override
    {
        FTapRule.store(rule.Bits(), std::memory_order_relaxed);
    }
    void SetListenSensitivity(int dbfs) noexcept override;
    void SelectStartMessage(const TTapMessage& message) noexcept override
    {
        FStartRule.store(TTapRule{message, false}.Bits(), std::memory_order_relaxed);
    }
    void RequestTransport(bool run, int64_t nanos) noexcept override { FTransport.Write(run, nanos); }
    void SetClockOffset(int64_t nanos) noexcept override { FClockOffset.store(nanos, std::memory_order_relaxed); }
    void SendSongPosition(bool send) noexcept override { FSongPosition.store(send, std::memory_order_relaxed); }
    bool NextTap(TMidiTap& tap) noexcept override;
    void TapTimed(int64_t frame, int64_t nanos) noexcept override;
    void FollowClock(bool on) noexcept override { FFollowClock.store(on, std::memory_order_release); }
    bool NextClockNews(TClockNews& news) noexcept override;
    bool ClockLoops() const override;

    double SampleRate() const noexcept override { return FSampleRate; }
    std::string ServerName() const override;

private:
    static int ProcessCallback(jack_nframes_t frames, void* self) noexcept;
    static void ShutdownCallback(jack_status_t code, const char* reason, void* self) noexcept;
    static void PortCallback(jack_port_id_t port, int registered, void* self) noexcept;
    static void ConnectCallback(jack_port_id_t a, jack_port_id_t b, int connected, void* self) noexcept;
    void Wake() noexcept;
    int Process(jack_nframes_t frames) noexcept;
    // The taps (while `tapsOn`) and the learned start/stop message in the
    // tap port's events.
    void ReadTaps(jack_nframes_t frames, int64_t first, bool tapsOn) noexcept;
    void WriteClock(jack_nframes_t frames, int64_t first) noexcept;
    // The attacks in the listening port's sound, as taps.
    void ReadSound(jack_nframes_t frames, int64_t first) noexcept;
    bool Queue(const TMidiTap& tap) noexcept; // false: the ring is full
    // Hands the incoming clock's news over; true when any went.
    bool QueueClockNews() noexcept;
    void TakeTransportRequest(bool switchedOn) noexcept;
    void WriteClick(jack_nframes_t frames, int64_t first) noexcept;
    jack_port_t* Port(TMidiFunction function) const noexcept;
    std::atomic<bool>& Switch(TMidiFunction function) noexcept;
    // Whether the function's port takes what other clients send.
    static bool Incoming(TMidiFunction function) noexcept;

    const TBeatGrid& FGrid;
    jack_client_t* FClient = nullptr;
    jack_port_t* FTapPort = nullptr;
    jack_port_t* FClockPort = nullptr;
    jack_port_t* FClickPort = nullptr;
    jack_port_t* FListenPort = nullptr;
    jack_ringbuffer_t* FTaps = nullptr;
    jack_ringbuffer_t* FClockNews = nullptr;
    double FSampleRate = 0;
    std::atomic<bool> FTapOn{false};
    std::atomic<bool> FClockOn{false};
    std::atomic<bool> FClickOn{false};
    std::atomic<bool> FListenOn{false};
    std::atomic<int> FListenSensitivity{TOnsetDetector::kDefaultSensitivity};
    std::atomic<uint64_t> FCycles{0};
    std::atomic<uint64_t> FClickCount{0};
    std::atomic<bool> FServerGone{false};
    std::atomic<bool> FPortsChanged{false};
    std::atomic<bool> FConnectionsChanged{false};
    int FWake = -1;
    std::atomic<uint32_t> FTapRule{TTapRule{}.Bits()};
    std::atomic<uint32_t> FStartRule{TTapRule{}.Bits()};
    std::atomic<int64_t> FClockOffset{0};
    std::atomic<bool> FSongPosition{true};
    std::atomic<bool> FFollowClock{true};
    TSeqLocked<bool, int64_t> FTransport; // run, from when
    // The last tap's frame and time, written by the window's thread under a
    // sequence count (odd while written) and read by the callback.
    TSeqLocked<int64_t, int64_t> FTapTimed; // frame, nanos

    // Owned by the process callback.
    TMidiTapParser FParser;
    TMidiTapParser FStartParser;
    TMidiTransport FTransportState;
    TFrameTap FStartMessage; // the last start/stop message's frame and moment
    uint64_t FTransportSeen = 0;
    TChordFilter FChords{0};
    TMidiClockFollower FClock;
    TMidiClockIn FClockIn;
    bool FClockInWasOn = false;
    bool FClockWasOn = false;
    bool FFrameKnown = false;
    jack_nframes_t FLastFrame = 0;
    int64_t FFrame = 0; // the cycle's first frame, counted on past JACK's 32-bit wrap
    std::array<uint32_t, TMidiClockFollower::kMaxTicks> FTickOffsets{};
    bool FDownbeats[TMidiClockFollower::kMaxTicks] = {};
    std::optional<TClickRenderer> FClick; // made at Open, for the server's rate
    TCycleClock FClickCycles;  // the click port's own samples against the time
    int64_t FClickFrame = 0;   // samples the click port played since the client opened
    TFrameClock FClickClock;
    TClickResync FClickResync; // when the clicks are placed anew
    bool FClickWasOn = false;
    std::optional<TOnsetDetector> FOnsets; // made at Open, for the server's rate
    int FClickLoudness = TClickRenderer::kDefaultLoudness;
    int64_t FClickOffsetNanos = 0;
};

} // namespace pulsino
