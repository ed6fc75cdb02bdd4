#pragma once
// The life of the rig's JACK functions, "MIDI Tap In", "MIDI Clock Out" and
// "Audio Tap In" (the attacks in the sound on the listening port tap):
// it loads the JACK client at the first turn-on, opens it when a server
// answers, restores each function's stored connections, keeps the [SYNC]
// keys of ports and learned messages current (so the close saves them), and
// turns the notes and pedals and the attacks that come in into taps of the rig. The click on
// the client's audio port is made here too, for the click's own life.
//
// One output's life: wanted (the user turned it on, or the settings did) →
// waiting while no server answers, with the reason, the client tried again
// about once a second → running with its ports and connections → waiting
// again when the server goes, and running again by itself when it is back.
// Nothing of this opens a box: the state is told through Changed and the
// rig's status lines and caption parts; the view draws the items from it.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FrameTapClock.h"
#include "JackClient.h"

namespace pulsino {

class ISoundOutput;
class TRig;

class TMidiRig : public QObject {
    Q_OBJECT
public:
    // Follows `rig`'s grid and transport, keeps its settings; nothing starts yet.
    explicit TMidiRig(TRig& rig, QObject* parent = nullptr);
    ~TMidiRig() override;

    // What the last run had on comes back; without a server it waits for one.
    void Restore();
    // Whether the window's taps are in an open sequence (a MIDI tap then
    // counts from the sequence's clock); none: never.
    void SetSequenceOpen(std::function<bool()> open) { FSequenceOpen = std::move(open); }

    // The functions' names, as the user knows them ("MIDI Tap In").
    static QString Name(TMidiFunction function);
    // Where each function's state is kept in arrays: 0, 1, 2.
    static size_t Index(TMidiFunction function);

    // Turns a function on or off. When it cannot start, a user who just asked
    // for it (`byUser`) gets the reason back and it stays off; otherwise (a
    // start with the stored choice) it waits for JACK and the answer is empty.
    std::string SetEnabled(TMidiFunction function, bool on, bool byUser);
    // Whether the function runs now (a wanted one may be waiting for JACK),
    // is wanted and waits, and why it is off or waits (empty: it is not).
    bool Running(TMidiFunction function) const { return FJack && FJack->Enabled(function); }
    bool Waiting(TMidiFunction function) const;
    const QString& Problem(TMidiFunction function) const { return FProblems[Index(function)]; }

    // Hands the taps that came in to the rig and notices the server's end and
    // ports that came or went. The client's wake-up descriptor runs it.
    void Poll();
    // One more try to open the client for the wanted functions (the retry
    // timer's work).
    void Retry();

    // The ports the function can be connected to now, the stored ones that
    // are gone included (so that they can be dropped); empty while it is off.
    std::vector<std::string> PortChoices(TMidiFunction function) const;
    bool PortExists(const std::string& port) const { return FJack && FJack->PortExists(port); }
    bool Stored(TMidiFunction function, const std::string& port) const;
    bool Connected(TMidiFunction function, const std::string& port) const
    {
        return FJack && FJack->Connected(function, port);
    }
    // Connects or disconnects a port, as chosen; unchecked, a port that is not
    // found is no longer stored.
    void TogglePort(TMidiFunction function, const std::string& port, bool connect);
    // Whether a stored port of either function is missing now, and drops all
    // such from both lists (and so from the settings the close saves).
    bool AnyPortMissing() const;
    void ForgetMissingPorts();

    // "Learn Tap Message": the next Note On, or controller pressed as a
    // switch or pedal (TMidiTapParser says which; a wheel sweeping is none),
    // becomes the only message that taps. "Any Note or Pedal" goes back to any.
    void LearnTapMessage();
    void TapAnyMessage();
    bool Learning() const { return FLearning; }
    // "Learn Start/Stop Message": the next such Note On or controller starts
    // and stops the transport from then on, and no longer taps.
    void LearnStartMessage();
    bool LearningStart() const { return FLearningStart; }
    TTapMessage StartMessage() const { return FStartMessage; }
    TTapMessage TapMessage() const { return FTapMessage; }

