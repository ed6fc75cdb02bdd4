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

constexpr int kWatchMilliseconds = 250;
// A stream that asks for no buffer for this many watches has stopped.
constexpr int kStalledWatches = 8;

} // namespace

TClickMenu::TClickMenu(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("ClickMenu"));
    QMenu& menu = *form.PopupMenu1;
    // The text after the tab is shown as the item's key.
    FItem = menu.addAction(QStringLiteral("Click\tC"));
    FItem->setObjectName(QStringLiteral("ClickItem"));
    FItem->setCheckable(true);
    FItem->setChecked(false);
    connect(FItem, &QAction::triggered, this, [this] {
        FItem->setChecked(On()); // the state follows the click, not the item's own toggle
        TApplication::Guard([this] { Toggle(); });
    });
    FKey = new TTapKey(form, Qt::Key_C, [this](uint64_t) { TApplication::Guard([this] { Toggle(); }); });

    FWatch.setInterval(kWatchMilliseconds);
    connect(&FWatch, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Watch(); }); });
}

void TClickMenu::Restore()
{
    if (FForm.Sync().Click) {
        const QString why = TurnOn();
        if (!why.isEmpty())
            FForm.SetSyncStatus(kStatusName, QStringLiteral("Click: off. ") + why);
    }
}

void TClickMenu::ChooseOutput(std::string& why)
{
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
    FWatch.stop();
    if (FOutput)
        FOutput->Stop();
}

void TClickMenu::Tune()
{
    if (FOutput)
        FOutput->Tune(FForm.Sync().ClickLevel, int64_t{FForm.Sync().ClickOffset} * 1'000'000);
}

bool TClickMenu::On() const { return FOutput && FOutput->Running(); }

void TClickMenu::Toggle()
{
    if (On()) {
        FForm.Sync().Click = false;
        TurnOff(QString());
        return;
    }
    FForm.Sync().Click = true;
    const QString why = TurnOn();
    if (!why.isEmpty()) {
        FForm.Sync().Click = false;
        FForm.SetSyncStatus(kStatusName, QStringLiteral("Click: off. ") + why);
        throw Exception(why.toStdString());
    }
}

QString TClickMenu::TurnOn()
{
    std::string why;
    ChooseOutput(why);
    Tune();
    if (FOutput)
        why = FOutput->Start();
    if (!why.empty())
        return QString::fromStdString(why);
    FItem->setChecked(true);
    FForm.SetOutputOn(kStatusName, true);
    FForm.SetSyncStatus(kStatusName,
                        QStringLiteral("Click: on (%1)").arg(QString::fromStdString(FOutput->Description())));
    FLastBuffers = 0;
    FStalledTicks = 0;
    FWatch.start();
    return {};
}

void TClickMenu::TurnOff(const QString& status)
{
    FWatch.stop();
    if (FOutput)
        FOutput->Stop();
    FItem->setChecked(false);
    FForm.SetOutputOn(kStatusName, false);
    FForm.SetSyncStatus(kStatusName, status);
}

void TClickMenu::Watch()
{
    if (!On())
        return;
    if (const auto failure = FOutput->Failure()) {
        TurnOff(QStringLiteral("Click: off. The sound output failed: ") + QString::fromStdString(*failure));
        return;
    }
    const uint64_t buffers = FOutput->Buffers();
    FStalledTicks = buffers == FLastBuffers ? FStalledTicks + 1 : 0;
    FLastBuffers = buffers;
    if (FStalledTicks >= kStalledWatches)
        TurnOff(QStringLiteral("Click: off. The sound output stopped."));
}

} // namespace pulsino
