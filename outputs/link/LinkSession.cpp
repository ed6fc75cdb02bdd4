// The one source that includes Ableton Link (with asio, heavy to compile): the
// session of LinkSession.h over ableton::Link, built into the module
// pulsino-link.so that LinkLoader.cpp loads when Link is first turned on.

#include "LinkSession.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>
#include <type_traits>

#include "BeatGrid.h"
#include "HostClock.h"

namespace pulsino {

#if defined(LINK_PLATFORM_LINUX)
// HostClock.h converts from the clock that Link uses on Linux; a library that
// changed its clock would place every beat wrongly, so the build says so.
static_assert(std::is_same_v<ableton::link::platform::Clock, ableton::platforms::linux::ClockMonotonicRaw>,
              "Link's host clock is no longer CLOCK_MONOTONIC_RAW");
#endif

namespace {

// How long the session must stay unchanged before it joins (see JoinableAt).
// Half a second is Link's own margin between sessions. Measured with Link
// 3.0.6 against a session at another tempo: joining right after construction
// imposed the newcomer's tempo in 2 of 6 joins, right after a commit in 4 of 6,
// half a second later in none.
constexpr int64_t kQuietNanos = 600'000'000;
// A Start or Stop goes to the first bar at least this far ahead: the peers'
// outputs, and our own, render some way ahead of the moment they are heard.
constexpr int64_t kPlayLeadNanos = 50'000'000;

class TAbletonLinkSession final : public TLinkSession {
public:
    explicit TAbletonLinkSession(double bpm) : FLink(bpm), FChanged(SteadyNanos()) { FLink.enableStartStopSync(true); }

    ~TAbletonLinkSession() override
    {
        // Link's destructor leaves the session and joins its threads; its
        // handlers must not reach an owner that is going away meanwhile.
        SetHandlers({}, {}, {});
    }

    void Enable(bool enabled) override
    {
        if (!enabled && FLink.isEnabled())
            FChanged = SteadyNanos(); // it leaves with the session's last state
        FLink.enable(enabled);
    }

    int64_t JoinableAt() const override { return FChanged + kQuietNanos; }

    bool Enabled() const override { return FLink.isEnabled(); }

    size_t Peers() const override { return FLink.numPeers(); }

    TLinkBeat Beat() const override
    {
        const auto state = FLink.captureAppSessionState();
        const auto now = FLink.clock().micros();
        const double beat = std::floor(state.beatAtTime(now, FQuantum));
        return {state.tempo(), HostMicrosToSteady(state.timeAtBeat(beat, FQuantum).count()), std::llround(beat)};
    }

    void SetQuantum(int beats) override { FQuantum = beats; }

    int64_t CommitPlaying(bool playing, int64_t fromNanos) override
    {
        auto state = FLink.captureAppSessionState();
        const std::chrono::microseconds from(SteadyToHostMicros(fromNanos + kPlayLeadNanos));
        const double bar = std::ceil(state.beatAtTime(from, FQuantum) / FQuantum) * FQuantum;
        const auto at = state.timeAtBeat(bar, FQuantum);
        state.setIsPlaying(playing, at);
        FLink.commitAppSessionState(state);
        return HostMicrosToSteady(at.count());
    }

    TLinkPlay Playing() const override
    {
        const auto state = FLink.captureAppSessionState();
        return {state.isPlaying(), HostMicrosToSteady(state.timeForIsPlaying().count())};
    }

    void CommitTempo(double bpm, int64_t atNanos, int beatInBar, bool lead) override
    {
        auto state = FLink.captureAppSessionState();
        const std::chrono::microseconds at(SteadyToHostMicros(atNanos));
        state.setTempo(bpm, at);
        // Alone, the moment becomes the beat nearest it that has the tap's
        // place in the bar; with peers, Link keeps the session's phase and
        // this only renumbers our own beats. A clock that leads must move
        // the peers' phase too, or the session keeps a beat of its own beside
        // the clock's and each beat of the clock commits anew: Link's forced
        // mapping is its way of bridging an outside clock into a session.
        const auto quantum = static_cast<int64_t>(FQuantum);
        const auto nearest = std::llround(state.beatAtTime(at, FQuantum));
        int64_t move = BeatInBar(beatInBar - nearest, static_cast<int>(quantum));
        if (2 * move > quantum)
            move -= quantum;
        if (lead)
            state.forceBeatAtTime(static_cast<double>(nearest + move), at, FQuantum);
        else
            state.requestBeatAtTime(static_cast<double>(nearest + move), at, FQuantum);
        FLink.commitAppSessionState(state);
        if (!FLink.isEnabled())
            FChanged = SteadyNanos();
    }

    void SetHandlers(TPeersHandler peers, TTempoHandler tempo, TPlayHandler play) override
    {
        if (play)
            FLink.setStartStopCallback(std::move(play));
        else
            FLink.setStartStopCallback([](bool) {});
        // Link calls these under its own lock, which setting them takes too.
        if (peers)
            FLink.setNumPeersCallback(std::move(peers));
        else
            FLink.setNumPeersCallback([](size_t) {});
        if (tempo)
            FLink.setTempoCallback(std::move(tempo));
        else
            FLink.setTempoCallback([](double) {});
    }

private:
    ableton::Link FLink;
    int64_t FChanged; // when the state last changed while not joined (SteadyNanos)
    double FQuantum = 4; // beats per bar, the session's phase aligned to it
};

} // namespace

} // namespace pulsino

// The module's one entry point (kLinkSessionEntry).
extern "C" __attribute__((visibility("default"))) pulsino::TLinkSession* pulsino_link_session_new(double bpm)
{
    // No exception may cross into the program's side of the call.
    try {
        return new pulsino::TAbletonLinkSession(bpm);
    } catch (...) {
        return nullptr;
    }
}