    // "Follow MIDI Clock": a clock coming in on the tap port leads the tempo
    // while Tap In is on (TRig::ClockBeat); kept in the settings. A clock
    // that can be our own come back through the connections (TClockLoops)
    // is not followed, and the item says so.
    void SetFollowClock(bool on);
    bool FollowClock() const;
    bool ClockLoops() const { return FClockLoops; }

    // "Sensitivity": hits in the sound quieter than `dbfs` (kMinAudioLevel
    // to kMaxAudioLevel) tap nothing; kept in AUDIOLEVEL and heard at once.
    void SetSensitivity(int dbfs);
    int Sensitivity() const;

    // The click through the client's audio port, when a JACK server answers
    // (the client is then open); null without one. The output must go before
    // this object does.
    std::unique_ptr<ISoundOutput> MakeJackClick();
    // What that output does: the click on (opening the client for it when
    // needed; an empty text, else why not) and off (closing an idle client).
    std::string StartClick();
    void StopClick();

    // The JACK client; null until a JACK function was first turned on (its
    // module, and libjack with it, is loaded only then).
    IJackClient* Jack() { return FJack.get(); }
    const IJackClient* Jack() const { return FJack.get(); }

signals:
    // A function's state, ports or learned messages changed: views redraw.
    void Changed();
    // A MIDI note or pedal, or an attack in the sound, tapped at `nanos`
    // (SteadyNanos), after the rig had it.
    void Tapped(qint64 nanos);
    // The server ended under the click's port.
    void ClickStopped();

private:
    bool& Wanted(TMidiFunction function);
    bool AnyWanted();
    // A tap at its frame into the rig, the window's fields and the clock.
    void TapAt(const TMidiTap& tap);
    std::string& StoredPorts(TMidiFunction function);
    const std::string& StoredPorts(TMidiFunction function) const;
    void ConnectStoredPorts(TMidiFunction function);
    // With Tap In off, its stored ports stay connected while the client is
    // open and a start/stop message is learned: that message works alone.
    void ConnectForStartMessage();
    void ServerStopped();
    bool OpenClient(std::string& problem);
    bool LoadJack(std::string& problem);
    bool ClientOpen() const { return FJack && FJack->IsOpen(); }
    void StartFunction(TMidiFunction function);
    void CloseClientIfIdle();
    void KeepConnections();
    void SelectTaps();
    // Reads the connections for a loop of the clock, and tells the client
    // whether to follow what comes in.
    void CheckClockLoop();
    void TakeClockNews();
    // Tells the rig the function's state (status line, caption) and the views.
    void Publish(TMidiFunction function);
    void PublishAll();

    TRig& FRig;
    std::function<bool()> FSequenceOpen;
    std::unique_ptr<IJackClient> FJack; // loaded at first use
    TFrameTapClock FTapClock{48000};
    std::unique_ptr<QSocketNotifier> FWake; // the client's wake-ups; none without an eventfd
    QTimer FRetry;                          // while a wanted function waits for JACK
    QTimer FConnectionsSettle;              // a connection change is read once the graph settles
    std::array<QString, 3> FProblems;       // why each is off or waits; empty: none
    TTapMessage FTapMessage; // the one that taps; any: every note and pedal
    bool FLearning = false;
    TTapMessage FStartMessage; // the one that starts and stops; any: none
    bool FLearningStart = false;
    bool FClockLoops = false;
    // The transport's last request (run, from when), for a client made later.
    std::optional<std::pair<bool, int64_t>> FTransport;
};

// The port names of a setting: "a:x, b:y" -> {"a:x", "b:y"}.
std::vector<std::string> SplitPortList(const std::string& list);
std::string JoinPortList(const std::vector<std::string>& ports);

} // namespace pulsino
