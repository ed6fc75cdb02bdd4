/*
 * Drives the rig's three JACK functions and its click over one shared client, with FRig.Sync()
 * holding what is wanted and which ports belong to it. Turning a function on leads through
 * SetEnabled to OpenClient, which loads and opens the client, and to StartFunction, which enables
 * the function and connects its stored ports. News comes back through the client's wake-up
 * descriptor into Poll, which handles a stopped server first, then ports, clock beats and taps,
 * and passes the last two to the rig. Whether a function runs is asked of the client each time, so
 * code that needs the old state must read it before closing the client. Publish turns a function's
 * state into the rig's status line and tells the views.
 */
#include "TMidiRig.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "RigGuard.h"
#include "ClickRenderer.h"
#include "SoundOutput.h"
#include "TRig.h"

namespace pulsino {

namespace {

constexpr TMidiFunction kFunctions[] = {TMidiFunction::mfTapIn, TMidiFunction::mfClockOut,
                                         TMidiFunction::mfAudioTapIn};

// Each function's [SYNC] keys, in TMidiRig::Index's order: whether it is
// wanted, and the ports it keeps.
struct TFunctionKeys {
    // Pointers to members let one row both read and write its settings in whatever TSyncSettings
    // the rig holds. A row out of order would turn on one function and store the ports of another.
    bool TSyncSettings::*Wanted;
    std::string TSyncSettings::*Ports;
};
constexpr TFunctionKeys kKeys[] = {{&TSyncSettings::MidiTap, &TSyncSettings::TapFrom},
                                   {&TSyncSettings::MidiClock, &TSyncSettings::ClockTo},
                                   {&TSyncSettings::AudioTap, &TSyncSettings::AudioFrom}};

// While a wanted function waits, JACK is looked for this often: calm, yet a
// server that comes back is found within a second or two. Without a server
// libjack answers at once, so a try costs next to nothing.
constexpr int kRetryMilliseconds = 1000;
// JACK tells a client that goes of its ports' disconnection a moment before
// their end; the stored connections are read once both have arrived, so that
// a port that went stays stored for its return.
constexpr int kConnectionsSettleMilliseconds = 250;

// More than a text for the user: Waiting() compares a function's problem with it, so storing this
// string is what puts a function that is not running into the waiting state.
const QString kWaitingForJack = QStringLiteral("waiting for JACK");

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// The click on the JACK client's own audio port, beside the MIDI ports.
class TJackClickOutput final : public ISoundOutput {
public:
    explicit TJackClickOutput(TMidiRig& menu) : FMenu(menu) {}
    ~TJackClickOutput() override { Stop(); }

