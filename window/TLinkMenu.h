#pragma once
// "Link" in the window's popup menu: joins and leaves a Link session, shows the
// peer count in the item and the tooltip, and while joined makes the beat grid
// the session's tempo and beat and sends each tapped tempo to the session.
// Link's threads reach it only through queued calls; the window never waits
// for the network.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "LinkSession.h"

class QAction;
class QTimer;

namespace pulsino {

class TForm1;

class TLinkMenu : public QObject {
    Q_OBJECT
public:
    // Makes the session, not yet joined, that brings `bpm` to a session of its own.
    using TSessionFactory = std::function<std::unique_ptr<TLinkSession>(double bpm)>;

    // Adds the item to `form`'s popup menu and joins when the settings say so
    // (a failure then shows in the tooltip, not in a box). Owned by `form`.
    explicit TLinkMenu(TForm1& form);
    ~TLinkMenu() override;

    // How every later menu makes its session (tests hand in fakes); an empty
    // factory restores Ableton Link's. Returns the previous one.
    static TSessionFactory SetSessionFactory(TSessionFactory factory);

    // Joins or leaves, as the menu item does; the setting follows. Returns at
    // once: the session is joined when Link allows (well under a second).
    // Throws when the session cannot be made.
    void SetLinked(bool linked);
    // Whether the user asked for Link, and whether the session is joined yet.
    bool Linked() const { return FLinked; }
    bool Joined() const;
    QAction* Item() const { return FItem; }

    // Brings the grid, the item and the tooltip up to date with the session.
    void Refresh();

private:
    // A tapped tempo for the session, its beat at its place in the bar.
    bool Commit(double bpm, int64_t beatNanos, int beatInBar);
    // Start or Stop for the whole session, on its next bar.
    bool CommitPlaying(bool run, int64_t nanos);
    void Join();
    void QueueRefresh();
    void LetGo();
    void ShowState();

    TForm1& FForm;
    QAction* FItem = nullptr;
    QTimer* FJoin = nullptr;     // joins once Link allows
    QTimer* FFollow = nullptr;   // re-reads the session while joined
    std::unique_ptr<TLinkSession> FSession; // made at the first join, kept till the window goes
    bool FLinked = false;        // the user's choice
    QString FFailure;            // why the last join at start-up failed
    bool FToldRange = false;     // the out-of-range box was shown in this session
};

} // namespace pulsino
