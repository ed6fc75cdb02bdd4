#pragma once
// A Link session as the window sees it: joining and leaving, the number of
// peers, the session's tempo and beat, and committing a tempo. Plain C++ with
// no trace of Link itself, so that the window and its tests can use a fake;
// the one implementation over Ableton Link lives in LinkSession.cpp.
//
// Times are on the monotonic clock (SteadyNanos, BeatGrid.h), whatever clock
// Link keeps its own host times on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pulsino {

// Tempos a Link session can hold.
inline constexpr double kMinLinkBpm = 20;
inline constexpr double kMaxLinkBpm = 999;

// The session's tempo and the monotonic time of one of its beats (the latest
// at or before the moment it was read), numbered from a bar's first beat.
struct TLinkBeat {
    double Bpm = 0;
    int64_t BeatNanos = 0;
    int64_t Beat = 0;
};

// The session's play state and the monotonic time it holds from.
struct TLinkPlay {
    bool Playing = false;
    int64_t AtNanos = 0;
};

class TLinkSession {
public:
    // Run on Link's own thread, never on the window's: hand the work on.
    using TPeersHandler = std::function<void(size_t peers)>;
    using TTempoHandler = std::function<void(double bpm)>;
    using TPlayHandler = std::function<void(bool playing)>;

    virtual ~TLinkSession() = default;

    // Joins (true) or leaves (false) the session on the network. Returns at
    // once: peers are found later, and the peers handler tells of them.
    virtual void Enable(bool enabled) = 0;
    // The monotonic time from which joining is safe. Before it a newcomer may
    // impose its own tempo on a running session instead of taking the
    // session's (a race in Link 3.0: a session made, left or given a tempo
    // less than half a second before joining).
    virtual int64_t JoinableAt() const = 0;
    virtual bool Enabled() const = 0;
    // Other peers in the session (this one not counted).
    virtual size_t Peers() const = 0;
    // The session's tempo and a beat of it, as of now.
    virtual TLinkBeat Beat() const = 0;
    // Sets the session's tempo to `bpm` from the moment `atNanos` on, for every
    // peer. Alone in a session, that moment also becomes a beat, `beatInBar`
    // beats after a bar's first (0: the bar's first), so that the session's
    // bars are the taps'. With `lead` (a clock from outside leads, Follow
    // MIDI Clock) that holds with peers too: the session's phase moves onto
    // the clock's. Not joined, it only sets what this one brings to a
    // session of its own.
    virtual void CommitTempo(double bpm, int64_t atNanos, int beatInBar, bool lead) = 0;
    // Beats per bar: the quantum the session's phase is aligned to (default 4).
    virtual void SetQuantum(int beats) = 0;
    // Starts or stops every peer that syncs start and stop, at the session's
    // first bar from `fromNanos` (a little later, for the peers to hear of it
    // in time); answers that moment.
    virtual int64_t CommitPlaying(bool playing, int64_t fromNanos) = 0;
    virtual TLinkPlay Playing() const = 0;
    // Who hears of changes of the peer count, of the tempo and of the play
    // state (made by any peer, this one included). Setting them again, or to
    // empty functions, waits for a handler that runs at that moment to end;
    // none runs afterwards.
    virtual void SetHandlers(TPeersHandler peers, TTempoHandler tempo, TPlayHandler play) = 0;
};

// A session over Ableton Link with `bpm` as the tempo it brings to a session
// of its own; not yet joined. Link lives in a module of its own
// (pulsino-link.so, loaded at the first call), so that a start with Link off
// runs none of it. Throws Exception with a text for the user when the module
// cannot be loaded or the session not made.
std::unique_ptr<TLinkSession> MakeLinkSession(double bpm);

// The module's one entry point, by this name.
inline constexpr const char* kLinkSessionEntry = "pulsino_link_session_new";
using TLinkSessionEntry = TLinkSession* (*)(double bpm);

} // namespace pulsino
