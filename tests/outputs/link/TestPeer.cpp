/*
 * Wraps an Ableton Link instance as a second peer for tests. A check during static initialization
 * ends the process unless loopback is the only interface up. Readers work on a captured copy of
 * the session state, and setters change such a copy and commit it. The tempo callback logs what it
 * hears into a mutex-guarded list, which HeardAt() searches and Forget() empties from the test's
 * side.
 */
#include "TestPeer.h"

#include <ableton/Link.hpp>

#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "BeatGrid.h"

namespace pulsino::test {

namespace {

constexpr double kQuantum = 4;

int64_t Nanos(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Link multicasts to every interface that is up. A binary with a peer of its
// own runs only where loopback is the only one (a network namespace that
// in_netns.sh made), so that its sessions never reach a real network: started
// by hand outside one, it refuses before any test runs.
const bool kOnlyLoopback = [] {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::perror("getifaddrs");
        // _Exit ends the process without running static destructors, as other statics may not be
        // built yet.
        std::_Exit(1);
    }
    const char* other = nullptr;
    for (const ifaddrs* entry = list; entry && !other; entry = entry->ifa_next)
        if ((entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK))
            other = entry->ifa_name;
    if (other) {
        std::fprintf(stderr,
                     "This test turns Link on and runs only where loopback is the only network interface, "
                     "but %s is up. Run it through tests/outputs/link/in_netns.sh (ctest does).\n",
                     other);
        std::_Exit(1);
    }
    // `other` points into this list, so it can be freed only after the message is out.
    freeifaddrs(list);
    return true;
}();

} // namespace

struct TTestPeer::TState {
    explicit TState(double bpm) : Link(bpm), Born(SteadyNanos()) {}
    ableton::Link Link;
    int64_t Born;
    mutable std::mutex Lock;
    std::vector<std::pair<double, int64_t>> Heard; // tempo, when
};

TTestPeer::TTestPeer(double bpm) : FState(std::make_unique<TState>(bpm))
{
    TState* state = FState.get();
    // Set before Link is enabled, so that no tempo from the network goes unheard.
    FState->Link.setTempoCallback([state](double tempo) {
        // Timed before taking the lock, so that waiting for a reader doesn't make the tempo look
        // later.
        const int64_t now = SteadyNanos();
        const std::lock_guard lock(state->Lock);
        state->Heard.emplace_back(tempo, now);
    });
    FState->Link.enableStartStopSync(true);
    FState->Link.enable(true);
}

// Heard and Lock are declared after Link and so die before it: the callback that uses them is
// replaced first.
TTestPeer::~TTestPeer() { FState->Link.setTempoCallback([](double) {}); }

double TTestPeer::Tempo() const { return FState->Link.captureAppSessionState().tempo(); }

size_t TTestPeer::Peers() const { return FState->Link.numPeers(); }

void TTestPeer::SetTempo(double bpm)
{
    auto session = FState->Link.captureAppSessionState();
    session.setTempo(bpm, FState->Link.clock().micros());
    FState->Link.commitAppSessionState(session);
}

double TTestPeer::BeatAt(int64_t steadyNanos) const
{
    const int64_t before = SteadyNanos();
    const int64_t raw = Nanos(CLOCK_MONOTONIC_RAW);
    const int64_t after = SteadyNanos();
    // The raw clock was read about midway between the two steady reads. With before 1000, after
    // 1200 and raw 5000, a steadyNanos of 2100 gives 2100 - 1100 + 5000 = 6000.
    const int64_t rawAt = steadyNanos - (before + (after - before) / 2) + raw;
    return FState->Link.captureAppSessionState().beatAtTime(std::chrono::microseconds(rawAt / 1000), kQuantum);
}

void TTestPeer::SetPlaying(bool playing)
{
    auto session = FState->Link.captureAppSessionState();
    // A beat ahead at least, so that every peer hears of it in time.
    const double beat = session.beatAtTime(FState->Link.clock().micros(), kQuantum);
    // Beat 5.2 gives bar 8, but 7.5 gives 12, as 8 is under a beat away.
    const double bar = std::ceil((beat + 1) / kQuantum) * kQuantum;
    session.setIsPlaying(playing, session.timeAtBeat(bar, kQuantum));
    FState->Link.commitAppSessionState(session);
}

bool TTestPeer::Playing() const { return FState->Link.captureAppSessionState().isPlaying(); }

double TTestPeer::PlayingBeat() const
{
    const auto session = FState->Link.captureAppSessionState();
    return session.beatAtTime(session.timeForIsPlaying(), kQuantum);
}

int64_t TTestPeer::HeardAt(double bpm) const
{
    const std::lock_guard lock(FState->Lock);
    // Entries lie in order of arrival, so the first match is the earliest.
    for (const auto& [tempo, when] : FState->Heard)
        if (std::abs(tempo - bpm) < 1e-3)
            return when;
    return 0;
}

void TTestPeer::Forget()
{
    const std::lock_guard lock(FState->Lock);
    FState->Heard.clear();
}

} // namespace pulsino::test

namespace pulsino::test {

void TTestPeer::Age() const
{
    // Called 250 ms after construction, this sleeps 350 ms; past 600 ms the duration is negative
    // and it returns at once.
    std::this_thread::sleep_for(std::chrono::nanoseconds(FState->Born + 600'000'000 - SteadyNanos()));
}

} // namespace pulsino::test