    // Returns an empty text on success, also when the click already runs. StartClick opens the
    // client if needed, so after a success Jack() is not null and the lines below can use it.
    std::string Start() override
    {
        if (FRunning)
            return {};
        std::string why = FMenu.StartClick();
        FRunning = why.empty();
        // The client may have been loaded only just now, so the loudness and offset kept from
        // earlier Tune calls are handed to it here.
        if (FRunning)
            FMenu.Jack()->TuneClick(FLoudness, FOffsetNanos);
        // The sample rate is rounded to a whole number for the text: 44100.0 reads "44100 Hz".
        // After a failed start the description is empty.
        FDescription = FRunning ? FMenu.Jack()->ServerName() + ", " +
                                      std::to_string(std::lround(FMenu.Jack()->SampleRate())) + " Hz, " +
                                      FMenu.Jack()->ClickPortName()
                                : std::string();
        return why;
    }
    // A second call returns at once, so the destructor can follow an explicit Stop. Since it calls
    // back into FMenu, the TMidiRig must outlive this output.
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
    // FRunning stays true until Stop is called. A click the client no longer has enabled in that
    // time was therefore not ended from here, and is told as the server's end.
    std::optional<std::string> Failure() const override
    {
        if (FRunning && !FMenu.Jack()->ClickEnabled())
            return std::string("the JACK server stopped");
        return std::nullopt;
    }
    uint64_t Buffers() const noexcept override { return FMenu.Jack()->Cycles(); }
    uint64_t Clicks() const noexcept override { return FMenu.Jack() ? FMenu.Jack()->ClickCount() : 0; }
    // Kept even while there is no client, so that the next Start applies the latest values.
    void Tune(int loudness, int64_t offsetNanos) noexcept override
    {
        FLoudness = loudness;
        FOffsetNanos = offsetNanos;
        if (FMenu.Jack())
            FMenu.Jack()->TuneClick(loudness, offsetNanos);
    }

private:
    TMidiRig& FMenu;
    int FLoudness = TClickRenderer::kDefaultLoudness;
    int64_t FOffsetNanos = 0;
    bool FRunning = false;
    std::string FDescription;
};

} // namespace

// Only opens the client and makes the output; the click itself goes on in the output's Start. The
// reason for a failure is dropped, and null alone tells the caller that no client could be opened.
std::unique_ptr<ISoundOutput> TMidiRig::MakeJackClick()
{
    std::string problem;
    if (!ClientOpen() && !OpenClient(problem))
        return nullptr;
    // Opening the client also starts every wanted function that was waiting, so their status has
    // to be told again.
    for (const TMidiFunction each : kFunctions)
        Publish(each);
    return std::make_unique<TJackClickOutput>(*this);
}

std::string TMidiRig::StartClick()
{
    std::string problem;
    if (!ClientOpen() && !OpenClient(problem))
        return problem;
    if (!FJack->EnableClick(true)) {
        // The client may have been opened for the click alone; it is closed again unless a
        // function runs on it.
        CloseClientIfIdle();
        return "JACK did not take the click";
    }
    return {};
}

void TMidiRig::StopClick()
{
    // The click goes off first: CloseClientIfIdle takes an enabled click as a reason to keep the
    // client open.
    if (FJack)
        FJack->EnableClick(false);
    CloseClientIfIdle();
}

// Splits at commas, trims blanks and tabs, and drops empty pieces and repeats while keeping the
// order: "a:x, b:y,,a:x" gives {"a:x", "b:y"}.
std::vector<std::string> SplitPortList(const std::string& list)
{
    std::vector<std::string> ports;
    size_t start = 0;
    // With `<=` an empty list or a trailing comma gives one last empty piece, which is dropped
    // below. For "a:x, b:y" (8 characters) the pieces start at 0 and 4; the next start, 9, ends
    // the loop.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string port = list.substr(start, end - start);
        const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
        port.erase(port.begin(), std::find_if_not(port.begin(), port.end(), blank));
        // base() of the reverse iterator points just behind the last character that is not blank,
        // so only the tail goes. A piece of nothing but blanks is already empty after the line
        // above.
        port.erase(std::find_if_not(port.rbegin(), port.rend(), blank).base(), port.end());
        if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
        start = end + 1;
    }
    return ports;
}

// Writes commas without blanks, {"a:x", "b:y"} as "a:x,b:y", and does not look for repeats;
// SplitPortList drops them on reading.
std::string JoinPortList(const std::vector<std::string>& ports)
{
    std::string list;
    for (const std::string& port : ports)
        list += (list.empty() ? "" : ",") + port;
    return list;
}

TMidiRig::TMidiRig(TRig& rig, QObject* parent) : QObject(parent), FRig(rig)
{
    // The request is remembered even without a client, and LoadJack hands the last one to a client
    // made later.
    connect(&FRig, &TRig::TransportChanged, this, [this](bool run, qint64 nanos) {
        FTransport = {run, nanos};
        if (FJack)
            FJack->RequestTransport(run, nanos);
    });
    FRetry.setInterval(kRetryMilliseconds);
    connect(&FRetry, &QTimer::timeout, this, [this] { RigGuard([this] { Retry(); }); });
    // Starting a running QTimer begins its interval anew, so a burst of connection changes leads
    // to one KeepConnections, 250 ms after the last of them.
    FConnectionsSettle.setSingleShot(true);
    FConnectionsSettle.setInterval(kConnectionsSettleMilliseconds);
    connect(&FConnectionsSettle, &QTimer::timeout, this, [this] { RigGuard([this] { KeepConnections(); }); });
}

