#include "TMidiMenu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Application.h"
#include "ClickRenderer.h"
#include "SoundOutput.h"
#include "TForm1.h"

namespace pulsino {

namespace {

constexpr TMidiFunction kFunctions[] = {TMidiFunction::mfTapIn, TMidiFunction::mfClockOut};

// While a wanted function waits, JACK is looked for this often: calm, yet a
// server that comes back is found within a second or two. Without a server
// libjack answers at once, so a try costs next to nothing.
constexpr int kRetryMilliseconds = 1000;
// JACK tells a client that goes of its ports' disconnection a moment before
// their end; the stored connections are read once both have arrived, so that
// a port that went stays stored for its return.
constexpr int kConnectionsSettleMilliseconds = 250;

const QString kWaitingForJack = QStringLiteral("waiting for JACK");

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The click on the JACK client's own audio port, beside the MIDI ports.
class TJackClickOutput final : public ISoundOutput {
public:
    explicit TJackClickOutput(TMidiMenu& menu) : FMenu(menu) {}
    ~TJackClickOutput() override { Stop(); }

    std::string Start() override
    {
        if (FRunning)
            return {};
        std::string why = FMenu.StartClick();
        FRunning = why.empty();
        if (FRunning)
            FMenu.Jack()->TuneClick(FLoudness, FOffsetNanos);
        FDescription = FRunning ? FMenu.Jack()->ServerName() + ", " +
                                      std::to_string(std::lround(FMenu.Jack()->SampleRate())) + " Hz, " +
                                      FMenu.Jack()->ClickPortName()
                                : std::string();
        return why;
    }
    void Stop() noexcept override
    {
        if (!FRunning)
            return;
        FRunning = false;
        FDescription.clear();
        FMenu.StopClick();
    }
    bool Running() const noexcept override { return FRunning; }
    const std::string& Description() const noexcept override { return FDescription; }
    std::optional<std::string> Failure() const override
    {
        if (FRunning && !FMenu.Jack()->ClickEnabled())
            return std::string("the JACK server stopped");
        return std::nullopt;
    }
    uint64_t Buffers() const noexcept override { return FMenu.Jack()->Cycles(); }
    uint64_t Clicks() const noexcept override { return FMenu.Jack() ? FMenu.Jack()->ClickCount() : 0; }
    void Tune(int loudness, int64_t offsetNanos) noexcept override
    {
        FLoudness = loudness;
        FOffsetNanos = offsetNanos;
        if (FMenu.Jack())
            FMenu.Jack()->TuneClick(loudness, offsetNanos);
    }

private:
    TMidiMenu& FMenu;
    int FLoudness = TClickRenderer::kDefaultLoudness;
    int64_t FOffsetNanos = 0;
    bool FRunning = false;
    std::string FDescription;
};

} // namespace

std::unique_ptr<ISoundOutput> TMidiMenu::MakeJackClick()
{
    std::string problem;
    if (!ClientOpen() && !OpenClient(problem))
        return nullptr;
    for (const TMidiFunction each : kFunctions)
        Refresh(each);
    return std::make_unique<TJackClickOutput>(*this);
}

std::string TMidiMenu::StartClick()
{
    std::string problem;
    if (!ClientOpen() && !OpenClient(problem))
        return problem;
    if (!FJack->EnableClick(true)) {
        CloseClientIfIdle();
        return "JACK did not take the click";
    }
    return {};
}

void TMidiMenu::StopClick()
{
    if (FJack)
        FJack->EnableClick(false);
    CloseClientIfIdle();
}

std::vector<std::string> SplitPortList(const std::string& list)
{
    std::vector<std::string> ports;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string port = list.substr(start, end - start);
        const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
        port.erase(port.begin(), std::find_if_not(port.begin(), port.end(), blank));
        port.erase(std::find_if_not(port.rbegin(), port.rend(), blank).base(), port.end());
        if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
        start = end + 1;
    }
    return ports;
}

