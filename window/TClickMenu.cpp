#include "TClickMenu.h"

#include <QAction>
#include <QMenu>


#include "Application.h"
#include "Errors.h"
#include "SoundOutput.h"
#include "TForm1.h"
#include "TTapKey.h"

namespace pulsino {

namespace {

// The item's key, shown after its text.
QString ItemKey() { return QStringLiteral("\t") + KeySequenceOf(kKeyClick).toString(); }

} // namespace

TClickMenu::TClickMenu(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("ClickMenu"));
    QMenu& menu = *form.PopupMenu1;
    FItem = menu.addAction(QStringLiteral("Click") + ItemKey());
    FItem->setObjectName(QStringLiteral("ClickItem"));
    FItem->setCheckable(true);
    FItem->setChecked(false);
    connect(FItem, &QAction::triggered, this, [this] {
        FItem->setChecked(FWanted); // the state follows the click, not the item's own toggle
        TApplication::Guard([this] { Toggle(); });
    });
    FKey = new TTapKey(form, kKeyClick, [this](uint64_t) { TApplication::Guard([this] { Toggle(); }); });

    connect(&FRetry, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Watch(); }); });
}

void TClickMenu::Restore()
{
    if (FForm.Sync().Click) {
        FWanted = true;
        QString why;
        switch (TurnOn(why)) {
        case TStart::Playing:
            break;
        case TStart::NoServer:
            Wait();
            break;
        case TStart::Broken:
            FWanted = false;
            FForm.SetSyncStatus(kStatusName, QStringLiteral("Click: off. ") + why);
            break;
        }
    }
}

void TClickMenu::ChooseOutput(std::string& why)
{
    StopListening(); // the output it listens to may go now
    if (FJackChooser) {
        if (std::unique_ptr<ISoundOutput> jack = FJackChooser()) {
            FOutput = std::move(jack);
            FOutputOnJack = true;
            return;
        }
    }
    if (!FOutput || FOutputOnJack) {
        FOutput.reset();
        FOutputOnJack = false;
        FOutput = LoadSoundOutput(FForm.Grid(), why);
    }
}

TClickMenu::~TClickMenu()
{
    delete FKey; // the window outlives this object a little: the key must not reach it
    FRetry.stop();
    if (FOutput)
        FOutput->Stop();
}

void TClickMenu::Tune()
{
    if (FOutput)
        FOutput->Tune(FForm.Sync().ClickLevel, int64_t{FForm.Sync().ClickOffset} * 1'000'000);
}

bool TClickMenu::On() const { return FOutput && FOutput->Running(); }

uint64_t TClickMenu::Clicks() const { return FOutput ? FOutput->Clicks() : 0; }

void TClickMenu::Toggle()
{
    if (FWanted) {
        FForm.Sync().Click = false;
        TurnOff(QString());
        return;
    }
    FForm.Sync().Click = true;
    FWanted = true;
    QString why;
    if (TurnOn(why) != TStart::Playing) {
        // Turned on by hand just now: the user hears why at once.
        FForm.Sync().Click = false;
        TurnOff(QStringLiteral("Click: off. ") + why);
        throw Exception(why.toStdString());
    }
}

TClickMenu::TStart TClickMenu::TurnOn(QString& why)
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
    FItem->setText(QStringLiteral("Click") + ItemKey());
    FItem->setChecked(true);
    FForm.SetOutputWaiting(kStatusName, QString());
    FForm.SetOutputOn(kStatusName, true);
    FForm.SetSyncStatus(kStatusName,
                        QStringLiteral("Click: on (%1)").arg(QString::fromStdString(FOutput->Description())));
    // Nothing to look after: the output tells of its failure, and this thread
    // sleeps while the click plays.
    FRetry.stop();
    ListenForFailure();
    return TStart::Playing;
}

void TClickMenu::TurnOff(const QString& status)
{
    FWanted = false;
    FRetry.stop();
    StopListening();
    if (FOutput)
        FOutput->Stop();
    FItem->setText(QStringLiteral("Click") + ItemKey());
    FItem->setChecked(false);
    FForm.SetOutputOn(kStatusName, false);
    FForm.SetOutputWaiting(kStatusName, QString());
    FForm.SetSyncStatus(kStatusName, status);
}

void TClickMenu::Wait()
{
    StopListening();
    if (FOutput)
        FOutput->Stop();
    FItem->setText(kWaitingText + ItemKey());
    FItem->setChecked(true);
    FForm.SetOutputOn(kStatusName, false);
    FForm.SetOutputWaiting(kStatusName, QStringLiteral("Click: no sound server"));
    FForm.SetSyncStatus(kStatusName, QStringLiteral("Click: no sound server; waiting for one"));
    FRetry.start(kRetryMilliseconds);
}

void TClickMenu::ListenForFailure()
{
    StopListening();
    if (FOutput->FailureFd() < 0)
        return;
    FFailureNotifier = std::make_unique<QSocketNotifier>(FOutput->FailureFd(), QSocketNotifier::Read, this);
    connect(FFailureNotifier.get(), &QSocketNotifier::activated, this, [this] { OutputFailed(); });
}

void TClickMenu::StopListening()
{
    // It may be the notifier whose signal runs now: it goes once that is over.
    if (FFailureNotifier) {
        FFailureNotifier->setEnabled(false);
        FFailureNotifier.release()->deleteLater();
    }
}

void TClickMenu::OutputFailed()
{
    TApplication::Guard([this] { Watch(); });
}

void TClickMenu::Watch()
{
    if (!FWanted)
        return;
    if (!On()) {
        QString why;
        if (TurnOn(why) == TStart::Broken) // the module went missing: nothing to wait for
            TurnOff(QStringLiteral("Click: off. ") + why);
        return;
    }
    if (FOutput->Failure())
        Wait();
}

} // namespace pulsino