// The notifier goes before the client closes, so that nothing watches the client's descriptor any
// more by then.
TMidiRig::~TMidiRig()
{
    FRetry.stop();
    FWake.reset();
    if (FJack)
        FJack->Close();
}

// Reads the learned messages before it turns anything on, so that a client loaded on the way gets
// the right rule from LoadJack. The first function that manages to open the client starts all
// wanted ones; the later rounds then find theirs running.
void TMidiRig::Restore()
{
    // A damaged stored message reads as any, and is stored so at the close.
    FTapMessage = ParseTapMessage(FRig.Sync().TapMsg);
    FRig.Sync().TapMsg = FormatTapMessage(FTapMessage);
    FStartMessage = ParseTapMessage(FRig.Sync().StartMsg);
    FRig.Sync().StartMsg = FormatTapMessage(FStartMessage);
    SelectTaps();
    for (const TMidiFunction function : kFunctions)
        if (Wanted(function))
            SetEnabled(function, true, false);
    PublishAll();
}

// The name is also the key under which Publish sets the rig's status and output state, so a
// changed text changes that key too.
QString TMidiRig::Name(TMidiFunction function)
{
    switch (function) {
    case TMidiFunction::mfTapIn:
        return QStringLiteral("MIDI Tap In");
    case TMidiFunction::mfClockOut:
        return QStringLiteral("MIDI Clock Out");
    case TMidiFunction::mfAudioTapIn:
        break;
    }
    return QStringLiteral("Audio Tap In");
}

size_t TMidiRig::Index(TMidiFunction function)
{
    switch (function) {
    case TMidiFunction::mfTapIn:
        return 0;
    case TMidiFunction::mfClockOut:
        return 1;
    case TMidiFunction::mfAudioTapIn:
        break;
    }
    return 2;
}

// Loads the client once and keeps it; closing it later leaves the object and its settings in
// place. A new client knows nothing of the rig's settings, so all of them are handed over here,
// before it is first opened.
bool TMidiRig::LoadJack(std::string& problem)
{
    if (FJack)
        return true;
    FJack = LoadJackClient(FRig.Grid(), problem);
    if (!FJack)
        return false;
    SelectTaps();
    FJack->SetListenSensitivity(FRig.Sync().AudioLevel);
    // Widened to 64 bits before multiplying: an offset of 3000 gives 3,000,000,000, more than a
    // 32-bit int holds.
    FJack->SetClockOffset(int64_t{FRig.Sync().ClockOffset} * 1'000'000);
    FJack->SendSongPosition(FRig.Sync().SongPosition);
    FJack->FollowClock(FRig.Sync().ClockIn);
    if (FTransport)
        FJack->RequestTransport(FTransport->first, FTransport->second);
    // Taps and the server's news wake this thread through the client's
    // descriptor; nothing runs while nothing happens.
    if (FJack->WakeFd() >= 0) {
        FWake = std::make_unique<QSocketNotifier>(FJack->WakeFd(), QSocketNotifier::Read);
        // Drained before Poll reads: a wake-up that arrives during Poll stays pending and runs it
        // again, while draining afterwards could swallow news Poll had not seen.
        connect(FWake.get(), &QSocketNotifier::activated, this, [this] {
            FJack->DrainWake();
            RigGuard([this] { Poll(); });
        });
    }
    return true;
}

bool TMidiRig::Waiting(TMidiFunction function) const
{
    return !Running(function) && FProblems[Index(function)] == kWaitingForJack;
}

// Returns a reference into the settings, so assigning to it changes what the close will save.
bool& TMidiRig::Wanted(TMidiFunction function) { return FRig.Sync().*kKeys[Index(function)].Wanted; }

bool TMidiRig::AnyWanted()
{
    return std::any_of(std::begin(kFunctions), std::end(kFunctions),
                       [this](TMidiFunction each) { return Wanted(each); });
}

