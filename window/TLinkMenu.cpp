#include "TLinkMenu.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <cmath>
#include <string>
#include <utility>

#include "Application.h"
#include "NumberText.h"
#include "TForm1.h"

namespace pulsino {

namespace {

// How often the grid is checked against the session while joined: the session
// may move its beat without a tempo change, and the monotonic clock drifts
// slowly from Link's.
constexpr int kFollowMs = 1000;
// How far the grid's beats may lie from the session's before it is published anew.
constexpr double kRealignNanos = 100'000;

TLinkMenu::TSessionFactory& Factory()
{
    static TLinkMenu::TSessionFactory factory;
    return factory;
}

QString Bpm(double bpm) { return QString::fromStdString(FormatFixed(bpm, 4)); }

QString PeerText(size_t peers)
{
    return peers == 1 ? QStringLiteral("1 peer") : QStringLiteral("%1 peers").arg(peers);
}

} // namespace

TLinkMenu::TLinkMenu(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("LinkMenu"));
    FItem = form.PopupMenu1->addAction(QStringLiteral("Link"));
    FItem->setObjectName(QStringLiteral("LinkItem"));
    FItem->setCheckable(true);
    connect(FItem, &QAction::triggered, this, [this](bool checked) {
        if (!TApplication::Guard([&] { SetLinked(checked); }))
            FItem->setChecked(FLinked);
    });

    FJoin = new QTimer(this);
    FJoin->setSingleShot(true);
    connect(FJoin, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Join(); }); });
    FFollow = new QTimer(this);
    FFollow->setInterval(kFollowMs);
    connect(FFollow, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Refresh(); }); });
    // The session's tempo shows in the tooltip only while it differs from the one shown.
    connect(form.TempoEdit, &QLineEdit::textChanged, this, [this] { TApplication::Guard([this] { ShowState(); }); });

    if (form.Sync().Link) {
        // At start-up a failure is told in the tooltip: no box before the window shows.
        try {
            SetLinked(true);
        } catch (const std::exception& error) {
            FFailure = QString::fromUtf8(error.what());
            ShowState();
        }
    }
}

TLinkMenu::~TLinkMenu()
{
    // The window is mostly gone by now: only the session is let go.
    LetGo();
}

TLinkMenu::TSessionFactory TLinkMenu::SetSessionFactory(TSessionFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}

bool TLinkMenu::Joined() const { return FSession && FSession->Enabled(); }

void TLinkMenu::SetLinked(bool linked)
{
    if (linked != FLinked) {
        if (linked) {
            // The tempo and beat it brings to a session of its own; a session
            // that is already running keeps its own.
            const TBeatGridState grid = FForm.Grid().Read();
            const double own = grid.InRange() ? grid.Bpm : 120;
            if (!FSession) {
                FSession = Factory() ? Factory()(own) : MakeLinkSession(own);
                FSession->SetHandlers([this](size_t) { QueueRefresh(); }, [this](double) { QueueRefresh(); },
                                      [this](bool) { QueueRefresh(); });
            }
            if (grid.InRange())
                FSession->CommitTempo(grid.Bpm, grid.BeatNanos, grid.InBar(grid.Beat));
            FToldRange = false;
            FForm.SetTempoCommit(
                [this](double bpm, int64_t beatNanos, int inBar) { return Commit(bpm, beatNanos, inBar); });
            FForm.SetTransportCommit([this](bool run, int64_t nanos) { return CommitPlaying(run, nanos); });
        } else {
            FJoin->stop();
            FFollow->stop();
            FSession->Enable(false);
            FForm.SetTempoCommit({});
            FForm.SetTransportCommit({});
        }
        FLinked = linked;
    }
    FForm.Sync().Link = linked;
    FFailure.clear();
    if (linked)
        Join();
    Refresh();
}

void TLinkMenu::Join()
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

void TLinkMenu::LetGo()
{
    // Once the handlers are cleared no Link thread calls in; a queued call
    // still on its way is dropped with this object.
    if (FSession) {
        FSession->SetHandlers({}, {}, {});
        FSession.reset(); // leaves the session
    }
}

void TLinkMenu::Refresh()
{
    if (Joined()) {
        const TBeatGridState grid = FForm.Grid().Read();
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
            FForm.Grid().Publish(beat.Bpm, beat.BeatNanos, joined.Beat, joined.BarStart);
        }
        // A peer's Start or Stop: the transport follows at the session's time for it.
        if (const TLinkPlay play = FSession->Playing(); play.Playing != FForm.Running())
            FForm.SetTransport(play.Playing, play.AtNanos);
    }
    ShowState();
}

bool TLinkMenu::Commit(double bpm, int64_t beatNanos, int beatInBar)
{
    if (!FLinked)
        return false;
    if (bpm >= kMinLinkBpm && bpm <= kMaxLinkBpm) {
        FSession->CommitTempo(bpm, beatNanos, beatInBar);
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
        QMetaObject::invokeMethod(
            this, [text] { TApplication::Guard([&] { TApplication::ShowMessage(text); }); }, Qt::QueuedConnection);
    }
    ShowState();
    return Joined();
}

bool TLinkMenu::CommitPlaying(bool run, int64_t nanos)
{
    if (!Joined())
        return false; // the transport runs on its own until the session is joined
    FSession->SetQuantum(FForm.Grid().Read().Bar);
    FForm.SetTransport(run, FSession->CommitPlaying(run, nanos));
    return true;
}

void TLinkMenu::QueueRefresh()
{
    // On Link's thread: the rest is the window's.
    QMetaObject::invokeMethod(this, [this] { TApplication::Guard([this] { Refresh(); }); }, Qt::QueuedConnection);
}

void TLinkMenu::ShowState()
{
    FForm.SetLinkPeers(!FLinked ? -1 : Joined() ? static_cast<int>(FSession->Peers()) : 0);
    if (FLinked && !Joined()) {
        FItem->setText(QStringLiteral("Link (joining)"));
        FItem->setChecked(true);
        FForm.SetSyncStatus(QStringLiteral("Link"), QStringLiteral("Link: joining"));
        return;
    }
    if (!FLinked) {
        FItem->setText(QStringLiteral("Link"));
        FItem->setChecked(false);
        FForm.SetSyncStatus(QStringLiteral("Link"),
                            FFailure.isEmpty() ? QString() : QStringLiteral("Link: not joined (%1)").arg(FFailure));
        return;
    }
    const size_t peers = FSession->Peers();
    FItem->setText(QStringLiteral("Link (%1)").arg(PeerText(peers)));
    FItem->setChecked(true);
    QString status = QStringLiteral("Link: ") + PeerText(peers);
    const TBeatGridState grid = FForm.Grid().Read();
    if (const QString session = Bpm(grid.Bpm); grid.HasTempo() && session != FForm.TempoEdit->Text())
        status += QStringLiteral(", session tempo %1 BPM").arg(session);
    FForm.SetSyncStatus(QStringLiteral("Link"), status);
}

} // namespace pulsino
