#pragma once
// The rig: what the outputs follow and what they are. It holds the tempo the
// taps give by the rig's own rules (TRigTempo), the beat grid every output
// reads, the transport (running from a Start to a Stop) and the [SYNC]
// settings, and it keeps each output's state as the outputs report it: on,
// waiting for a server (and for what), its status line, Link's peers. The
// window hands it taps and reads its state to draw the caption and the
// tooltip; it tells of changes through its signals. Qt Core only: it runs and
// is tested without a window.
//
// The way of one tap: the window (an input event) or a MIDI note (its frame,
// made a moment on the steady clock) → Tap → the tempo rules → the grid (or a
// Link session that takes it) → every output reads the grid in its own thread.
//
// The outputs' lives are rooms of the rig of their own (TMidiRig for JACK's, TClickRig for the click).

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "BeatGrid.h"
#include "RigTempo.h"
#include "SyncSettings.h"

namespace pulsino {

class TClickRig;
class TLinkRig;
class TMidiRig;

class TRig : public QObject {
    Q_OBJECT
public:
    explicit TRig(QObject* parent = nullptr);
    ~TRig() override;

    // The JACK functions' life: MIDI taps in, MIDI clock out (TMidiRig).
    TMidiRig& Midi() { return *FMidi; }
    // The click's life (TClickRig).
    TClickRig& Click() { return *FClick; }
#ifdef PULSINO_HAVE_LINK
    // The Link session's life (TLinkRig).
    TLinkRig& Link() { return *FLink; }
#endif

    // The grid every output follows: the rig tempo with its last tap taken as a beat.
    TBeatGrid& Grid() { return FGrid; }
    const TBeatGrid& Grid() const { return FGrid; }
    // The tempo the outputs follow, by its own rules (runs, strays, changes).
    const TRigTempo& Tempo() const { return FTempo; }
    double Bpm() const { return FTempo.Bpm(); }
    // The outputs' settings: read at the start, written at the close.
    TSyncSettings& Sync() { return FSync; }
    const TSyncSettings& Sync() const { return FSync; }
    // Takes the settings read from the file: the bar, and the tempo, which
    // resumes (its beat was lost with the last run).
    void Restore(const TSyncSettings& sync);
    // The settings to be written, with the grid's tempo.
    const TSyncSettings& ForSaving();

    // Beats per bar, kept for the next start; the grid's bars from now on.
    void SetBar(int beats);
    // The click's loudness (0 to 100), kept and heard from now on.
    void SetClickLevel(int percent);
    // How far the MIDI clock and the click go after the grid's beats (ms,
    // -100 to 100, negative: before), kept and applied at once.
    void SetClockOffset(int ms);
    void SetClickOffset(int ms);
    // Whether Start goes out after Song Position Pointer 0, kept.
    void SetSendSongPosition(bool send);

    // A tap at `nanos` (SteadyNanos); `fromSound`: an attack in the sound (a
    // drummer's kick), whose skipped beats never make a new tempo. Answers
    // whether it gave the rig a tempo.
    bool Tap(int64_t nanos, bool fromSound = false);
    // Hands on the tempo: a new tempo from the grid's next beat at or after
    // `nanos`, in the same count (the clock bends onto it, losing no tick);
    // a doubled or halved tempo's next beat is one of the old ones. Tempos
    // outside 20 to 999 BPM, or a move with no tempo yet (but SetTempo),
    // change nothing; answers whether it moved.
    bool SetTempo(double bpm, int64_t nanos);
    bool DoubleTempo(int64_t nanos);
    bool HalveTempo(int64_t nanos);
    // Up (positive) or down by `bpm`, to four decimals.
    bool NudgeTempo(double bpm, int64_t nanos);
    // The tempo the outputs follow now (0: none yet).
    double GridBpm() const;