std::string& TMidiRig::StoredPorts(TMidiFunction function) { return FRig.Sync().*kKeys[Index(function)].Ports; }

const std::string& TMidiRig::StoredPorts(TMidiFunction function) const
{
    return FRig.Sync().*kKeys[Index(function)].Ports;
}

int TMidiRig::Sensitivity() const { return FRig.Sync().AudioLevel; }

// Out-of-range values are clamped, not refused, and kept even without a client; LoadJack passes
// them on later. The status line names the level, hence the Publish.
void TMidiRig::SetSensitivity(int dbfs)
{
    FRig.Sync().AudioLevel = std::clamp(dbfs, kMinAudioLevel, kMaxAudioLevel);
    if (FJack)
        FJack->SetListenSensitivity(FRig.Sync().AudioLevel);
    Publish(TMidiFunction::mfAudioTapIn);
}

// Turning on ends in one of three ways: running, refused with the reason returned (byUser), or
// waiting with the retry timer started and an empty answer. Turning off also ends a wait, since it
// clears the problem text and the wish.
std::string TMidiRig::SetEnabled(TMidiFunction function, bool on, bool byUser)
{
    QString& problemText = FProblems[Index(function)];
    if (on) {
        if (Running(function)) {
            Publish(function);
            return {};
        }
        // Set before OpenClient, which starts exactly the wanted functions and clears the problems
        // of the others. The StartFunction below then often finds the function running and returns
        // at once.
        Wanted(function) = true;
        std::string problem;
        if (ClientOpen() || OpenClient(problem)) {
            StartFunction(function);
        } else if (byUser) {
            // Only the user who just asked is told, and the function stays
            // off; another function that waits goes on waiting.
            Wanted(function) = false;
            problemText = ToQ(problem);
            Publish(function);
            return problem;
        } else {
            problemText = kWaitingForJack;
            FRetry.start();
        }
    } else {
        // Learning needs Tap In, so turning it off gives up both kinds of learning, and the client
        // is told the rule without them.
        if (function == TMidiFunction::mfTapIn && (FLearning || FLearningStart)) {
            FLearning = false;
            FLearningStart = false;
            SelectTaps();
        }
        if (FJack) {
            FJack->Enable(function, false);
            FJack->DisconnectAll(function);
        }
        // The MIDI clock comes in on the tap port, so without Tap In it can no longer lead the
        // tempo.
        if (function == TMidiFunction::mfTapIn)
            FRig.ClockLost();
        problemText.clear();
        // Cleared before CloseClientIfIdle, which stops the retry timer only when no function is
        // wanted.
        Wanted(function) = false;
        CloseClientIfIdle();
        // DisconnectAll above also cut the ports the start/stop message needs. If another function
        // or the click kept the client open, they are connected again here.
        ConnectForStartMessage();
    }
    PublishAll();
    return {};
}

// On failure `problem` holds the reason and nothing has been started. On success the retry timer
// is stopped and every wanted function runs, so callers that did not ask for those functions
// publish them too.
bool TMidiRig::OpenClient(std::string& problem)
{
    if (!LoadJack(problem))
        return false;
    problem = FJack->Open();
    if (!problem.empty())
        return false;
    // The sample rate is known only once the client is open, and a server that comes back may run
    // at another one, so each opening makes a new tap clock. At 48000 Hz, 480 frames last 10 ms;
    // at 96000 Hz, only 5 ms.
    FTapClock = TFrameTapClock(FJack->SampleRate());
    FRetry.stop();
    // A hand-turned function's failure no longer holds now that JACK answers;
    // a wanted one starts below, whichever asked first.
    for (const TMidiFunction each : kFunctions)
        if (!Wanted(each))
            FProblems[Index(each)].clear();
    for (const TMidiFunction each : kFunctions)
        if (Wanted(each))
            StartFunction(each);
    ConnectForStartMessage();
    return true;
}

