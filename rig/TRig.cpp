/*
 * Gathers taps, typed tempos and incoming clock beats into one beat grid and one running state,
 * and reports changes by signals. Tap, SetTempo and ClockBeat end alike: the tempo is offered to
 * FTempoCommit, and FGrid is published here only when no commit is set or it declines. FClockLeads
 * shuts out Tap and SetTempo while a clock leads. FRunning changes only in SetTransport, which
 * ToggleTransport reaches directly or leaves to the session. The setters store into FSync first,
 * then pass the value to the grid or output it concerns.
 */
#include "TRig.h"

#include <algorithm>
#include <cmath>

#include "TClickRig.h"
#ifdef PULSINO_HAVE_LINK
#include "TLinkRig.h"
#endif
#include "TMidiRig.h"

namespace pulsino {

TRig::TRig(QObject* parent)
    : QObject(parent), FMidi(std::make_unique<TMidiRig>(*this)), FClick(std::make_unique<TClickRig>(*this))
{
    // Both ends must exist by now: members are built in the order the header declares them, the
    // grid and settings before FMidi, and FMidi before FClick.
    connect(FMidi.get(), &TMidiRig::ClickStopped, FClick.get(), &TClickRig::OutputFailed);
#ifdef PULSINO_HAVE_LINK
    FLink = std::make_unique<TLinkRig>(*this);
#endif
}

TRig::~TRig()
{
#ifdef PULSINO_HAVE_LINK
    FLink.reset(); // leaves the session; its commits go with it
    FTempoCommit = {};
    FTransportCommit = {};
#endif
    FClick.reset(); // its audio thread reads the grid, its JACK port is the client's
    FMidi.reset();
}

void TRig::Restore(const TSyncSettings& sync)
{
    FSync = sync;
    FGrid.SetBar(FSync.Bar);
    // A tempo of 0 leaves the grid without one. Otherwise the present moment stands in as a beat,
    // published directly without asking a commit.
    if (FSync.Tempo > 0)
        FGrid.Publish(FSync.Tempo, SteadyNanos());
}

const TSyncSettings& TRig::ForSaving()
{
    // With no tempo on the grid, the one restored earlier stays in the settings.
    if (const TBeatGridState grid = FGrid.Read(); grid.HasTempo())
        FSync.Tempo = grid.Bpm;
    return FSync;
}

void TRig::SetBar(int beats)
{
    FSync.Bar = beats;
    FGrid.SetBar(beats);
}

void TRig::SetClickLevel(int percent)
{
    FSync.ClickLevel = percent;
    FClick->Tune();
}

void TRig::SetClockOffset(int ms)
{
    FSync.ClockOffset = std::clamp(ms, -kMaxOutputOffset, kMaxOutputOffset);
    // Without a client the value just stays in FSync. Milliseconds become nanoseconds: -20 goes
    // out as -20,000,000.
    if (IJackClient* jack = FMidi->Jack())
        jack->SetClockOffset(int64_t{FSync.ClockOffset} * 1'000'000);
}

void TRig::SetClickOffset(int ms)
{
    FSync.ClickOffset = std::clamp(ms, -kMaxOutputOffset, kMaxOutputOffset);
    FClick->Tune();
}

void TRig::SetSendSongPosition(bool send)
{
    FSync.SongPosition = send;
    if (IJackClient* jack = FMidi->Jack())
        jack->SendSongPosition(send);
}

bool TRig::Tap(int64_t nanos, bool fromSound)
{
    if (FClockLeads)
        return false; // the window's fields measure it; the outputs follow the clock
    // New runs take their beats' numbers from the count the outputs keep.
    const TBeatGridState running = FGrid.Read();
    if (!FTempo.Tap(nanos, running, FRunning, fromSound))
        return false;
    const double bpm = FTempo.Bpm();
    const int64_t beat = FTempo.BeatNanos();
    const int64_t barStart = FTempo.BarStart(running, FRunning);
    // The commit gets a place in the bar, not the rig's count: beat 14 with a bar starting at 8 is
    // 6 beats on, place 2 in a bar of 4.
    if (!FTempoCommit || !FTempoCommit(bpm, beat, BeatInBar(FTempo.BeatNumber() - barStart, running.Bar)))
        FGrid.Publish(bpm, beat, FTempo.BeatNumber(), barStart);
    emit CaptionChanged();
    emit TempoMeasured(bpm, beat);
    return true;
}

bool TRig::SetTempo(double bpm, int64_t nanos)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (FClockLeads || !(bpm >= kMinGridBpm && bpm <= kMaxGridBpm))
        return false;
    const TBeatGridState grid = FGrid.Read();
    int64_t beatNanos = nanos;
    int64_t beat = 0;
    int64_t barStart = 0;
    if (grid.HasTempo()) {
        // The grid's next beat: the new tempo takes over there, in the count.
        const double period = grid.NanosPerBeat();
        // At 120 BPM with beat 40 at 10.0 s, a call for 11.2 s gives ceil(2.4) = 3: beat 43 at
        // 11.5 s. A moment exactly on a beat takes that beat.
        const auto ahead = static_cast<int64_t>(std::ceil(static_cast<double>(nanos - grid.BeatNanos) / period));
        beatNanos = grid.BeatNanos + std::llround(static_cast<double>(ahead) * period);
        beat = grid.Beat + ahead;
        barStart = grid.BarStart;
    }
    FTempo.Adopt(bpm, beatNanos, beat);
    if (!FTempoCommit || !FTempoCommit(bpm, beatNanos, BeatInBar(beat - barStart, grid.Bar)))
        FGrid.Publish(bpm, beatNanos, beat, barStart);
    emit CaptionChanged();
    emit TempoMeasured(bpm, beatNanos);
    return true;
}

