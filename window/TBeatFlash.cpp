/*
 * Flashes the Tap button on the beats of the rig's grid, using two single-shot timers. Schedule()
 * picks the next beat and arms FNext; Flash() colours the button, arms FOff and calls Schedule()
 * again, which keeps the chain going. Unflash() puts the saved palette back, either when FOff
 * fires or when Schedule() finds nothing to show.
 */
#include "TBeatFlash.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "BeatGrid.h"
#include "TForm1.h"

namespace pulsino {

namespace {

constexpr int64_t kFlashNanos = 100'000'000;

} // namespace

TBeatFlash::TBeatFlash(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("BeatFlash"));
    FNext.setSingleShot(true);
    FNext.setTimerType(Qt::PreciseTimer);
    FOff.setSingleShot(true);
    FOff.setTimerType(Qt::PreciseTimer);
    connect(&FNext, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Flash(); }); });
    connect(&FOff, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Unflash(); }); });
    FItem = form.PopupMenu1->addAction(QStringLiteral("Show the Beat"));
    FItem->setObjectName(QStringLiteral("ShowBeat"));
    FItem->setCheckable(true);
    FItem->setChecked(form.Sync().ShowBeat);
    connect(FItem, &QAction::triggered, this, [this](bool on) {
        FForm.Sync().ShowBeat = on;
        TApplication::Guard([this] { Schedule(); });
    });
    // A new tempo or beat, an output turned on or off: the next beat anew.
    connect(&form.Rig(), &TRig::CaptionChanged, this, [this] { TApplication::Guard([this] { Schedule(); }); });
    Schedule();
}

void TBeatFlash::Schedule()
{
    const TBeatGridState grid = FForm.Rig().Grid().Read();
    if (!FForm.Sync().ShowBeat || !FForm.Rig().AnyOutputOn() || !grid.InRange()) {
        FNext.stop();
        Unflash();
        return;
    }
    // The grid's next beat from now, after the one last shown.
    const int64_t now = SteadyNanos();
    // Starting one nanosecond after the last beat shown keeps that beat from being picked twice.
    const int64_t from = std::max(now, FLastBeatNanos + 1);
    const double period = grid.NanosPerBeat();
    // With a period of 500,000,000 ns and a start 1,200,000,000 ns after the grid's beat, 2.4
    // rounds up to 3: the beat at 1,500,000,000 ns, numbered three higher.
    const auto ahead = static_cast<int64_t>(std::ceil(static_cast<double>(from - grid.BeatNanos) / period));
    FBeatNanos = grid.BeatNanos + std::llround(static_cast<double>(ahead) * period);
    FBeatNumber = grid.Beat + ahead;
    // Whole milliseconds rounded up: the timer never wakes before the beat.
    FNext.start(static_cast<int>(std::max<int64_t>(0, (FBeatNanos - now + 999'999) / 1'000'000)));
}

void TBeatFlash::Flash()
{
    // The timer may wake a little early: the flash waits for its beat.
    const int64_t early = FBeatNanos - SteadyNanos();
    if (early > 0) {
        FNext.start(static_cast<int>((early + 999'999) / 1'000'000));
        return;
    }
    const TBeatGridState grid = FForm.Rig().Grid().Read();
    const bool accented = grid.Bar > 1 && grid.InBar(FBeatNumber) == 0;
    // If the last flash is still on, the button holds the tint, and saving that would make
    // Unflash() restore the wrong colours.
    if (!FFlashing)
        FPalette = FForm.TapBtn->palette();
    QPalette flash = FPalette;
    const QColor highlight = FPalette.color(QPalette::Highlight);
    flash.setColor(QPalette::Button, accented ? highlight.lighter(130) : highlight);
    flash.setColor(QPalette::ButtonText, FPalette.color(QPalette::HighlightedText));
    FForm.TapBtn->setPalette(flash);
    FFlashing = true;
    FLastAccented = accented;
    // Must be set before Schedule() runs below, which searches from this moment on.
    FLastBeatNanos = FBeatNanos;
    FLastFlashNanos = SteadyNanos();
    ++FFlashes;
    // A period of 150 ms gives 75 ms, so the button has its own colour again before the next beat.
    const int64_t length = std::min<int64_t>(kFlashNanos, std::llround(grid.NanosPerBeat() / 2));
    FOff.start(static_cast<int>(length / 1'000'000));
    Schedule();
}

void TBeatFlash::Unflash()
{
    // Schedule() can end a flash early; a timer left running could then cut the next one short.
    FOff.stop();
    if (!FFlashing)
        return;
    FFlashing = false;
    FForm.TapBtn->setPalette(FPalette);
}

} // namespace pulsino