std::string JoinPortList(const std::vector<std::string>& ports)
{
    std::string list;
    for (const std::string& port : ports)
        list += (list.empty() ? "" : ",") + port;
    return list;
}

TMidiMenu::TMidiMenu(TForm1& form) : QObject(&form), FForm(form)
{
    setObjectName(QStringLiteral("MidiMenu"));
    FFunctions[0].Name = QStringLiteral("MIDI Tap In");
    FFunctions[1].Name = QStringLiteral("MIDI Clock Out");
    const QString portMenus[] = {QStringLiteral("Tap In From"), QStringLiteral("Clock Out To")};
    const char* names[] = {"MidiTapIn", "MidiClockOut"};
    QMenu* menu = form.PopupMenu1;
    menu->addSeparator();
    for (const TMidiFunction function : kFunctions) {
        TFunction& f = At(function);
        f.Item = menu->addAction(f.Name);
        f.Item->setObjectName(QString::fromLatin1(names[Index(function)]));
        f.Item->setCheckable(true);
        connect(f.Item, &QAction::triggered, this,
                [this, function](bool on) { TApplication::Guard([&] { SetEnabled(function, on, true); }); });
        f.Ports = menu->addMenu(portMenus[Index(function)]);
        f.Ports->setObjectName(QString::fromLatin1(names[Index(function)]) + QStringLiteral("Ports"));
        f.Ports->setFont(menu->font());
        connect(f.Ports, &QMenu::aboutToShow, this, [this, function] { TApplication::Guard([&] { FillPorts(function); }); });
    }
    // A damaged stored message reads as any, and is stored so at the close.
    FTapMessage = ParseTapMessage(FForm.Sync().TapMsg);
    FForm.Sync().TapMsg = FormatTapMessage(FTapMessage);
    FStartMessage = ParseTapMessage(FForm.Sync().StartMsg);
    FForm.Sync().StartMsg = FormatTapMessage(FStartMessage);
    SelectTaps();
    connect(&form, &TForm1::TransportChanged, this, [this](bool run, qint64 nanos) {
        FTransport = {run, nanos};
        if (FJack)
            FJack->RequestTransport(run, nanos);
    });
    FRetry.setInterval(kRetryMilliseconds);
    connect(&FRetry, &QTimer::timeout, this, [this] { TApplication::Guard([this] { Retry(); }); });
    FConnectionsSettle.setSingleShot(true);
    FConnectionsSettle.setInterval(kConnectionsSettleMilliseconds);
    connect(&FConnectionsSettle, &QTimer::timeout, this, [this] { TApplication::Guard([this] { KeepConnections(); }); });

    // What the last run had on comes back; without a server the items wait for it.
    for (const TMidiFunction function : kFunctions) {
        if (Wanted(function))
            SetEnabled(function, true, false);
        Refresh(function);
    }
}

TMidiMenu::~TMidiMenu()
{
    FRetry.stop();
    FWake.reset();
    if (FJack)
        FJack->Close();
}

bool TMidiMenu::LoadJack(std::string& problem)
{
    if (FJack)
        return true;
    FJack = LoadJackClient(FForm.Grid(), problem);
    if (!FJack)
        return false;
    SelectTaps();
    FJack->SetClockOffset(int64_t{FForm.Sync().ClockOffset} * 1'000'000);
    if (FTransport)
        FJack->RequestTransport(FTransport->first, FTransport->second);
    // Taps and the server's news wake this thread through the client's
    // descriptor; nothing runs while nothing happens.
    if (FJack->WakeFd() >= 0) {
        FWake = std::make_unique<QSocketNotifier>(FJack->WakeFd(), QSocketNotifier::Read);
        connect(FWake.get(), &QSocketNotifier::activated, this, [this] {
            FJack->DrainWake();
            TApplication::Guard([this] { Poll(); });
        });
    }
    return true;
}

bool TMidiMenu::Waiting(TMidiFunction function) const
{
    return !Running(function) && At(function).Problem == kWaitingForJack;
}