double TRig::GridBpm() const
{
    const TBeatGridState grid = FGrid.Read();
    return grid.HasTempo() ? grid.Bpm : 0;
}

bool TRig::DoubleTempo(int64_t nanos) { return GridBpm() > 0 && SetTempo(GridBpm() * 2, nanos); }

bool TRig::HalveTempo(int64_t nanos) { return GridBpm() > 0 && SetTempo(GridBpm() / 2, nanos); }

// The GridBpm check matters here: with no tempo, a nudge of 30 would otherwise set 30 BPM.
bool TRig::NudgeTempo(double bpm, int64_t nanos)
{
    // Four decimals, as the tempo is shown and typed: ten steps of 0.1 make 1.
    return GridBpm() > 0 && SetTempo(std::round((GridBpm() + bpm) * 1e4) / 1e4, nanos);
}

void TRig::ClockBeat(double bpm, int64_t nanos, int64_t beat, bool renumbered, double bpmError, double nanosError)
{
    // Below this a move of the beat is not worth a bend of the clock out.
    constexpr double kPhaseTolerance = 200'000;
    constexpr double kTempoTolerance = 1e-4;
    // Returns before FClockLeads is set, so a tempo out of range never takes the lead.
    if (!(bpm >= kMinGridBpm && bpm <= kMaxGridBpm))
        return;
    const TBeatGridState grid = FGrid.Read();
    const bool joining = !FClockLeads || renumbered || !grid.HasTempo();
    if (joining) {
        const TJoinedBeat joined = JoinCount(grid, nanos, beat, grid.Bar);
        // Keeps the distance between the two counts: sender's beat 5 joined at the rig's 21 gives
        // 16, so the sender's 6 becomes 22.
        FClockBase = joined.Beat - beat;
        FClockBarStart = joined.BarStart;
    }
    const int64_t number = FClockBase + beat;
    bool moved = joining;
    if (!moved) {
        const double off = std::abs(static_cast<double>(grid.NanosAt(static_cast<double>(number - grid.Beat)) - nanos));
        // The larger of a fixed floor and three times the error decides. With nanosError 50,000
        // the floor of 200,000 ns holds; with 100,000 the limit is 300,000 ns.
        moved = off > std::max(kPhaseTolerance, 3 * nanosError) ||
                std::abs(bpm - grid.Bpm) > std::max(kTempoTolerance, 3 * bpmError);
    }
    const bool leadsNow = !FClockLeads;
    FClockLeads = true;
    if (moved) {
        FTempo.Adopt(bpm, nanos, number);
        if (!FTempoCommit || !FTempoCommit(bpm, nanos, BeatInBar(number - FClockBarStart, grid.Bar)))
            FGrid.Publish(bpm, nanos, number, FClockBarStart);
        emit TempoMeasured(bpm, nanos);
    }
    if (moved || leadsNow)
        emit CaptionChanged();
}

void TRig::ClockTransport(bool run, int64_t nanos)
{
    // ToggleTransport only flips the state, so without this check a repeated Start would stop a
    // running transport.
    if (run == FRunning)
        return;
    ToggleTransport(nanos);
}

void TRig::ClockLost()
{
    if (!FClockLeads)
        return;
    // The grid is left as it stands. The next ClockBeat finds the flag down and joins the count
    // afresh.
    FClockLeads = false;
    emit CaptionChanged();
}

void TRig::ToggleTransport(int64_t nanos)
{
    if (FTransportCommit && FTransportCommit(!FRunning, nanos))
        return; // the session says when, and SetTransport follows
    SetTransport(!FRunning, nanos);
}

void TRig::SetTransport(bool run, int64_t nanos)
{
    // Set before the signals, so a directly connected slot that asks Running() gets the new state.
    FRunning = run;
    emit TransportChanged(run, nanos);
    emit CaptionChanged();
}

void TRig::SetOutputOn(const QString& name, bool on)
{
    const auto found = std::find(FOutputsOn.begin(), FOutputsOn.end(), name);
    if (on && found == FOutputsOn.end())
        FOutputsOn.push_back(name);
    else if (!on && found != FOutputsOn.end())
        FOutputsOn.erase(found);
    emit CaptionChanged();
}

void TRig::SetOutputWaiting(const QString& name, const QString& what)
{
    const auto found = std::find_if(FOutputsWaiting.begin(), FOutputsWaiting.end(),
                                    [&](const auto& waiting) { return waiting.first == name; });
    // The old entry goes first, so a name has at most one wait, and a renewed one stands last.
    if (found != FOutputsWaiting.end())
        FOutputsWaiting.erase(found);
    if (!what.isEmpty())
        FOutputsWaiting.emplace_back(name, what);
    emit CaptionChanged();
}

void TRig::SetLinkPeers(int peers)
{
    FLinkPeers = peers;
    // Zero peers still counts as on. The count is stored first because SetOutputOn emits
    // CaptionChanged.
    SetOutputOn(QStringLiteral("Link"), peers >= 0);
}

QStringList TRig::Waits() const
{
    QStringList waits;
    for (const auto& [name, what] : FOutputsWaiting)
        if (!waits.contains(what))
            waits << what;
    return waits;
}

void TRig::SetStatus(const QString& name, const QString& text)
{
    // A changed text keeps its line's place; an unchanged text, or removing an absent line,
    // returns without a signal.
    auto line = std::find_if(FStatus.begin(), FStatus.end(), [&](const auto& l) { return l.first == name; });
    if (text.isEmpty()) {
        if (line == FStatus.end())
            return;
        FStatus.erase(line);
    } else if (line == FStatus.end()) {
        FStatus.emplace_back(name, text);
    } else if (line->second == text) {
        return;
    } else {
        line->second = text;
    }
    emit StatusChanged();
}

} // namespace pulsino
