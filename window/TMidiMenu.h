#pragma once
// The MIDI items of the window's right-click menu: "MIDI Tap In" and "MIDI
// Clock Out", each with a submenu of the other JACK clients' MIDI ports to
// connect it to. It keeps the window's [SYNC] settings current (so the close
// saves them), restores the functions at start without any box, turns MIDI
// notes and pedals into taps of the window, and tells the state in the items
// and in the window's tooltip.

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <string>
#include <vector>

#include "FrameTapClock.h"
#include "JackMidi.h"

class QAction;
class QMenu;

namespace pulsino {

class TForm1;

class TMidiMenu : public QObject {
    Q_OBJECT
public:
    // Adds the items to the window's popup menu and turns on what the settings
    // ask for; a failure then only shows in the items and the tooltip.
    explicit TMidiMenu(TForm1& form);
    ~TMidiMenu() override;

    // Turns a function on or off as its item does. A failure to turn it on
    // that the user asked for (`byUser`) is also shown in a message box.
    void SetEnabled(TMidiFunction function, bool on, bool byUser);
    bool Enabled(TMidiFunction function) const { return FJack.Enabled(function); }

    // Hands the taps that came in to the window and notices the server's end.
    // A timer runs it while the JACK client is open.
    void Poll();

    // Fills a port submenu with what JACK has now (as its opening does); the
    // taps' one also offers the choice of the message that taps.
    void FillPorts(TMidiFunction function);

    // "Learn Tap Message": the next Note On or Controller that comes in
    // becomes the only message that taps. "Any Note or Pedal" goes back to any.
    void LearnTapMessage();
    void TapAnyMessage();
    bool Learning() const { return FLearning; }
    // "Learn Start/Stop Message": the next Note On or Controller that comes in
    // starts and stops the transport from then on, and no longer taps.
    void LearnStartMessage();
    bool LearningStart() const { return FLearningStart; }
    TTapMessage StartMessage() const { return FStartMessage; }
    TTapMessage TapMessage() const { return FTapMessage; }

    TJackMidi& Jack() { return FJack; }
    QAction* Item(TMidiFunction function) const { return At(function).Item; }
    QMenu* PortMenu(TMidiFunction function) const { return At(function).Ports; }

private:
    struct TFunction {
        QString Name;           // "MIDI Tap In"
        QAction* Item = nullptr;
        QMenu* Ports = nullptr;
        QString Problem;        // why it is off although wanted ("no JACK server"); empty: none
    };

    TFunction& At(TMidiFunction function) { return FFunctions[Index(function)]; }
    const TFunction& At(TMidiFunction function) const { return FFunctions[Index(function)]; }
    static size_t Index(TMidiFunction function) { return function == TMidiFunction::mfTapIn ? 0 : 1; }
    bool& Wanted(TMidiFunction function);
    std::string& StoredPorts(TMidiFunction function);
    void ConnectStoredPorts(TMidiFunction function);
    void TogglePort(TMidiFunction function, const std::string& port, bool connect);
    void ServerStopped();
    void FillPortItems(TMidiFunction function);
    void AddTapMessageItems(QMenu& menu);
    void SelectTaps();
    void Refresh(TMidiFunction function);

    TForm1& FForm;
    TJackMidi FJack;
    TFrameTapClock FTapClock{48000};
    QTimer FPoll;
    std::array<TFunction, 2> FFunctions;
    TTapMessage FTapMessage; // the one that taps; any: every note and pedal
    bool FLearning = false;
    TTapMessage FStartMessage; // the one that starts and stops; any: none
    bool FLearningStart = false;
};

// The port names of a setting: "a:x, b:y" -> {"a:x", "b:y"}.
std::vector<std::string> SplitPortList(const std::string& list);
std::string JoinPortList(const std::vector<std::string>& ports);

} // namespace pulsino