bool& TMidiMenu::Wanted(TMidiFunction function)
{
    return function == TMidiFunction::mfTapIn ? FForm.Sync().MidiTap : FForm.Sync().MidiClock;
}

std::string& TMidiMenu::StoredPorts(TMidiFunction function)
{
    return function == TMidiFunction::mfTapIn ? FForm.Sync().TapFrom : FForm.Sync().ClockTo;
}

void TMidiMenu::SetEnabled(TMidiFunction function, bool on, bool byUser)
{
    TFunction& f = At(function);
    if (on) {
        if (Running(function)) {
            Refresh(function);
            return;
        }
        Wanted(function) = true;
        std::string problem;
        if (ClientOpen() || OpenClient(problem)) {
            StartFunction(function);
        } else if (byUser) {
            // Only the user who just asked is told, and the item stays off;
            // another function that waits goes on waiting.
            Wanted(function) = false;
            f.Problem = ToQ(problem);
            Refresh(function);
            TApplication::ShowMessage(f.Name.toStdString() + " cannot start: " + problem +
                                      ".\nStart JACK or PipeWire (with its JACK support, pipewire-jack) and turn it "
                                      "on again.");
            return;
        } else {
            f.Problem = kWaitingForJack;
            FRetry.start();
        }
    } else {
        if (function == TMidiFunction::mfTapIn && (FLearning || FLearningStart)) {
            FLearning = false;
            FLearningStart = false;
            SelectTaps();
        }
        if (FJack) {
            FJack->Enable(function, false);
            FJack->DisconnectAll(function);
        }
        f.Problem.clear();
        Wanted(function) = false;
        CloseClientIfIdle();
    }
    for (const TMidiFunction each : kFunctions)
        Refresh(each);
}

bool TMidiMenu::OpenClient(std::string& problem)
{
    if (!LoadJack(problem))
        return false;
    problem = FJack->Open();
    if (!problem.empty())
        return false;
    FTapClock = TFrameTapClock(FJack->SampleRate());
    FRetry.stop();
    // A hand-turned function's failure no longer holds now that JACK answers;
    // a wanted one starts below, whichever asked first.
    for (const TMidiFunction each : kFunctions)
        if (!Wanted(each))
            At(each).Problem.clear();
    for (const TMidiFunction each : kFunctions)
        if (Wanted(each))
            StartFunction(each);
    return true;
}

void TMidiMenu::StartFunction(TMidiFunction function)
{
    if (Running(function))
        return;
    FJack->Enable(function, true);
    At(function).Problem.clear();
    Wanted(function) = true;
    ConnectStoredPorts(function);
}

void TMidiMenu::CloseClientIfIdle()
{
    const bool anyWanted = std::any_of(std::begin(kFunctions), std::end(kFunctions),
                                       [this](TMidiFunction each) { return Wanted(each); });
    if (!anyWanted)
        FRetry.stop();
    if (!Running(TMidiFunction::mfTapIn) && !Running(TMidiFunction::mfClockOut) &&
        !(FJack && FJack->ClickEnabled())) {
        FConnectionsSettle.stop();
        if (FJack)
            FJack->Close();
    }
}

void TMidiMenu::Retry()
{
    std::string problem;
    if (ClientOpen() || !OpenClient(problem))
        return;
    for (const TMidiFunction each : kFunctions)
        Refresh(each);
}

void TMidiMenu::KeepConnections()
{
    // Connections made or broken elsewhere (a patchbay) are kept as if chosen
    // here; a stored port that is gone now stays for its return.
    for (const TMidiFunction function : kFunctions) {
        if (!Running(function))
            continue;
        const std::vector<std::string> now = FJack->Connections(function);
        const std::vector<std::string> stored = SplitPortList(StoredPorts(function));
        std::vector<std::string> kept;
        for (const std::string& port : stored)
            if (std::find(now.begin(), now.end(), port) != now.end() || !FJack->PortExists(port))
                kept.push_back(port);
        for (const std::string& port : now)
            if (std::find(kept.begin(), kept.end(), port) == kept.end())
                kept.push_back(port);
        if (kept != stored) {
            StoredPorts(function) = JoinPortList(kept);
            Refresh(function);
        }
    }
}

