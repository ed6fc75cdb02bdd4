#include "JackMidi.h"

#include <jack/midiport.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace pulsino {

namespace {

// Taps waiting for the window's thread; far more than any hand or foot makes
// between two of its looks.
constexpr size_t kTapRingBytes = 256 * sizeof(TMidiTap);
// The incoming clock's news: a beat or a transport message now and then.
constexpr size_t kClockRingBytes = 256 * sizeof(TClockNews);

// libjack prints its failures (no server, for one) on the standard error; the
// window tells the user itself.
void Quiet(const char*) {}

} // namespace

TJackMidi::TJackMidi(const TBeatGrid& grid) : FGrid(grid), FWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TJackMidi::~TJackMidi()
{
    Close();
    if (FWake >= 0)
        ::close(FWake);
}

void TJackMidi::Wake() noexcept
{
    // write() of an eventfd neither locks nor allocates: fine on JACK's
    // real-time thread. A full counter (never in practice) is readable anyway.
    if (FWake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    }
}

void TJackMidi::DrainWake() noexcept
{
    if (FWake >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(FWake, &count, sizeof count);
    }
}

std::string TJackMidi::Open()
{
    if (FClient)
        return {};
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    FClient = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!FClient)
        return (status & JackServerFailed) ? kNoJackServer : "JACK refused the client";
    FServerGone.store(false);
    FSampleRate = jack_get_sample_rate(FClient);
    FTapPort = jack_port_register(FClient, kTapPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    FClockPort = jack_port_register(FClient, kClockPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    FClickPort = jack_port_register(FClient, kClickPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    FListenPort = jack_port_register(FClient, kListenPort, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    FTaps = jack_ringbuffer_create(kTapRingBytes);
    FClockNews = jack_ringbuffer_create(kClockRingBytes);
    if (!FTapPort || !FClockPort || !FClickPort || !FListenPort || !FTaps || !FClockNews) {
        Close();
        return "JACK refused the ports";
    }
    FClick.emplace(FSampleRate);
    FClick->SetLoudness(FClickLoudness);
    FClick->SetOffset(FClickOffsetNanos);
    FClickCycles = TCycleClock(FSampleRate);
    FClickFrame = 0;
    FClickClock = TFrameClock{FSampleRate, 0, 0};
    FClickResync = TClickResync(FSampleRate);
    FClickWasOn = false;
    FOnsets.emplace(FSampleRate);
    FOnsets->SetSensitivity(FListenSensitivity.load());
    FCycles.store(0);
    FParser.Reset();
    FStartParser.Reset();
    FTransportState = TMidiTransport();
    FTransportSeen = 0;
    FStartMessage = {};
    FChords = TChordFilter(FSampleRate);
    FClock = TMidiClockFollower(FSampleRate);
    FClockWasOn = false;
    FClockIn = TMidiClockIn(FSampleRate);
    FClockInWasOn = false;
    FFrameKnown = false;
    FTapTimed.Forget(); // frames of an earlier server's count mean nothing now
    jack_set_process_callback(FClient, &TJackMidi::ProcessCallback, this);
    jack_on_info_shutdown(FClient, &TJackMidi::ShutdownCallback, this);
    jack_set_port_registration_callback(FClient, &TJackMidi::PortCallback, this);
    jack_set_port_connect_callback(FClient, &TJackMidi::ConnectCallback, this);
    if (jack_activate(FClient) != 0) {
        Close();
        return "JACK did not start the client";
    }
    return {};
}

std::string TJackMidi::ServerName() const
{
    if (!FClient)
        return {};
    const char* version = jack_get_version_string();
    return JackServerName(version != nullptr ? version : "");
}

void TJackMidi::Close()
{
    if (!FClient)
        return;
    if (!ServerGone())
        jack_deactivate(FClient);
    jack_client_close(FClient); // also after the server's end: it frees our side
    FClient = nullptr;
    FTapPort = nullptr;
    FClockPort = nullptr;
    FClickPort = nullptr;
    FListenPort = nullptr;
    if (FTaps) {
        jack_ringbuffer_free(FTaps);
        FTaps = nullptr;
    }
    if (FClockNews) {
        jack_ringbuffer_free(FClockNews);
        FClockNews = nullptr;
    }
    FTapOn.store(false);
    FClockOn.store(false);
    FClickOn.store(false);
    FListenOn.store(false);
    FSampleRate = 0;
}

bool TJackMidi::EnableClick(bool on)
{
    if (!FClient || ServerGone())
        return false;
    FClickOn.store(on, std::memory_order_release);
    if (!on) {
        jack_port_disconnect(FClient, FClickPort);
        return false;
    }
    // What the system plays: its physical outputs, seen from JACK as inputs.
    if (const char** playback = jack_get_ports(FClient, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput)) {
        for (const char** p = playback; *p; ++p)
            jack_connect(FClient, jack_port_name(FClickPort), *p);
        jack_free(playback);
    }
    return true;
}

void TJackMidi::TuneClick(int loudness, int64_t offsetNanos) noexcept
{
    FClickLoudness = loudness;
    FClickOffsetNanos = offsetNanos;
    if (FClick) { // its settings are atomics: the callback may be rendering
        FClick->SetLoudness(loudness);
        FClick->SetOffset(offsetNanos);
    }
}

std::string TJackMidi::ClickPortName() const { return FClickPort ? jack_port_name(FClickPort) : std::string(); }

void TJackMidi::SetListenSensitivity(int dbfs) noexcept
{
    FListenSensitivity.store(dbfs);
    if (FOnsets) // an atomic of its own: the callback may be listening
        FOnsets->SetSensitivity(dbfs);
}

std::atomic<bool>& TJackMidi::Switch(TMidiFunction function) noexcept
{
    switch (function) {
    case TMidiFunction::mfTapIn:
        return FTapOn;
    case TMidiFunction::mfClockOut:
        return FClockOn;
    case TMidiFunction::mfAudioTapIn:
        break;
    }
    return FListenOn;
}

void TJackMidi::Enable(TMidiFunction function, bool on) noexcept
{
    Switch(function).store(on, std::memory_order_release);
}

bool TJackMidi::Enabled(TMidiFunction function) const noexcept
{
    switch (function) {
    case TMidiFunction::mfTapIn:
        return FTapOn.load(std::memory_order_relaxed);
    case TMidiFunction::mfClockOut:
        return FClockOn.load(std::memory_order_relaxed);
    case TMidiFunction::mfAudioTapIn:
        break;
    }
    return FListenOn.load(std::memory_order_relaxed);
}

std::string TJackMidi::ClientName() const { return FClient ? jack_get_client_name(FClient) : std::string(); }

jack_port_t* TJackMidi::Port(TMidiFunction function) const noexcept
{
    switch (function) {
    case TMidiFunction::mfTapIn:
        return FTapPort;
    case TMidiFunction::mfClockOut:
        return FClockPort;
    case TMidiFunction::mfAudioTapIn:
        break;
    }
    return FListenPort;
}

bool TJackMidi::Incoming(TMidiFunction function) noexcept { return function != TMidiFunction::mfClockOut; }

std::string TJackMidi::PortName(TMidiFunction function) const
{
    jack_port_t* port = Port(function);
    return port ? jack_port_name(port) : std::string();
}

std::vector<std::string> TJackMidi::PeerPorts(TMidiFunction function) const
{
    std::vector<std::string> names;
    if (!FClient || ServerGone())
        return names;
    // A tap comes from another client's output; the clock goes to an input.
    const unsigned long flags = Incoming(function) ? JackPortIsOutput : JackPortIsInput;
    const char* type = function == TMidiFunction::mfAudioTapIn ? JACK_DEFAULT_AUDIO_TYPE : JACK_DEFAULT_MIDI_TYPE;
    const char** ports = jack_get_ports(FClient, nullptr, type, flags);
    if (!ports)
        return names;
    for (const char** p = ports; *p; ++p) {
        jack_port_t* port = jack_port_by_name(FClient, *p);
        if (port && !jack_port_is_mine(FClient, port))
            names.emplace_back(*p);
    }
    jack_free(ports);
    return names;
}

bool TJackMidi::PortExists(const std::string& peer) const
{
    return FClient && !ServerGone() && jack_port_by_name(FClient, peer.c_str()) != nullptr;
}

bool TJackMidi::Connect(TMidiFunction function, const std::string& peer)
{
    if (!FClient || ServerGone())
        return false;
    const std::string ours = PortName(function);
    const int result = Incoming(function) ? jack_connect(FClient, peer.c_str(), ours.c_str())
                                          : jack_connect(FClient, ours.c_str(), peer.c_str());
    return result == 0 || result == EEXIST;
}

bool TJackMidi::Disconnect(TMidiFunction function, const std::string& peer)
{
    if (!FClient || ServerGone())
        return false;
    const std::string ours = PortName(function);
    return (Incoming(function) ? jack_disconnect(FClient, peer.c_str(), ours.c_str())
                               : jack_disconnect(FClient, ours.c_str(), peer.c_str())) == 0;
}

bool TJackMidi::Connected(TMidiFunction function, const std::string& peer) const
{
    jack_port_t* port = Port(function);
    return port && !ServerGone() && jack_port_connected_to(port, peer.c_str());
}

void TJackMidi::DisconnectAll(TMidiFunction function)
{
    if (jack_port_t* port = Port(function); port && !ServerGone())
        jack_port_disconnect(FClient, port);
}

std::vector<std::string> TJackMidi::Connections(TMidiFunction function) const
{
    std::vector<std::string> names;
    jack_port_t* port = Port(function);
    if (!port || ServerGone())
        return names;
    if (const char** peers = jack_port_get_all_connections(FClient, port)) {
        for (const char** p = peers; *p; ++p)
            names.emplace_back(*p);
        jack_free(peers);
    }
    return names;
}

bool TJackMidi::NextTap(TMidiTap& tap) noexcept
{
    if (!FTaps || jack_ringbuffer_read_space(FTaps) < sizeof tap)
        return false;
    jack_ringbuffer_read(FTaps, reinterpret_cast<char*>(&tap), sizeof tap);
    return true;
}

bool TJackMidi::NextClockNews(TClockNews& news) noexcept
{
    if (!FClockNews || jack_ringbuffer_read_space(FClockNews) < sizeof news)
        return false;
    jack_ringbuffer_read(FClockNews, reinterpret_cast<char*>(&news), sizeof news);
    return true;
}

namespace {

// The client part of a port's full name ("a2j:Midi Through [14] (capture)" -> "a2j").
std::string ClientOf(jack_port_t* port)
{
    const std::string full = jack_port_name(port);
    const std::string brief = jack_port_short_name(port);
    return full.size() > brief.size() ? full.substr(0, full.size() - brief.size() - 1) : full;
}

} // namespace

bool TJackMidi::ClockLoops() const
{
    if (!FClient || ServerGone())
        return false;
    if (jack_port_connected_to(FTapPort, jack_port_name(FClockPort)))
        return true;
    // The clients the clock goes to; a device's ports (physical) are left
    // out: a drum machine on the same MIDI interface is no loop.
    std::vector<std::string> fed;
    const auto eachPeer = [this](jack_port_t* ours, auto&& take) {
        if (const char** peers = jack_port_get_all_connections(FClient, ours)) {
            for (const char** p = peers; *p; ++p) {
                jack_port_t* peer = jack_port_by_name(FClient, *p);
                if (peer && !(jack_port_flags(peer) & JackPortIsPhysical))
                    take(ClientOf(peer));
            }
            jack_free(peers);
        }
    };
    eachPeer(FClockPort, [&](const std::string& client) { fed.push_back(client); });
    bool loops = false;
    eachPeer(FTapPort, [&](const std::string& client) {
        loops = loops || std::find(fed.begin(), fed.end(), client) != fed.end();
    });
    return loops;
}

void TJackMidi::TapTimed(int64_t frame, int64_t nanos) noexcept
{
    FTapTimed.Write(frame, nanos);
}

int TJackMidi::ProcessCallback(jack_nframes_t frames, void* self) noexcept
{
    return static_cast<TJackMidi*>(self)->Process(frames);
}

void TJackMidi::ShutdownCallback(jack_status_t, const char*, void* self) noexcept
{
    auto* client = static_cast<TJackMidi*>(self);
    client->FServerGone.store(true, std::memory_order_release);
    client->Wake();
}

void TJackMidi::PortCallback(jack_port_id_t, int, void* self) noexcept
{
    auto* client = static_cast<TJackMidi*>(self);
    client->FPortsChanged.store(true);
    client->Wake();
}

void TJackMidi::ConnectCallback(jack_port_id_t a, jack_port_id_t b, int, void* self) noexcept
{
    // JACK tells of every connection in the graph; only one of ours matters.
    // This runs on JACK's notification thread, not the real-time one.
    auto* client = static_cast<TJackMidi*>(self);
    const auto mine = [client](jack_port_id_t id) {
        jack_port_t* port = jack_port_by_id(client->FClient, id);
        return port && jack_port_is_mine(client->FClient, port);
    };
    if (!mine(a) && !mine(b))
        return;
    client->FConnectionsChanged.store(true);
    client->Wake();
}

int TJackMidi::Process(jack_nframes_t frames) noexcept
{
    // The moment this cycle began by the server's account, taken back from
    // now by the frames the server says have passed since: our own wake-up
    // comes later by whatever the clients before us in the graph took.
    const int64_t now = SteadyNanos();
    const jack_nframes_t since = jack_frames_since_cycle_start(FClient);
    const int64_t began = now - std::llround(static_cast<double>(since) * 1e9 / FSampleRate);
    const jack_nframes_t cycleFrame = jack_last_frame_time(FClient);
    // JACK's frame counter wraps at 2^32 (a day at 48 kHz); ours runs on. After
    // a late cycle JACK may set its count back a little: a step is signed.
    FFrame = FFrameKnown ? FFrame + static_cast<int32_t>(cycleFrame - FLastFrame) : cycleFrame;
    FLastFrame = cycleFrame;
    FFrameKnown = true;
    FClock.Cycle(FFrame, began);

    // A learned start/stop message is read whenever the client is open.
    const bool tapsOn = FTapOn.load(std::memory_order_acquire);
    const bool clockIn = tapsOn && FFollowClock.load(std::memory_order_acquire);
    if (clockIn != FClockInWasOn) {
        FClockIn = TMidiClockIn(FSampleRate); // a clock followed again starts afresh
        FClockInWasOn = clockIn;
    }
    if (tapsOn || TTapRule::FromBits(FStartRule.load(std::memory_order_relaxed)).Message.Kind !=
                      TTapMessage::TKind::tkAny)
        ReadTaps(frames, FFrame, tapsOn);
    if (clockIn) {
        FClockIn.Idle(FFrame + frames);
        if (QueueClockNews())
            Wake();
    }
    WriteClock(frames, FFrame);
    if (FListenOn.load(std::memory_order_acquire))
        ReadSound(frames, FFrame);
    FClickCycles.Cycle(FClickFrame, began);
    WriteClick(frames, FClickFrame);
    FClickFrame += frames;
    FCycles.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void TJackMidi::WriteClick(jack_nframes_t frames, int64_t first) noexcept
{
    auto* out = static_cast<float*>(jack_port_get_buffer(FClickPort, frames));
    const bool on = FClickOn.load(std::memory_order_acquire);
    const bool switchedOn = on && !FClickWasOn;
    FClickWasOn = on;
    if (!on) {
        std::fill(out, out + frames, 0.0F);
        return;
    }
    // Frame 0's moment as heard: the samples' mapping to the time plus the
    // time from the port to the speaker.
    jack_latency_range_t latency{};
    jack_port_get_latency_range(FClickPort, JackPlaybackLatency, &latency);
    FClickClock.Frame0Nanos = FClickCycles.NanosAt(first) -
                              std::llround(static_cast<double>(first) * 1e9 / FSampleRate) +
                              std::llround(static_cast<double>(latency.max) * 1e9 / FSampleRate);
    if (FClickResync.Cycle(first, frames, FClickClock.Frame0Nanos, switchedOn))
        ++FClickClock.Epoch;
    FClick->Render(out, 1, first, frames, FGrid.Read(), FClickClock);
    FClickCount.store(FClick->Clicks(), std::memory_order_relaxed);
}

void TJackMidi::ReadTaps(jack_nframes_t frames, int64_t first, bool tapsOn) noexcept
{
    void* buffer = jack_port_get_buffer(FTapPort, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    FParser.Select(TTapRule::FromBits(FTapRule.load(std::memory_order_relaxed)));
    const TTapRule start = TTapRule::FromBits(FStartRule.load(std::memory_order_relaxed));
    const bool startKnown = start.Message.Kind != TTapMessage::TKind::tkAny;
    FStartParser.Select(start);
    bool queued = false;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        TMidiTap tap;
        tap.Frame = first + event.time;
        tap.Nanos = FClock.Clock().NanosAt(tap.Frame);
        if (FClockInWasOn)
            FClockIn.Feed(event.buffer, event.size, tap.Frame);
        const bool starts = startKnown && FStartParser.Feed(event.buffer, event.size);
        const bool taps = FParser.Feed(event.buffer, event.size);
        if (starts) {
            tap.Message = start.Message;
            tap.StartStop = true;
            FStartMessage = {tap.Frame, tap.Nanos};
            queued = Queue(tap) || queued;
        } else if (tapsOn && taps && (!startKnown || FParser.LastTap() != start.Message) &&
                   FChords.Accept(tap.Frame)) {
            tap.Message = FParser.LastTap();
            queued = Queue(tap) || queued;
        }
    }
    if (queued)
        Wake();
}

bool TJackMidi::QueueClockNews() noexcept
{
    bool any = false;
    TClockNews news;
    while (FClockIn.Next(news.Event)) {
        // The frame is fractional (a fitted beat): its moment to the nanosecond.
        const double whole = std::floor(news.Event.Frame);
        news.Nanos = FClock.Clock().NanosAt(static_cast<int64_t>(whole)) +
                     std::llround((news.Event.Frame - whole) * 1e9 / FSampleRate);
        if (jack_ringbuffer_write_space(FClockNews) < sizeof news)
            continue; // never in practice: the window's thread takes them at once
        jack_ringbuffer_write(FClockNews, reinterpret_cast<const char*>(&news), sizeof news);
        any = true;
    }
    return any;
}

void TJackMidi::ReadSound(jack_nframes_t frames, int64_t first) noexcept
{
    // A cycle or more not listened to (off meanwhile, or frames the server
    // skipped) makes the detector start afresh: it sees the jump in `first`.
    const auto* sound = static_cast<const float*>(jack_port_get_buffer(FListenPort, frames));
    std::array<int64_t, 8> onsets{};
    const size_t count = FOnsets->Process(sound, frames, first, onsets.data(), onsets.size());
    bool queued = false;
    for (size_t i = 0; i < count; ++i) {
        TMidiTap tap;
        tap.Frame = onsets[i];
        tap.Nanos = FClock.Clock().NanosAt(tap.Frame);
        tap.FromSound = true;
        queued = Queue(tap) || queued;
    }
    if (queued)
        Wake();
}

bool TJackMidi::Queue(const TMidiTap& tap) noexcept
{
    if (jack_ringbuffer_write_space(FTaps) < sizeof tap)
        return false;
    jack_ringbuffer_write(FTaps, reinterpret_cast<const char*>(&tap), sizeof tap);
    return true;
}

void TJackMidi::TakeTransportRequest(bool switchedOn) noexcept
{
    bool run = false;
    int64_t nanos = 0;
    uint64_t writes = 0;
    if (!FTransport.TryRead(writes, run, nanos) || writes == 0)
        return; // none yet, or being written: the next cycle takes it
    if (switchedOn) {
        // A receiver may have missed all before: a run wanted starts afresh from now.
        FTransportState = TMidiTransport();
        if (run)
            FTransportState.Request(true, static_cast<double>(FFrame));
    } else if (writes != FTransportSeen) {
        FTransportState.Request(run, FClock.TransportFrame(nanos, &FStartMessage));
    }
    FTransportSeen = writes;
}

void TJackMidi::WriteClock(jack_nframes_t frames, int64_t first) noexcept
{
    void* buffer = jack_port_get_buffer(FClockPort, frames);
    jack_midi_clear_buffer(buffer); // an output's buffer holds last cycle's events until cleared
    const bool on = FClockOn.load(std::memory_order_acquire);
    const bool switchedOn = on && !FClockWasOn;
    FClockWasOn = on;
    if (!on)
        return;

    // The last MIDI tap's frame and time; a torn read (the window writing just
    // now) is tried once more, then the grid's time alone places the beat.
    TFrameTap tap;
    bool tapKnown = false;
    for (int attempt = 0; attempt < 2 && !tapKnown; ++attempt) {
        uint64_t writes = 0;
        if (FTapTimed.TryRead(writes, tap.Frame, tap.Nanos)) {
            tapKnown = writes != 0;
            break;
        }
    }
    FClock.Shift(FClockOffset.load(std::memory_order_relaxed));
    FClock.SetStarted(FTransportState.Started());
    const size_t ticks = FClock.Render(FGrid.Read(), tapKnown ? &tap : nullptr, switchedOn, first, frames,
                                       FTickOffsets.data(), FTickOffsets.size(), FDownbeats);
    TakeTransportRequest(switchedOn);
    for (size_t i = 0; i < ticks; ++i) {
        const uint32_t offset = FTickOffsets[i];
        switch (FTransportState.Tick(first + offset, FDownbeats[i])) {
        case TTransportMessage::tmStart:
            if (FSongPosition.load(std::memory_order_relaxed))
                jack_midi_event_write(buffer, offset, kSongPositionZero, sizeof kSongPositionZero);
            jack_midi_event_write(buffer, offset, &kStartByte, 1);
            break;
        case TTransportMessage::tmStop:
            jack_midi_event_write(buffer, offset, &kStopByte, 1);
            break;
        case TTransportMessage::tmNone:
            break;
        }
        jack_midi_event_write(buffer, offset, &kTimingClockByte, 1);
    }
}

} // namespace pulsino
