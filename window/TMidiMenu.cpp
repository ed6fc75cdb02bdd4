/*
 * Builds the JACK items of the popup menu once and then keeps them in step with the rig, which
 * holds the state. A chosen item calls the rig; the rig's Changed signal runs Refresh, which
 * redraws checks and texts from what the rig reports. The port submenus are not kept up to date
 * that way: each is emptied and filled again as it opens. Taps go past this class, from the rig
 * straight to the form.
 */
#include "TMidiMenu.h"

#include <QAction>
#include <QMenu>

#include "Application.h"
#include "TForm1.h"

namespace pulsino {

namespace {

constexpr TMidiFunction kFunctions[] = {TMidiFunction::mfTapIn, TMidiFunction::mfClockOut,
                                         TMidiFunction::mfAudioTapIn};
// The sensitivities offered, dBFS: from a trigger's hot signal to a distant mic.
constexpr int kSensitivities[] = {-6, -12, -18, -24, -30, -36, -42, -48};

// "−24 dB", with a true minus sign.
QString Decibels(int db)
{
    return db < 0 ? QStringLiteral("\u2212%1 dB").arg(-db) : QStringLiteral("%1 dB").arg(db);
}

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

} // namespace

TMidiMenu::TMidiMenu(TForm1& form) : QObject(&form), FForm(form), FMidi(form.Rig().Midi())
{
    setObjectName(QStringLiteral("MidiMenu"));
    // Both arrays are read by Index(function), so their order must match that index, whatever the
    // order of kFunctions.
    const QString portMenus[] = {QStringLiteral("Tap In From"), QStringLiteral("Clock Out To"),
                                 QStringLiteral("Listen To")};
    const char* names[] = {"MidiTapIn", "MidiClockOut", "AudioTapIn"};
    QMenu* menu = form.PopupMenu1;
    menu->addSeparator();
    for (const TMidiFunction function : kFunctions) {
        QAction* item = menu->addAction(TMidiRig::Name(function));
        item->setObjectName(QString::fromLatin1(names[Index(function)]));
        item->setCheckable(true);
        // setChecked does not emit triggered, so Refresh can set the check marks without calling
        // the rig back.
        connect(item, &QAction::triggered, this,
                [this, function](bool on) { TApplication::Guard([&] { SetEnabled(function, on, true); }); });
        FItems[Index(function)] = item;
        QMenu* ports = menu->addMenu(portMenus[Index(function)]);
        ports->setObjectName(QString::fromLatin1(names[Index(function)]) + QStringLiteral("Ports"));
        ports->setFont(menu->font());
        connect(ports, &QMenu::aboutToShow, this, [this, function] { TApplication::Guard([&] { FillPorts(function); }); });
        FPorts[Index(function)] = ports;
        // Added inside the loop so that it stands right below the tap-in submenu, before the
        // clock-out item.
        if (function == TMidiFunction::mfTapIn) {
            FFollowClock = menu->addAction(QStringLiteral("Follow MIDI Clock"));
            FFollowClock->setObjectName(QStringLiteral("FollowMidiClock"));
            FFollowClock->setCheckable(true);
            connect(FFollowClock, &QAction::triggered, this,
                    [this](bool on) { TApplication::Guard([&] { FMidi.SetFollowClock(on); }); });
        }
    }
    FSensitivity = menu->addMenu(QStringLiteral("Sensitivity"));
    FSensitivity->setObjectName(QStringLiteral("AudioSensitivity"));
    FSensitivity->setFont(menu->font());
    FSensitivity->setToolTipsVisible(true);
    for (const int db : kSensitivities) {
        QAction* item = FSensitivity->addAction(Decibels(db));
        item->setCheckable(true);
        item->setData(db);
        // The sign is turned round because the sentence says "below": -24 reads "quieter than 24
        // dB below full scale".
        item->setToolTip(QStringLiteral("Hits quieter than %1 below full scale tap nothing").arg(Decibels(-db)));
        connect(item, &QAction::triggered, this,
                [this, db] { TApplication::Guard([&] { FMidi.SetSensitivity(db); }); });
    }
    // Refresh uses every item pointer, so the signal is connected only once all items exist, and
    // before Restore so that changes it signals are drawn.
    connect(&FMidi, &TMidiRig::Changed, this, &TMidiMenu::Refresh);
    // The window's fields count MIDI taps too; a tap counts from the open
    // sequence's clock.
    connect(&FMidi, &TMidiRig::Tapped, &form, [&form](qint64 nanos) { form.CountTapAt(nanos); });
    FMidi.SetSequenceOpen([&form] { return form.Calculator().TapCount() > 0; });
    // What the last run had on comes back; without a server the items wait for it.
    FMidi.Restore();
    Refresh();
}

TMidiMenu::~TMidiMenu()
{
    disconnect(&FMidi, nullptr, this, nullptr);
    // The form is the receiver of the Tapped connection, so that one would not end with this
    // object. The null signal drops every connection from the rig to the form, not just that one.
    disconnect(&FMidi, nullptr, &FForm, nullptr);
    FMidi.SetSequenceOpen({});
}

void TMidiMenu::SetEnabled(TMidiFunction function, bool on, bool byUser)
{
    const std::string problem = FMidi.SetEnabled(function, on, byUser);
    // byUser is not looked at here: any text the rig returns opens the box, so a quiet start
    // depends on it returning an empty one.
    if (!problem.empty())
        TApplication::ShowMessage(TMidiRig::Name(function).toStdString() + " cannot start: " + problem +
                                  ".\nStart JACK or PipeWire (with its JACK support, pipewire-jack) and turn it "
                                  "on again.");
}

void TMidiMenu::Refresh()
{
    for (const TMidiFunction function : kFunctions) {
        QAction* item = FItems[Index(function)];
        const QString& problem = FMidi.Problem(function);
        // A function waiting for JACK counts as on, so choosing its item turns it off.
        item->setChecked(FMidi.Running(function) || FMidi.Waiting(function));
        item->setText(problem.isEmpty() ? TMidiRig::Name(function)
                                        : QStringLiteral("%1 (%2)").arg(TMidiRig::Name(function), problem));
    }
    FFollowClock->setChecked(FMidi.FollowClock());
    const QString follow = QStringLiteral("Follow MIDI Clock");
    // The loop text wins over "(following)", and shows only while Follow MIDI Clock is on.
    FFollowClock->setText(FMidi.ClockLoops() && FMidi.FollowClock()
                              ? follow + QStringLiteral(" (a loop: the clock out comes back in)")
                              : FForm.Rig().ClockLeads() ? follow + QStringLiteral(" (following)") : follow);
    const int sensitivity = FMidi.Sensitivity();
    FSensitivity->setTitle(QStringLiteral("Sensitivity (%1)").arg(Decibels(sensitivity)));
    // A value outside the list, say -20, still shows in the title but leaves every item unchecked.
    for (QAction* item : FSensitivity->actions())
        item->setChecked(item->data().toInt() == sensitivity);
}

void TMidiMenu::FillPorts(TMidiFunction function)
{
    QMenu& ports = *FPorts[Index(function)];
    // clear() deletes the actions the menu owns, so no pointer to a port item may be kept from one
    // opening to the next.
    ports.clear();
    FillPortItems(function);
    // Which message taps is chosen while the taps are on: learning needs them.
    if (function == TMidiFunction::mfTapIn && FMidi.Running(function))
        AddTapMessageItems(ports);
}

// Ends early with one disabled line when there is nothing to list; FillPorts still adds the tap
// message items below "(no MIDI ports)" when the taps run.
void TMidiMenu::FillPortItems(TMidiFunction function)
{
    QMenu& menu = *FPorts[Index(function)];
    const auto placeholder = [&](const QString& text) { menu.addAction(text)->setEnabled(false); };
    if (!FMidi.Running(function)) {
        placeholder(QStringLiteral("(turn %1 on to choose ports)").arg(TMidiRig::Name(function)));
        return;
    }
    const std::vector<std::string> ports = FMidi.PortChoices(function);
    if (ports.empty()) {
        placeholder(function == TMidiFunction::mfAudioTapIn ? QStringLiteral("(no audio ports)")
                                                            : QStringLiteral("(no MIDI ports)"));
        return;
    }
    for (const std::string& port : ports) {
        const bool present = FMidi.PortExists(port);
        QAction* action = menu.addAction(present ? ToQ(port) : ToQ(port) + QStringLiteral(" (not found)"));
        action->setCheckable(true);
        // A port that is not there cannot be connected, so its check shows whether it is stored.
        action->setChecked(present ? FMidi.Connected(function, port) : FMidi.Stored(function, port));
        action->setData(ToQ(port));
        // Unchecked, a port that is not found is no longer stored, and so no longer listed.
        connect(action, &QAction::triggered, this, [this, function, port](bool connect) {
            // port is captured by value: the vector it comes from is gone when the item is chosen.
            TApplication::Guard([&] { FMidi.TogglePort(function, port, connect); });
        });
    }
    // Neither this question nor the forgetting names a function, so the entry is not limited to
    // the ports of this submenu.
    if (FMidi.AnyPortMissing()) {
        menu.addSeparator();
        QAction* forget = menu.addAction(QStringLiteral("Forget Missing Ports"));
        forget->setObjectName(QStringLiteral("ForgetMissingPorts"));
        connect(forget, &QAction::triggered, this, [this] { TApplication::Guard([this] { ForgetMissingPorts(); }); });
    }
}

// The tap items act as one choice without an action group, each check mark having its own
// condition: while learning, only "Learn Tap Message" is checked; otherwise it is "Any Note or
// Pedal" for tkAny and the learned message for another kind.
void TMidiMenu::AddTapMessageItems(QMenu& menu)
{
    menu.addSeparator();
    const TTapMessage tapMessage = FMidi.TapMessage();
    if (tapMessage.Kind != TTapMessage::TKind::tkAny) {
        QAction* learned = menu.addAction(ToQ(DescribeTapMessage(tapMessage)));
        learned->setObjectName(QStringLiteral("LearnedTapMessage"));
        learned->setCheckable(true);
        learned->setChecked(!FMidi.Learning());
        // Choosing it again changes nothing; it only shows which message taps.
        connect(learned, &QAction::triggered, learned, [this, learned] { learned->setChecked(!FMidi.Learning()); });
    }
    QAction* any = menu.addAction(QStringLiteral("Any Note or Pedal"));
    any->setObjectName(QStringLiteral("AnyTapMessage"));
    any->setCheckable(true);
    any->setChecked(tapMessage.Kind == TTapMessage::TKind::tkAny && !FMidi.Learning());
    connect(any, &QAction::triggered, this, [this] { TApplication::Guard([this] { TapAnyMessage(); }); });
    QAction* learn = menu.addAction(QStringLiteral("Learn Tap Message"));
    learn->setObjectName(QStringLiteral("LearnTapMessage"));
    learn->setCheckable(true);
    learn->setChecked(FMidi.Learning());
    connect(learn, &QAction::triggered, this, [this] { TApplication::Guard([this] { LearnTapMessage(); }); });

    menu.addSeparator();
    const TTapMessage startMessage = FMidi.StartMessage();
    // tkAny leaves this line out; any other kind is shown for reading only, as the item is
    // disabled.
    if (startMessage.Kind != TTapMessage::TKind::tkAny) {
        QAction* start = menu.addAction(QStringLiteral("Start/Stop: ") + ToQ(DescribeTapMessage(startMessage)));
        start->setObjectName(QStringLiteral("StartMessage"));
        start->setEnabled(false);
    }
    QAction* learnStart = menu.addAction(QStringLiteral("Learn Start/Stop Message"));
    learnStart->setObjectName(QStringLiteral("LearnStartMessage"));
    learnStart->setCheckable(true);
    learnStart->setChecked(FMidi.LearningStart());
    connect(learnStart, &QAction::triggered, this, [this] { TApplication::Guard([this] { LearnStartMessage(); }); });
}

} // namespace pulsino