void TMidiMenu::ConnectStoredPorts(TMidiFunction function)
{
    // A stored port that is not there now is skipped, and kept for when it is.
    for (const std::string& port : SplitPortList(StoredPorts(function)))
        if (FJack->PortExists(port))
            FJack->Connect(function, port);
}

void TMidiMenu::TogglePort(TMidiFunction function, const std::string& port, bool connect)
{
    if (!FJack)
        return;
    std::vector<std::string> ports = SplitPortList(StoredPorts(function));
    ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
    if (connect) {
        if (FJack->Connect(function, port))
            ports.push_back(port);
    } else {
        FJack->Disconnect(function, port);
    }
    StoredPorts(function) = JoinPortList(ports);
    Refresh(function);
}

void TMidiMenu::FillPorts(TMidiFunction function)
{
    TFunction& f = At(function);
    f.Ports->clear();
    FillPortItems(function);
    // Which message taps is chosen while the taps are on: learning needs them.
    if (function == TMidiFunction::mfTapIn && Running(function))
        AddTapMessageItems(*f.Ports);
}

void TMidiMenu::FillPortItems(TMidiFunction function)
{
    TFunction& f = At(function);
    const auto placeholder = [&](const QString& text) { f.Ports->addAction(text)->setEnabled(false); };
    if (!Running(function)) {
        placeholder(QStringLiteral("(turn %1 on to choose ports)").arg(f.Name));
        return;
    }
    const std::vector<std::string> stored = SplitPortList(StoredPorts(function));
    std::vector<std::string> ports = FJack->PeerPorts(function);
    // Stored ports that are gone stay listed, so that they can be dropped.
    for (const std::string& port : stored)
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    if (ports.empty()) {
        placeholder(QStringLiteral("(no MIDI ports)"));
        return;
    }
    for (const std::string& port : ports) {
        const bool present = FJack->PortExists(port);
        QAction* action = f.Ports->addAction(present ? ToQ(port) : ToQ(port) + QStringLiteral(" (not found)"));
        action->setCheckable(true);
        action->setChecked(present ? FJack->Connected(function, port)
                                   : std::find(stored.begin(), stored.end(), port) != stored.end());
        action->setData(ToQ(port));
        // Unchecked, a port that is not found is no longer stored, and so no longer listed.
        connect(action, &QAction::triggered, this, [this, function, port](bool connect) {
            TApplication::Guard([&] { TogglePort(function, port, connect); });
        });
    }
    if (AnyPortMissing()) {
        f.Ports->addSeparator();
        QAction* forget = f.Ports->addAction(QStringLiteral("Forget Missing Ports"));
        forget->setObjectName(QStringLiteral("ForgetMissingPorts"));
        connect(forget, &QAction::triggered, this, [this] { TApplication::Guard([this] { ForgetMissingPorts(); }); });
    }
}

bool TMidiMenu::AnyPortMissing()
{
    if (!ClientOpen())
        return false;
    for (const TMidiFunction function : kFunctions) {
        for (const std::string& port : SplitPortList(StoredPorts(function)))
            if (!FJack->PortExists(port))
                return true;
    }
    return false;
}

void TMidiMenu::ForgetMissingPorts()
{
    // Without a server nothing can be told missing.
    if (!ClientOpen())
        return;
    for (const TMidiFunction function : kFunctions) {
        std::vector<std::string> ports = SplitPortList(StoredPorts(function));
        std::erase_if(ports, [this](const std::string& port) { return !FJack->PortExists(port); });
        StoredPorts(function) = JoinPortList(ports);
        Refresh(function);
    }
}