    // A MIDI clock coming in leads the tempo and the beat while its beats
    // come (from its lock until it is lost or no longer followed): taps and
    // hands then move nothing. Each beat is numbered in the sender's count,
    // `renumbered` when that count began anew (a lock, Start, Song
    // Position), which joins the rig's count at its nearest beat with the
    // sender's bars. The grid (or a Link session) takes a beat only when it
    // moved beyond the estimate's noise (`bpmError` in BPM, `nanosError`
    // for the beat's moment), so a steady clock makes no flood of changes.
    void ClockBeat(double bpm, int64_t nanos, int64_t beat, bool renumbered, double bpmError, double nanosError);
    // Start or Continue (`run`, from the tick at `nanos`) and Stop coming in.
    void ClockTransport(bool run, int64_t nanos);
    // The clock stopped (two quiet beats), or is no longer followed: taps
    // lead again, from its last tempo.
    void ClockLost();
    bool ClockLeads() const { return FClockLeads; }

    // The taps' run ends (a reset, the auto-reset): the next tap opens a new one.
    void NewRun() { FTempo.NewRun(); }

    // While an output owns the grid (a Link session), each measured tempo goes to
    // `commit` with its beat and that beat's place in the bar (0: its first),
    // which answers true when it took the tempo in the grid's place.
    using TTempoCommit = std::function<bool(double bpm, int64_t beatNanos, int beatInBar)>;
    void SetTempoCommit(TTempoCommit commit) { FTempoCommit = std::move(commit); }

    // MIDI transport and a Link session's play state: running from a Start
    // (the S key, the menu, a MIDI message, a Link peer) to a Stop.
    bool Running() const { return FRunning; }
    // Start when stopped, Stop when running, asked at `nanos`: through the Link
    // session when its commit takes it, else at once.
    void ToggleTransport(int64_t nanos);
    // Running or not from `nanos` on; the outputs' transport follows.
    void SetTransport(bool run, int64_t nanos);
    using TTransportCommit = std::function<bool(bool run, int64_t nanos)>;
    void SetTransportCommit(TTransportCommit commit) { FTransportCommit = std::move(commit); }

    // The outputs tell whether they are on (by a name of their own: "Click"),
    // and Link its peers (-1: Link off).
    void SetOutputOn(const QString& name, bool on);
    void SetLinkPeers(int peers);
    // An output that is wanted but waits for its server says what it waits
    // for ("waiting for JACK", "Click: no sound server"); an empty text: it no
    // longer waits.
    void SetOutputWaiting(const QString& name, const QString& what);
    // One line of an output's state ("MIDI Clock Out: on"); an empty text
    // removes the line of `name`.
    void SetStatus(const QString& name, const QString& text);

    bool AnyOutputOn() const { return !FOutputsOn.empty(); }
    int LinkPeers() const { return FLinkPeers; }
    // What the outputs wait for, each text once, in the order first told.
    QStringList Waits() const;
    // The outputs' status lines, in the order first set.
    const std::vector<std::pair<QString, QString>>& StatusLines() const { return FStatus; }

signals:
    // A tap gave the rig a new tempo `bpm` with that tap at `beatNanos`.
    void TempoMeasured(double bpm, qint64 beatNanos);
    // The transport runs (or stops) from `nanos` on.
    void TransportChanged(bool run, qint64 nanos);
    // What the caption shows changed: an output, a wait, the tempo, the transport.
    void CaptionChanged();
    // A status line changed.
    void StatusChanged();

private:
    TBeatGrid FGrid;
    TRigTempo FTempo;
    TSyncSettings FSync;
    TTempoCommit FTempoCommit;
    TTransportCommit FTransportCommit;
    bool FRunning = false;
    bool FClockLeads = false;
    int64_t FClockBase = 0;     // the rig's number of the sender's beat 0
    int64_t FClockBarStart = 0; // the rig's number of a bar's first beat by the sender
    std::vector<QString> FOutputsOn;
    std::vector<std::pair<QString, QString>> FOutputsWaiting; // name, what it waits for
    int FLinkPeers = -1;
    std::vector<std::pair<QString, QString>> FStatus; // name, text
    // Last: its client reads the grid and is closed before the grid goes.
    std::unique_ptr<TMidiRig> FMidi;
    // After the JACK functions: its output on JACK goes before their client.
    std::unique_ptr<TClickRig> FClick;
#ifdef PULSINO_HAVE_LINK
    std::unique_ptr<TLinkRig> FLink;
#endif
};

} // namespace pulsino