// Does nothing while Tap In runs, because StartFunction has then connected the same ports already.
void TMidiRig::ConnectForStartMessage()
{
    if (ClientOpen() && !Running(TMidiFunction::mfTapIn) && FStartMessage.Kind != TTapMessage::TKind::tkAny)
        ConnectStoredPorts(TMidiFunction::mfTapIn);
}

// Needs an open client. SetEnabled and OpenClient can both come here for the same function, so one
// that already runs is left alone.
void TMidiRig::StartFunction(TMidiFunction function)
{
    if (Running(function))
        return;
    FJack->Enable(function, true);
    FProblems[Index(function)].clear();
    Wanted(function) = true;
    ConnectStoredPorts(function);
    // Comes after the connecting, since the loop is read from the connections just made.
    CheckClockLoop();
}

// Decides two things apart: the retry timer depends on what is wanted, the client on what runs. A
// function that only waits therefore keeps the timer going but does not hold the client open.
void TMidiRig::CloseClientIfIdle()
{
    if (!AnyWanted())
        FRetry.stop();
    const bool anyRunning = std::any_of(std::begin(kFunctions), std::end(kFunctions),
                                        [this](TMidiFunction each) { return Running(each); });
    if (!anyRunning && !(FJack && FJack->ClickEnabled())) {
        // A pending read of the connections is dropped, as they go with the client and must not be
        // taken for the user's choice.
        FConnectionsSettle.stop();
        if (FJack)
            FJack->Close();
    }
}

// A failed try changes no status: the functions go on showing that they wait, and the timer comes
// round again. A successful one stops the timer inside OpenClient.
void TMidiRig::Retry()
{
    std::string problem;
    if (ClientOpen() || !OpenClient(problem))
        return;
    for (const TMidiFunction each : kFunctions)
        Publish(each);
}

void TMidiRig::KeepConnections()
{
    // Connections made or broken elsewhere (a patchbay) are kept as if chosen
    // here; a stored port that is gone now stays for its return.
    for (const TMidiFunction function : kFunctions) {
        if (!Running(function))
            continue;
        const std::vector<std::string> now = FJack->Connections(function);
        const std::vector<std::string> stored = SplitPortList(StoredPorts(function));
        std::vector<std::string> kept;
        // With a, b and c stored, b and d connected now and c gone from the server, the result is
        // b, c, d: a exists but was disconnected, so it is dropped; c stays for its return; d is
        // new and goes last.
        for (const std::string& port : stored)
            if (std::find(now.begin(), now.end(), port) != now.end() || !FJack->PortExists(port))
                kept.push_back(port);
        for (const std::string& port : now)
            if (std::find(kept.begin(), kept.end(), port) == kept.end())
                kept.push_back(port);
        // Stored ports keep their order in `kept`, so a different order from the client alone does
        // not count as a change.
        if (kept != stored) {
            StoredPorts(function) = JoinPortList(kept);
            Publish(function);
        }
    }
    CheckClockLoop();
}

// The setting is written first because CheckClockLoop reads it to tell the client. Without an open
// client only the setting changes; StartFunction's check applies it later.
void TMidiRig::SetFollowClock(bool on)
{
    FRig.Sync().ClockIn = on;
    CheckClockLoop();
    if (!on)
        FRig.ClockLost();
    Publish(TMidiFunction::mfTapIn);
}

bool TMidiRig::FollowClock() const { return FRig.Sync().ClockIn; }

void TMidiRig::CheckClockLoop()
{
    if (!ClientOpen())
        return;
    const bool loops = FJack->ClockLoops();
    // Told before the early return below, since the setting may have changed while the loop state
    // stayed the same.
    FJack->FollowClock(FRig.Sync().ClockIn && !loops);
    if (loops == FClockLoops)
        return;
    FClockLoops = loops;
    if (loops)
        FRig.ClockLost(); // never our own ticks back as the leader
    Publish(TMidiFunction::mfTapIn);
}