void TMidiMenu::AddTapMessageItems(QMenu& menu)
{
    menu.addSeparator();
    if (FTapMessage.Kind != TTapMessage::TKind::tkAny) {
        QAction* learned = menu.addAction(ToQ(DescribeTapMessage(FTapMessage)));
        learned->setObjectName(QStringLiteral("LearnedTapMessage"));
        learned->setCheckable(true);
        learned->setChecked(!FLearning);
        // Choosing it again changes nothing; it only shows which message taps.
        connect(learned, &QAction::triggered, learned, [this, learned] { learned->setChecked(!FLearning); });
    }
    QAction* any = menu.addAction(QStringLiteral("Any Note or Pedal"));
    any->setObjectName(QStringLiteral("AnyTapMessage"));
    any->setCheckable(true);
    any->setChecked(FTapMessage.Kind == TTapMessage::TKind::tkAny && !FLearning);
    connect(any, &QAction::triggered, this, [this] { TApplication::Guard([this] { TapAnyMessage(); }); });
    QAction* learn = menu.addAction(QStringLiteral("Learn Tap Message"));
    learn->setObjectName(QStringLiteral("LearnTapMessage"));
    learn->setCheckable(true);
    learn->setChecked(FLearning);
    connect(learn, &QAction::triggered, this, [this] { TApplication::Guard([this] { LearnTapMessage(); }); });

    menu.addSeparator();
    if (FStartMessage.Kind != TTapMessage::TKind::tkAny) {
        QAction* start = menu.addAction(QStringLiteral("Start/Stop: ") + ToQ(DescribeTapMessage(FStartMessage)));
        start->setObjectName(QStringLiteral("StartMessage"));
        start->setEnabled(false);
    }
    QAction* learnStart = menu.addAction(QStringLiteral("Learn Start/Stop Message"));
    learnStart->setObjectName(QStringLiteral("LearnStartMessage"));
    learnStart->setCheckable(true);
    learnStart->setChecked(FLearningStart);
    connect(learnStart, &QAction::triggered, this, [this] { TApplication::Guard([this] { LearnStartMessage(); }); });
}

void TMidiMenu::LearnStartMessage()
{
    FLearningStart = Running(TMidiFunction::mfTapIn);
    FLearning = false;
    SelectTaps();
    Refresh(TMidiFunction::mfTapIn);
}

void TMidiMenu::LearnTapMessage()
{
    FLearning = Running(TMidiFunction::mfTapIn);
    FLearningStart = false;
    SelectTaps();
    Refresh(TMidiFunction::mfTapIn);
}

void TMidiMenu::TapAnyMessage()
{
    FLearning = false;
    FTapMessage = {};
    FForm.Sync().TapMsg.clear();
    SelectTaps();
    Refresh(TMidiFunction::mfTapIn);
}

void TMidiMenu::SelectTaps()
{
    if (!FJack)
        return;
    FJack->SelectTaps(TTapRule{FTapMessage, FLearning || FLearningStart});
    FJack->SelectStartMessage(FStartMessage);
}

