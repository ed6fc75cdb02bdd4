/*
 * Keeps the click playing for as long as it is wanted. A turn-on chooses an output, tunes and
 * starts it, then listens on its failure descriptor; a wanted click without a server goes to
 * Wait(), whose timer calls Watch() until a turn-on succeeds. Watch() also handles a failure the
 * output reports, so both ways back meet there. FWanted holds the wish and On() what really plays;
 * waiting is the gap between them.
 */
#include "TClickRig.h"

#include "RigGuard.h"
#include "SoundOutput.h"
#include "TMidiRig.h"
#include "TRig.h"

namespace pulsino {

TClickRig::TClickRig(TRig& rig, QObject* parent) : QObject(parent), FRig(rig)
{
    connect(&FRetry, &QTimer::timeout, this, [this] { RigGuard([this] { Watch(); }); });
}

// Does not go through TurnOff(), which would write to the rig's status and emit Changed while this
// object is going.
TClickRig::~TClickRig()
{
    FRetry.stop();
    StopListening();
    if (FOutput)
        FOutput->Stop();
}

void TClickRig::Restore()
{
    if (!FRig.Sync().Click)
        return;
    FWanted = true;
    QString why;
    switch (TurnOn(why)) {
    case TStart::Playing:
        break;
    case TStart::NoServer:
        Wait();
        break;
    case TStart::Broken:
        // Only the wish for this run is dropped: Sync().Click stays true, so the next Restore()
        // tries again.
        FWanted = false;
        FRig.SetStatus(kStatusName, QStringLiteral("Click: off. ") + why);
        break;
    }
    emit Changed();
}

void TClickRig::ChooseOutput(std::string& why)
{
    StopListening(); // the output it listens to may go now
    if (std::unique_ptr<ISoundOutput> jack = FRig.Midi().MakeJackClick()) {
        FOutput = std::move(jack);
        FOutputOnJack = true;
        return;
    }
    // The sound module's output is kept from one turn-on to the next; it is loaded only when there
    // is none or the last one was JACK's. JACK is asked first at each turn-on, so a retry can also
    // move the click over to it.
    if (!FOutput || FOutputOnJack) {
        FOutput.reset();
        FOutputOnJack = false;
        FOutput = LoadSoundOutput(FRig.Grid(), why);
    }
}

void TClickRig::Tune()
{
    // Milliseconds to nanoseconds, widened before the multiplication: an offset of 3000 gives
    // 3,000,000,000, too much for a 32-bit int.
    if (FOutput)
        FOutput->Tune(FRig.Sync().ClickLevel, int64_t{FRig.Sync().ClickOffset} * 1'000'000);
}

bool TClickRig::On() const { return FOutput && FOutput->Running(); }

uint64_t TClickRig::Clicks() const { return FOutput ? FOutput->Clicks() : 0; }

std::string TClickRig::Toggle()
{
    // Asks for the wish, not for On(), so that a toggle also ends a click that is still waiting.
    if (FWanted) {
        FRig.Sync().Click = false;
        TurnOff(QString());
        return {};
    }
    FRig.Sync().Click = true;
    FWanted = true;
    QString why;
    if (TurnOn(why) != TStart::Playing) {
        // Turned on by hand just now: the user hears why at once.
        FRig.Sync().Click = false;
        TurnOff(QStringLiteral("Click: off. ") + why);
        return why.toStdString();
    }
    emit Changed();
    return {};
}

// Leaves FWanted and the failure's status to the caller: the same NoServer means waiting in
// Restore() but off in Toggle().
TClickRig::TStart TClickRig::TurnOn(QString& why)
{
    std::string reason;
    ChooseOutput(reason);
    if (!FOutput) {
        why = QString::fromStdString(reason);
        return TStart::Broken;
    }
    Tune();
    reason = FOutput->Start();
    if (!reason.empty()) {
        why = QString::fromStdString(reason);
        return TStart::NoServer;
    }
    FRig.SetOutputWaiting(kStatusName, QString());
    FRig.SetOutputOn(kStatusName, true);
    FRig.SetStatus(kStatusName, QStringLiteral("Click: on (%1)").arg(QString::fromStdString(FOutput->Description())));
    // Nothing to look after: the output tells of its failure, and this thread
    // sleeps while the click plays.
    FRetry.stop();
    ListenForFailure();
    emit Changed();
    return TStart::Playing;
}

void TClickRig::TurnOff(const QString& status)
{
    FWanted = false;
    FRetry.stop();
    StopListening();
    if (FOutput)
        FOutput->Stop();
    FRig.SetOutputOn(kStatusName, false);
    FRig.SetOutputWaiting(kStatusName, QString());
    FRig.SetStatus(kStatusName, status);
    emit Changed();
}

void TClickRig::Wait()
{
    StopListening();
    if (FOutput)
        FOutput->Stop();
    FRig.SetOutputOn(kStatusName, false);
    FRig.SetOutputWaiting(kStatusName, QStringLiteral("Click: no sound server"));
    FRig.SetStatus(kStatusName, QStringLiteral("Click: no sound server; waiting for one"));
    // The timer repeats, so a failed try needs no new start; TurnOn() or TurnOff() ends it.
    FRetry.start(kRetryMilliseconds);
    emit Changed();
}

void TClickRig::ListenForFailure()
{
    StopListening();
    if (FOutput->FailureFd() < 0)
        return;
    FFailureNotifier = std::make_unique<QSocketNotifier>(FOutput->FailureFd(), QSocketNotifier::Read, this);
    connect(FFailureNotifier.get(), &QSocketNotifier::activated, this, [this] { OutputFailed(); });
}

void TClickRig::StopListening()
{
    // It may be the notifier whose signal runs now: it goes once that is over.
    if (FFailureNotifier) {
        // Deletion waits for the event loop, so the notifier is silenced now; release() frees the
        // member at once for a successor.
        FFailureNotifier->setEnabled(false);
        FFailureNotifier.release()->deleteLater();
    }
}

void TClickRig::OutputFailed()
{
    RigGuard([this] { Watch(); });
}

void TClickRig::Watch()
{
    if (!FWanted)
        return;
    if (!On()) {
        QString why;
        // NoServer needs nothing here, as the timer is still running.
        if (TurnOn(why) == TStart::Broken) // the module went missing: nothing to wait for
            TurnOff(QStringLiteral("Click: off. ") + why);
        return;
    }
    // A failed output can still count as running until it is stopped; Wait() stops it, so the next
    // tick takes the branch above.
    if (FOutput->Failure())
        Wait();
}

} // namespace pulsino