void TMidiRig::TakeClockNews()
{
    TClockNews news;
    while (FJack->NextClockNews(news)) {
        const TClockInEvent& event = news.Event;
        switch (event.Kind) {
        case TClockInEvent::TKind::ckBeat: {
            const double rate = FJack->SampleRate();
            // Frames per beat turned into beats per minute. With MIDI clock's 24 ticks to a beat,
            // 1000 frames per tick at 48000 Hz give 48000 * 60 / 24000 = 120 BPM.
            const double bpm = rate * 60 / (event.FramesPerTick * TMidiClockIn::kTicksPerBeat);
            // The clock out puts this beat on its own frame, should the grid take it.
            FJack->TapTimed(std::llround(event.Frame), news.Nanos);
            // Read before ClockBeat, which can make the clock the leader. Only a beat that found
            // it not leading is published, so a steady clock does not redraw the views at each
            // beat.
            const bool led = FRig.ClockLeads();
            // The errors are converted to the units of the values beside them: a TempoError of
            // 0.001 at 120 BPM becomes 0.12 BPM, and a FrameError of 48 frames at 48000 Hz becomes
            // 1,000,000 ns.
            FRig.ClockBeat(bpm, news.Nanos, event.Beat, event.Renumbered, bpm * event.TempoError,
                           event.FrameError * 1e9 / rate);
            if (!led)
                Publish(TMidiFunction::mfTapIn);
            break;
        }
        case TClockInEvent::TKind::ckStart:
            FRig.ClockTransport(true, news.Nanos);
            break;
        case TClockInEvent::TKind::ckStop:
            FRig.ClockTransport(false, news.Nanos);
            break;
        case TClockInEvent::TKind::ckLost:
            FRig.ClockLost();
            Publish(TMidiFunction::mfTapIn);
            break;
        }
    }
}

void TMidiRig::ConnectStoredPorts(TMidiFunction function)
{
    // A stored port that is not there now is skipped, and kept for when it is.
    for (const std::string& port : SplitPortList(StoredPorts(function)))
        if (FJack->PortExists(port))
            FJack->Connect(function, port);
}

// The port is taken off the list first, so it can't be stored twice, and comes back at the end
// only if the connection succeeds: connecting a in "a,b" stores "b,a". A port that could not be
// connected is left unstored.
void TMidiRig::TogglePort(TMidiFunction function, const std::string& port, bool connect)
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
    Publish(function);
}

// Functions that are off are checked too, as their stored ports are kept as well. Without an open
// client the answer is false, because a port's absence can't be told then.
bool TMidiRig::AnyPortMissing() const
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

// The client's ports come first, then stored ones it does not list: a and b offered with "b,c"
// stored give a, b, c.
std::vector<std::string> TMidiRig::PortChoices(TMidiFunction function) const
{
    if (!Running(function))
        return {};
    std::vector<std::string> ports = FJack->PeerPorts(function);
    for (const std::string& port : SplitPortList(StoredPorts(function)))
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    return ports;
}

bool TMidiRig::Stored(TMidiFunction function, const std::string& port) const
{
    const std::vector<std::string> stored = SplitPortList(StoredPorts(function));
    return std::find(stored.begin(), stored.end(), port) != stored.end();
}

void TMidiRig::ForgetMissingPorts()
{
    // Without a server nothing can be told missing.
    if (!ClientOpen())
        return;
    for (const TMidiFunction function : kFunctions) {
        std::vector<std::string> ports = SplitPortList(StoredPorts(function));
        std::erase_if(ports, [this](const std::string& port) { return !FJack->PortExists(port); });
        StoredPorts(function) = JoinPortList(ports);
        Publish(function);
    }
}

// Learning begins only while Tap In runs; otherwise the flag ends up false. It replaces a tap
// message being learned, since the next message can serve only one of the two.
void TMidiRig::LearnStartMessage()
{
    FLearningStart = Running(TMidiFunction::mfTapIn);
    FLearning = false;
    SelectTaps();
    Publish(TMidiFunction::mfTapIn);
}

void TMidiRig::LearnTapMessage()
{
    FLearning = Running(TMidiFunction::mfTapIn);
    FLearningStart = false;
    SelectTaps();
    Publish(TMidiFunction::mfTapIn);
}