void TMidiMenu::Poll()
{
    if (!ClientOpen())
        return;
    if (FJack->ServerGone()) {
        ServerStopped();
        return;
    }
    if (FJack->TakePortsChanged()) {
        // A stored port that comes back (a device plugged in again) is connected again.
        for (const TMidiFunction function : kFunctions) {
            if (Running(function))
                ConnectStoredPorts(function);
            Refresh(function);
        }
    }
    if (FJack->TakeConnectionsChanged())
        FConnectionsSettle.start();
    if (FForm.Calculator().TapCount() == 0)
        FTapClock.EndSequence();
    TMidiTap tap;
    while (FJack->NextTap(tap)) {
        if (tap.StartStop) {
            FForm.ToggleTransport(tap.Nanos);
            continue;
        }
        if (FLearningStart) {
            // The message learned starts and stops from the next one on, and taps no more.
            FLearningStart = false;
            FStartMessage = tap.Message;
            FForm.Sync().StartMsg = FormatTapMessage(FStartMessage);
            SelectTaps();
            Refresh(TMidiFunction::mfTapIn);
            continue;
        }
        if (FLearning) {
            // The message learned taps from the next one on.
            FLearning = false;
            FTapMessage = tap.Message;
            FForm.Sync().TapMsg = FormatTapMessage(FTapMessage);
            SelectTaps();
            Refresh(TMidiFunction::mfTapIn);
            continue;
        }
        // Taps the callback took while it still learned, before it had the rule.
        if ((FTapMessage.Kind != TTapMessage::TKind::tkAny && tap.Message != FTapMessage) ||
            (FStartMessage.Kind != TTapMessage::TKind::tkAny && tap.Message == FStartMessage))
            continue;
        const bool sequenceOpen = FForm.Calculator().TapCount() > 0;
        const int64_t nanos = FTapClock.TapNanos(tap.Frame, tap.Nanos, sequenceOpen);
        FJack->TapTimed(tap.Frame, nanos); // before the grid can have it
        FForm.TapAt(nanos);
    }
}

void TMidiMenu::ServerStopped()
{
    // The functions stay wanted and come back with the server; the settings
    // keep them for the next start too.
    for (const TMidiFunction function : kFunctions)
        if (Running(function))
            At(function).Problem = kWaitingForJack;
    const bool clicked = FJack->ClickEnabled();
    FConnectionsSettle.stop();
    FJack->Close();
    if (Wanted(TMidiFunction::mfTapIn) || Wanted(TMidiFunction::mfClockOut))
        FRetry.start();
    for (const TMidiFunction function : kFunctions)
        Refresh(function);
    if (clicked)
        emit ClickStopped();
}

void TMidiMenu::Refresh(TMidiFunction function)
{
    TFunction& f = At(function);
    const bool on = Running(function);
    const bool waiting = Waiting(function);
    f.Item->setChecked(on || waiting);
    f.Item->setText(f.Problem.isEmpty() ? f.Name : QStringLiteral("%1 (%2)").arg(f.Name, f.Problem));

    QString status;
    if (on) {
        QStringList connected;
        QStringList missing;
        for (const std::string& port : SplitPortList(StoredPorts(function)))
            (FJack->PortExists(port) ? connected : missing) << ToQ(port);
        const QString direction = function == TMidiFunction::mfTapIn ? QStringLiteral("from") : QStringLiteral("to");
        status = connected.isEmpty() ? QStringLiteral("%1: on, no port connected").arg(f.Name)
                                     : QStringLiteral("%1: on, %2 %3").arg(f.Name, direction, connected.join(QStringLiteral(", ")));
        if (!missing.isEmpty())
            status += QStringLiteral("; not found: ") + missing.join(QStringLiteral(", "));
        if (function == TMidiFunction::mfTapIn && FLearning)
            status += QStringLiteral("; learning the message that taps");
        else if (function == TMidiFunction::mfTapIn && FLearningStart)
            status += QStringLiteral("; learning the message that starts and stops");
        else if (function == TMidiFunction::mfTapIn && FTapMessage.Kind != TTapMessage::TKind::tkAny)
            status += QStringLiteral("; taps: ") + ToQ(DescribeTapMessage(FTapMessage));
        // Which server answered: a desktop may run JACK or PipeWire.
        status += QStringLiteral(" (%1)").arg(ToQ(FJack->ServerName()));
    } else if (waiting) {
        status = QStringLiteral("%1: %2").arg(f.Name, f.Problem);
    } else if (!f.Problem.isEmpty()) {
        status = QStringLiteral("%1: off (%2)").arg(f.Name, f.Problem);
    }
    FForm.SetSyncStatus(f.Name, status);
    if (function == TMidiFunction::mfClockOut)
        FForm.SetOutputOn(f.Name, on);
    FForm.SetOutputWaiting(f.Name, waiting ? f.Problem : QString());
}

} // namespace pulsino
