/*
 * Adds the transport items to the window's popup menu and keeps what they show in step with the
 * form. Commands go to the rig or the form, and Refresh() reads FForm.Sync() and FForm.Running()
 * back into the titles and check marks. The bar items are made once, while FillLevels() rebuilds
 * the level items each time their submenu opens. The constructor has to make the items before it
 * calls SetBar(), because the Refresh() in there uses them.
 */
#include "TTransportMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QSpinBox>

#include "Application.h"
#include "BeatGrid.h"
#include "TClickMenu.h"
#include "TForm1.h"
#include "TTapKey.h"

namespace pulsino {

namespace {

// Loudness steps offered; a stored value between them shows as its own item.
constexpr int kLevelStep = 10;

} // namespace

TTransportMenu::TTransportMenu(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("TransportMenu"));
    QMenu& menu = *form.PopupMenu1;
    menu.addSeparator();
    FItem = menu.addAction(QStringLiteral("Start\t") + KeySequenceOf(kKeyStartStop).toString());
    FItem->setObjectName(QStringLiteral("StartStop"));
    connect(FItem, &QAction::triggered, this, [this] { TApplication::Guard([this] { Toggle(SteadyNanos()); }); });
    FKey = new TTapKey(form, kKeyStartStop, [this](uint64_t) { TApplication::Guard([this] { Toggle(SteadyNanos()); }); });
    // Toggle() does not refresh by itself; the Start or Stop text changes when the form emits this
    // signal.
    connect(&form, &TForm1::TransportChanged, this, [this] { Refresh(); });

    FBar = menu.addMenu(QStringLiteral("Beats per Bar"));
    FBar->setObjectName(QStringLiteral("BeatsPerBar"));
    FBar->setFont(menu.font());
    auto* bars = new QActionGroup(FBar);
    for (int beats = kMinBar; beats <= kMaxBar; ++beats) {
        QAction* item = FBar->addAction(QString::number(beats));
        item->setCheckable(true);
        item->setData(beats);
        bars->addAction(item);
        connect(item, &QAction::triggered, this, [this, beats] { TApplication::Guard([&] { SetBar(beats); }); });
    }

    FLevel = menu.addMenu(QStringLiteral("Click Level"));
    FLevel->setObjectName(QStringLiteral("ClickLevel"));
    FLevel->setFont(menu.font());
    connect(FLevel, &QMenu::aboutToShow, this, [this] { TApplication::Guard([this] { FillLevels(); }); });

    QAction* offsets = menu.addAction(QStringLiteral("Offsets\u2026"));
    offsets->setObjectName(QStringLiteral("Offsets"));
    connect(offsets, &QAction::triggered, this, [this] { TApplication::Guard([this] { AskOffsets(); }); });
    FSongPosition = menu.addAction(QStringLiteral("Send Song Position"));
    FSongPosition->setObjectName(QStringLiteral("SendSongPosition"));
    FSongPosition->setCheckable(true);
    // Qt flips a checkable action before it emits triggered(), so send is the new state and the
    // item already shows it.
    connect(FSongPosition, &QAction::triggered, this, [this](bool send) {
        TApplication::Guard([&] { FForm.Rig().SetSendSongPosition(send); });
    });

    SetBar(form.Sync().Bar);
    FillLevels();
}

TTransportMenu::~TTransportMenu()
{
    delete FKey; // the window outlives this object a little: the key must not reach it
}

void TTransportMenu::Toggle(int64_t nanos) { FForm.ToggleTransport(nanos); }

void TTransportMenu::SetBar(int beats)
{
    FForm.Rig().SetBar(beats);
    Refresh();
}

void TTransportMenu::SetClickLevel(int percent)
{
    // The list is not rebuilt here: this runs from a level item's triggered(), and FillLevels()
    // would delete that very item. The check marks are set anew at the next opening.
    FForm.Rig().SetClickLevel(percent);
    Refresh();
}

void TTransportMenu::Refresh()
{
    FItem->setText((FForm.Running() ? QStringLiteral("Stop\t") : QStringLiteral("Start\t")) +
                   KeySequenceOf(kKeyStartStop).toString());
    // setChecked() emits toggled() but not triggered(), so this does not lead back into SetBar().
    for (QAction* item : FBar->actions())
        item->setChecked(item->data().toInt() == FForm.Sync().Bar);
    // The values in reach without opening the submenus.
    FBar->setTitle(QStringLiteral("Beats per Bar (%1)").arg(FForm.Sync().Bar));
    FLevel->setTitle(QStringLiteral("Click Level (%1)").arg(FForm.Sync().ClickLevel));
    FSongPosition->setChecked(FForm.Sync().SongPosition);
}

void TTransportMenu::AskOffsets()
{
    // Not modal: the taps, the keys and the click go on while it is open.
    auto* dialog = new QDialog(&FForm);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("OffsetsDialog"));
    dialog->setWindowTitle(QStringLiteral("Offsets"));
    auto* layout = new QFormLayout(dialog);
    const auto box = [&](const char* name, int value) {
        auto* spin = new QSpinBox(dialog);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(-kMaxOutputOffset, kMaxOutputOffset);
        spin->setSuffix(QStringLiteral(" ms"));
        spin->setValue(value);
        return spin;
    };
    // The boxes get their values before they are connected, so opening the dialog sends nothing to
    // the rig.
    QSpinBox* clock = box("ClockOffset", FForm.Sync().ClockOffset);
    QSpinBox* click = box("ClickOffset", FForm.Sync().ClickOffset);
    layout->addRow(QStringLiteral("MIDI clock:"), clock);
    layout->addRow(QStringLiteral("Click:"), click);
    // Heard at once, so that the click can be lined up with the drum machine by ear.
    connect(clock, &QSpinBox::valueChanged, this, [this](int ms) { TApplication::Guard([&] { FForm.Rig().SetClockOffset(ms); }); });
    // valueChanged also fires while a number is typed: entering 12 sends 1 and then 12.
    connect(click, &QSpinBox::valueChanged, this, [this](int ms) { TApplication::Guard([&] { FForm.Rig().SetClickOffset(ms); }); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, but nothing is undone: the offsets sent so far stay.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addRow(buttons);
    dialog->show();
}

void TTransportMenu::FillLevels()
{
    // The loudness steps, and the stored value where it lies between them.
    const int level = FForm.Sync().ClickLevel;
    FLevel->clear();
    // clear() removes the actions but not their group, and old groups would pile up as children of
    // FLevel. On the first call the pointer is null and delete does nothing.
    delete FLevelGroup;
    auto* levels = FLevelGroup = new QActionGroup(FLevel);
    const auto add = [&](int percent) {
        QAction* item = FLevel->addAction(QStringLiteral("%1 %").arg(percent));
        item->setCheckable(true);
        item->setChecked(percent == level);
        levels->addAction(item);
        connect(item, &QAction::triggered, this, [this, percent] { TApplication::Guard([&] { SetClickLevel(percent); }); });
    };
    for (int step = 0; step <= 100; step += kLevelStep) {
        // A level of 35 gets its item just before 40, as 35 > 30 and 35 < 40. A level of 30
        // appears once, as a step, since neither 30 < 30 nor 30 > 30 holds. A level above 100 gets
        // no item.
        if (level > step - kLevelStep && level < step)
            add(level);
        add(step);
    }
}

} // namespace pulsino