// Leaves the start/stop message alone; SelectTaps hands it over again unchanged.
void TMidiRig::TapAnyMessage()
{
    FLearning = false;
    FTapMessage = {};
    FRig.Sync().TapMsg.clear();
    SelectTaps();
    Publish(TMidiFunction::mfTapIn);
}

// The client has one learning flag for both kinds; which kind a message is for is decided in Poll.
// Without a client nothing is lost, because LoadJack calls this again.
void TMidiRig::SelectTaps()
{
    if (!FJack)
        return;
    FJack->SelectTaps(TTapRule{FTapMessage, FLearning || FLearningStart});
    FJack->SelectStartMessage(FStartMessage);
}

// Each part takes all its news in one go. The stopped server comes first and ends the run, because
// ServerStopped closes the client that the rest would read from.
void TMidiRig::Poll()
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
            Publish(function);
        }
        ConnectForStartMessage();
    }
    if (FJack->TakeConnectionsChanged())
        FConnectionsSettle.start();
    // Clock news goes ahead of the taps, so that TapAt sees whether the clock leads as of now.
    TakeClockNews();
    // Without a callback no sequence counts as open, so the tap clock's sequence is ended on each
    // run.
    if (!FSequenceOpen || !FSequenceOpen())
        FTapClock.EndSequence();
    TMidiTap tap;
    while (FJack->NextTap(tap)) {
        if (tap.FromSound) {
            // An attack in the sound taps as a note at its frame would; none
            // is learned. One the callback found just before the turn-off is dropped.
            if (Running(TMidiFunction::mfAudioTapIn))
                TapAt(tap);
            continue;
        }
        // Handled ahead of the learning and of the Tap In check, so the start/stop message also
        // works with Tap In off.
        if (tap.StartStop) {
            FRig.ToggleTransport(tap.Nanos);
            continue;
        }
        if (FLearningStart) {
            // The message learned starts and stops from the next one on, and taps no more.
            FLearningStart = false;
            FStartMessage = tap.Message;
            FRig.Sync().StartMsg = FormatTapMessage(FStartMessage);
            // Also switches the client's learning off; until the client has the new rule, the
            // checks further down sort out what still comes through.
            SelectTaps();
            Publish(TMidiFunction::mfTapIn);
            continue;
        }
        if (FLearning) {
            // The message learned taps from the next one on.
            FLearning = false;
            FTapMessage = tap.Message;
            FRig.Sync().TapMsg = FormatTapMessage(FTapMessage);
            SelectTaps();
            Publish(TMidiFunction::mfTapIn);
            continue;
        }
        // Taps the callback took while it still learned, before it had the
        // rule; none while Tap In is off (the start message alone is read).
        if (!Running(TMidiFunction::mfTapIn) || (FTapMessage.Kind != TTapMessage::TKind::tkAny && tap.Message != FTapMessage) ||
            (FStartMessage.Kind != TTapMessage::TKind::tkAny && tap.Message == FStartMessage))
            continue;
        TapAt(tap);
    }
}

// Shared by MIDI taps and sound attacks. The tap's frame is turned into a steady time, measured
// within the open sequence if there is one, and the same time goes to the client, the rig and the
// listeners. While a MIDI clock leads, the client gets its timed beats from TakeClockNews instead.
void TMidiRig::TapAt(const TMidiTap& tap)
{
    const bool sequenceOpen = FSequenceOpen && FSequenceOpen();
    const int64_t nanos = FTapClock.TapNanos(tap.Frame, tap.Nanos, sequenceOpen);
    if (!FRig.ClockLeads())
        FJack->TapTimed(tap.Frame, nanos); // before the grid can have it
    FRig.Tap(nanos, tap.FromSound);
    emit Tapped(nanos);
}

