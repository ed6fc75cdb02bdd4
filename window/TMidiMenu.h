#pragma once
// The MIDI items of the window's right-click menu: "MIDI Tap In" and "MIDI
// Clock Out", each with a submenu of the other JACK clients' MIDI ports to
// connect it to. It keeps the window's [SYNC] settings current (so the close
// saves them), restores the functions at start without any box, turns MIDI
// notes and pedals into taps of the window, and tells the state in the items
// and in the window's tooltip and caption.
//
// A checked item is a wanted function: while JACK is absent or gone, the item
// says "(waiting for JACK)", the client is tried again about once a second,
// and the function comes back with its ports and stored connections when the
// server does. Nothing that happens at run time opens a box.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "FrameTapClock.h"
#include "JackClient.h"

class QAction;
class QMenu;

namespace pulsino {

class ISoundOutput;
class TForm1;

class TMidiMenu : public QObject {
    Q_OBJECT
public:
    // Adds the items to the window's popup menu and turns on what the settings
    // ask for; a failure then only shows in the items and the tooltip.
    explicit TMidiMenu(TForm1& form);
    ~TMidiMenu() override;

    // Turns a function on or off as its item does. When it cannot start, the
    // user who just asked for it (`byUser`) is told in a box and it stays off;
    // otherwise (a start with the stored choice) it waits for JACK.
    void SetEnabled(TMidiFunction function, bool on, bool byUser);
    // Whether the function runs now (a wanted one may be waiting for JACK).
    bool Enabled(TMidiFunction function) const { return Running(function); }
    // Whether the function is wanted and waits for a JACK server.
    bool Waiting(TMidiFunction function) const;

    // Hands the taps that came in to the window and notices the server's end
    // and ports that came or went. The client's wake-up descriptor runs it.
    void Poll();
    // One more try to open the client for the wanted functions (the retry
    // timer's work).
    void Retry();

    // Fills a port submenu with what JACK has now (as its opening does); the
    // taps' one also offers the choice of the message that taps.
    void FillPorts(TMidiFunction function);
    // "Forget Missing Ports": drops the stored ports that JACK does not have
    // now from both port lists (and so from the settings the close saves).
    // Needs the client open, as the submenus that offer it do.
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

    // The click through the client's audio port, when a JACK server answers
    // (the client is then open); null without one. The output must go before
    // this menu does.
    std::unique_ptr<ISoundOutput> MakeJackClick();
    // What that output does: the click on (opening the client for it when
    // needed; an empty text, else why not) and off (closing an idle client).
    std::string StartClick();
    void StopClick();

    // The JACK client; null until a JACK function was first turned on (its
    // module, and libjack with it, is loaded only then).
    IJackClient* Jack() { return FJack.get(); }
    QAction* Item(TMidiFunction function) const { return At(function).Item; }
    QMenu* PortMenu(TMidiFunction function) const { return At(function).Ports; }

signals:
    // The server ended under the click's port.
    void ClickStopped();

private:
    struct TFunction {
        QString Name;           // "MIDI Tap In"
        QAction* Item = nullptr;
        QMenu* Ports = nullptr;
        QString Problem;        // why it is off ("waiting for JACK", "no JACK server"); empty: none
    };

    TFunction& At(TMidiFunction function) { return FFunctions[Index(function)]; }
    const TFunction& At(TMidiFunction function) const { return FFunctions[Index(function)]; }
    static size_t Index(TMidiFunction function) { return function == TMidiFunction::mfTapIn ? 0 : 1; }
    bool& Wanted(TMidiFunction function);
    std::string& StoredPorts(TMidiFunction function);
    void ConnectStoredPorts(TMidiFunction function);
    void TogglePort(TMidiFunction function, const std::string& port, bool connect);
    void ServerStopped();
    bool OpenClient(std::string& problem);
    bool LoadJack(std::string& problem);
    bool Running(TMidiFunction function) const { return FJack && FJack->Enabled(function); }
    bool ClientOpen() const { return FJack && FJack->IsOpen(); }
    void StartFunction(TMidiFunction function);
    void CloseClientIfIdle();
    void KeepConnections();
    void FillPortItems(TMidiFunction function);
    bool AnyPortMissing();
    void AddTapMessageItems(QMenu& menu);
    void SelectTaps();
    void Refresh(TMidiFunction function);

    TForm1& FForm;
    std::unique_ptr<IJackClient> FJack; // loaded at first use
    TFrameTapClock FTapClock{48000};
    std::unique_ptr<QSocketNotifier> FWake; // the client's wake-ups; none without an eventfd
    QTimer FRetry;                          // while a wanted function waits for JACK
    QTimer FConnectionsSettle;              // a connection change is read once the graph settles
    std::array<TFunction, 2> FFunctions;
    TTapMessage FTapMessage; // the one that taps; any: every note and pedal
    bool FLearning = false;
    TTapMessage FStartMessage; // the one that starts and stops; any: none
    bool FLearningStart = false;
    // The transport's last request (run, from when), for a client made later.
    std::optional<std::pair<bool, int64_t>> FTransport;
};

// The port names of a setting: "a:x, b:y" -> {"a:x", "b:y"}.
std::vector<std::string> SplitPortList(const std::string& list);
std::string JoinPortList(const std::vector<std::string>& ports);

} // namespace pulsino
