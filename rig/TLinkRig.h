#pragma once
// The rig's Link session: joins and leaves it, and while joined makes the
// beat grid the session's tempo and beat, sends each tapped tempo and the
// transport's Start and Stop to the session, and tells the peers in the rig's
// status line and caption. Link's threads reach it only through queued
// calls; nothing here waits for the network.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "LinkSession.h"

class QTimer;

namespace pulsino {

class TRig;

class TLinkRig : public QObject {
    Q_OBJECT
public:
    // Makes the session, not yet joined, that brings `bpm` to a session of its own.
    using TSessionFactory = std::function<std::unique_ptr<TLinkSession>(double bpm)>;

    explicit TLinkRig(TRig& rig, QObject* parent = nullptr);
    ~TLinkRig() override;

    // How every later rig makes its session (tests hand in fakes); an empty
    // factory restores Ableton Link's. Returns the previous one.
    static TSessionFactory SetSessionFactory(TSessionFactory factory);

    // Joins when the settings say so; a failure then shows in the status
    // line, with no box before the window shows.
    void Restore();
    // Joins or leaves; the setting follows. Returns at once: the session is
    // joined when Link allows (well under a second). Throws when the session
    // cannot be made.
    void SetLinked(bool linked);
    // Whether the user asked for Link, and whether the session is joined yet.
    bool Linked() const { return FLinked; }
    bool Joined() const;
    size_t Peers() const;
    // Brings the grid and the state up to date with the session.
    void Refresh();
    // The tempo the window shows, as it shows it: the status line names the
    // session's tempo only while it differs.
    void SetShownTempo(std::function<QString()> shown) { FShownTempo = std::move(shown); }
    // Tells the state again (the shown tempo changed).
    void ShowState();

signals:
    // Joined, joining, left or the peers changed: views redraw.
    void Changed();
    // Something the user should be told once (a tapped tempo the session
    // cannot hold), after the tap has run to its end.
    void Notice(const QString& text);

private:
    // A tapped tempo for the session, its beat at its place in the bar.
    bool Commit(double bpm, int64_t beatNanos, int beatInBar);
    // Start or Stop for the whole session, on its next bar.
    bool CommitPlaying(bool run, int64_t nanos);
    void Join();
    void QueueRefresh();
    void LetGo();

    TRig& FRig;
    QTimer* FJoin = nullptr;     // joins once Link allows
    QTimer* FFollow = nullptr;   // re-reads the session while joined
    std::unique_ptr<TLinkSession> FSession; // made at the first join, kept till the rig goes
    bool FLinked = false;        // the user's choice
    QString FFailure;            // why the last join at start-up failed
    bool FToldRange = false;     // the out-of-range box was shown in this session
    std::function<QString()> FShownTempo;
};

} // namespace pulsino