// Running() and ClickEnabled() ask the client, so which functions wait and whether the click was
// on are both settled before Close.
void TMidiRig::ServerStopped()
{
    FRig.ClockLost();
    FClockLoops = false;
    // The functions stay wanted and come back with the server; the settings
    // keep them for the next start too.
    for (const TMidiFunction function : kFunctions)
        if (Running(function))
            FProblems[Index(function)] = kWaitingForJack;
    const bool clicked = FJack->ClickEnabled();
    FConnectionsSettle.stop();
    FJack->Close();
    if (AnyWanted())
        FRetry.start();
    for (const TMidiFunction function : kFunctions)
        Publish(function);
    // Sent last, when the client is closed and each function published, so a receiver that calls
    // back in finds the final state.
    if (clicked)
        emit ClickStopped();
}

// Builds one of three texts: on with its ports, waiting, or off with a reason. A function that is
// off without a problem gets an empty status, which replaces its earlier one.
void TMidiRig::Publish(TMidiFunction function)
{
    const QString name = Name(function);
    const QString& problem = Problem(function);
    const bool on = Running(function);
    const bool waiting = Waiting(function);
    QString status;
    if (on) {
        QStringList connected;
        QStringList missing;
        // Sorted by whether the port exists now; the connection itself is not asked for. With
        // "a:x,b:y" stored and b:y gone, the text has "from a:x" and later "not found: b:y".
        for (const std::string& port : SplitPortList(StoredPorts(function)))
            (FJack->PortExists(port) ? connected : missing) << ToQ(port);
        const QString direction = function == TMidiFunction::mfClockOut ? QStringLiteral("to") : QStringLiteral("from");
        status = connected.isEmpty() ? QStringLiteral("%1: on, no port connected").arg(name)
                                     : QStringLiteral("%1: on, %2 %3").arg(name, direction, connected.join(QStringLiteral(", ")));
        if (function == TMidiFunction::mfAudioTapIn)
            status += QStringLiteral("; taps from the sound's attacks above %1 dBFS")
                          .arg(FRig.Sync().AudioLevel < 0 ? QStringLiteral("\u2212%1").arg(-FRig.Sync().AudioLevel)
                                                           : QStringLiteral("0"));
        if (!missing.isEmpty())
            status += QStringLiteral("; not found: ") + missing.join(QStringLiteral(", "));
        if (function == TMidiFunction::mfTapIn && FLearning)
            status += QStringLiteral("; learning the message that taps");
        else if (function == TMidiFunction::mfTapIn && FLearningStart)
            status += QStringLiteral("; learning the message that starts and stops");
        else if (function == TMidiFunction::mfTapIn && FTapMessage.Kind != TTapMessage::TKind::tkAny)
            status += QStringLiteral("; taps: ") + ToQ(DescribeTapMessage(FTapMessage));
        // The loop is told first: while the clock out comes back in, it is not followed, so the
        // text about following must not appear.
        if (function == TMidiFunction::mfTapIn && FClockLoops && FollowClock())
            status += QStringLiteral("; MIDI clock not followed: the clock out comes back in");
        else if (function == TMidiFunction::mfTapIn && FRig.ClockLeads())
            status += QStringLiteral("; following the MIDI clock from ") +
                      (connected.isEmpty() ? QStringLiteral("a port") : connected.join(QStringLiteral(", ")));
        // Which server answered: a desktop may run JACK or PipeWire.
        status += QStringLiteral(" (%1)").arg(ToQ(FJack->ServerName()));
    } else if (waiting) {
        status = QStringLiteral("%1: %2").arg(name, problem);
    } else if (!problem.isEmpty()) {
        status = QStringLiteral("%1: off (%2)").arg(name, problem);
    }
    FRig.SetStatus(name, status);
    if (function == TMidiFunction::mfClockOut)
        FRig.SetOutputOn(name, on);
    // An empty text takes back an earlier wait, so this is called in each state, not only while
    // waiting.
    FRig.SetOutputWaiting(name, waiting ? problem : QString());
    emit Changed();
}

void TMidiRig::PublishAll()
{
    for (const TMidiFunction function : kFunctions)
        Publish(function);
}

} // namespace pulsino
