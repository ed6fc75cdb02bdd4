#include "TLinkRig.h"

#include <QTimer>

#include <cmath>
#include <string>
#include <utility>

#include "RigGuard.h"
#include "NumberText.h"
#include "TRig.h"

namespace pulsino {

namespace {

// How often the grid is checked against the session while joined: the session
// may move its beat without a tempo change, and the monotonic clock drifts
// slowly from Link's.
constexpr int kFollowMs = 1000;
// How far the grid's beats may lie from the session's before it is published anew.
constexpr double kRealignNanos = 100'000;

TLinkRig::TSessionFactory& Factory()
{
    static TLinkRig::TSessionFactory factory;
    return factory;
}

QString Bpm(double bpm) { return QString::fromStdString(FormatFixed(bpm, 4)); }

QString PeerText(size_t peers)
{
    return peers == 1 ? QStringLiteral("1 peer") : QStringLiteral("%1 peers").arg(peers);
}

} // namespace

TLinkRig::TLinkRig(TRig& rig, QObject* parent) : QObject(parent), FRig(rig)
{
    FJoin = new QTimer(this);
    FJoin->setSingleShot(true);
    connect(FJoin, &QTimer::timeout, this, [this] { RigGuard([this] { Join(); }); });
    FFollow = new QTimer(this);
    FFollow->setInterval(kFollowMs);
    connect(FFollow, &QTimer::timeout, this, [this] { RigGuard([this] { Refresh(); }); });
}

void TLinkRig::Restore()
{
    if (FRig.Sync().Link) {
        // At start-up a failure is told in the status line: no box before the window shows.
        try {
            SetLinked(true);
        } catch (const std::exception& error) {
            FFailure = QString::fromUtf8(error.what());
            ShowState();
        }
    }
}

TLinkRig::~TLinkRig()
{
    LetGo();
}

TLinkRig::TSessionFactory TLinkRig::SetSessionFactory(TSessionFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}

bool TLinkRig::Joined() const { return FSession && FSession->Enabled(); }

void TLinkRig::SetLinked(bool linked)
{
    if (linked != FLinked) {
        if (linked) {
            // The tempo and beat it brings to a session of its own; a session
            // that is already running keeps its own.
            const TBeatGridState grid = FRig.Grid().Read();
            const double own = grid.InRange() ? grid.Bpm : 120;
            if (!FSession) {
                FSession = Factory() ? Factory()(own) : MakeLinkSession(own);
                FSession->SetHandlers([this](size_t) { QueueRefresh(); }, [this](double) { QueueRefresh(); },
                                      [this](bool) { QueueRefresh(); });
            }
            if (grid.InRange())
                FSession->CommitTempo(grid.Bpm, grid.BeatNanos, grid.InBar(grid.Beat), false);
            FToldRange = false;
            FRig.SetTempoCommit(
                [this](double bpm, int64_t beatNanos, int inBar) { return Commit(bpm, beatNanos, inBar); });
            FRig.SetTransportCommit([this](bool run, int64_t nanos) { return CommitPlaying(run, nanos); });
        } else {
            FJoin->stop();
            FFollow->stop();
            FSession->Enable(false);
            FRig.SetTempoCommit({});
            FRig.SetTransportCommit({});
        }
        FLinked = linked;
    }
    FRig.Sync().Link = linked;
    FFailure.clear();
    if (linked)
        Join();
    Refresh();
}

void TLinkRig::Join()
{
    if (!FLinked || Joined())
        return;
    // Joining is safe only some time after the session last changed; until
    // then the item says it is joining, and taps go on as without Link.
    const int64_t wait = FSession->JoinableAt() - SteadyNanos();
    if (wait > 0) {
        FJoin->start(static_cast<int>(wait / 1'000'000 + 1));
        return;
    }
    FSession->Enable(true);
    FFollow->start();
    Refresh();
}

void TLinkRig::LetGo()
{
    // Once the handlers are cleared no Link thread calls in; a queued call
    // still on its way is dropped with this object.
    if (FSession) {
        FSession->SetHandlers({}, {}, {});
        FSession.reset(); // leaves the session
    }
}

void TLinkRig::Refresh()
{
    if (Joined()) {
        const TBeatGridState grid = FRig.Grid().Read();
        FSession->SetQuantum(grid.Bar); // the session's bar is the window's
        const TLinkBeat beat = FSession->Beat();
        bool moved = beat.Bpm != grid.Bpm;
        if (!moved) {
            const double offset = grid.BeatAt(beat.BeatNanos);
            const auto beats = static_cast<int64_t>(std::round(offset));
            moved = std::abs(offset - static_cast<double>(beats)) * grid.NanosPerBeat() > kRealignNanos ||
                    grid.InBar(grid.Beat + beats) != BeatInBar(beat.Beat, grid.Bar);
        }
        if (moved) {
            const TJoinedBeat joined = JoinCount(grid, beat.BeatNanos, beat.Beat, grid.Bar);
            FRig.Grid().Publish(beat.Bpm, beat.BeatNanos, joined.Beat, joined.BarStart);
        }
        // A peer's Start or Stop: the transport follows at the session's time for it.
        if (const TLinkPlay play = FSession->Playing(); play.Playing != FRig.Running())
            FRig.SetTransport(play.Playing, play.AtNanos);
    }
    ShowState();
}

bool TLinkRig::Commit(double bpm, int64_t beatNanos, int beatInBar)
{
    if (!FLinked)
        return false;
    if (bpm >= kMinLinkBpm && bpm <= kMaxLinkBpm) {
        FSession->CommitTempo(bpm, beatNanos, beatInBar, FRig.ClockLeads());
        if (!Joined())
            return false; // the tempo it will bring; the grid takes it meanwhile
        Refresh();
        return true;
    }
    // Not sent; joined, the grid stays the session's. Told once per session.
    if (!FToldRange) {
        FToldRange = true;
        const std::string text = "Link sessions hold tempos from 20 to 999 BPM: " + FormatFixed(bpm, 4) +
                                 " BPM was not sent to the session.";
        // After the tap has run to its end: a box would hold it up.
        QMetaObject::invokeMethod(this, [this, text] { emit Notice(QString::fromStdString(text)); }, Qt::QueuedConnection);
    }
    ShowState();
    return Joined();
}

bool TLinkRig::CommitPlaying(bool run, int64_t nanos)
{
    if (!Joined())
        return false; // the transport runs on its own until the session is joined
    FSession->SetQuantum(FRig.Grid().Read().Bar);
    FRig.SetTransport(run, FSession->CommitPlaying(run, nanos));
    return true;
}

void TLinkRig::QueueRefresh()
{
    // On Link's thread: the rest is the window's.
    QMetaObject::invokeMethod(this, [this] { RigGuard([this] { Refresh(); }); }, Qt::QueuedConnection);
}

size_t TLinkRig::Peers() const { return Joined() ? FSession->Peers() : 0; }

void TLinkRig::ShowState()
{
    FRig.SetLinkPeers(!FLinked ? -1 : Joined() ? static_cast<int>(FSession->Peers()) : 0);
    if (FLinked && !Joined()) {
        FRig.SetStatus(QStringLiteral("Link"), QStringLiteral("Link: joining"));
    } else if (!FLinked) {
        FRig.SetStatus(QStringLiteral("Link"),
                       FFailure.isEmpty() ? QString() : QStringLiteral("Link: not joined (%1)").arg(FFailure));
    } else {
        QString status = QStringLiteral("Link: ") + PeerText(FSession->Peers());
        const TBeatGridState grid = FRig.Grid().Read();
        const QString session = Bpm(grid.Bpm);
        if (grid.HasTempo() && (!FShownTempo || session != FShownTempo()))
            status += QStringLiteral(", session tempo %1 BPM").arg(session);
        FRig.SetStatus(QStringLiteral("Link"), status);
    }
    emit Changed();
}

} // namespace pulsino
