#pragma once
// The JACK items of the window's right-click menu, a view of the rig's JACK
// functions (TMidiRig): "MIDI Tap In", "MIDI Clock Out" and "Audio Tap In",
// each with a submenu of the other JACK clients' ports to connect it to, the
// MIDI taps' one with the choice of the message that taps, and the taps from
// sound's "Sensitivity". The items show the state the
// rig tells (on; "(waiting for JACK)"; off with the reason) and hand the
// user's choices to it; only a user's own turn-on that fails opens a box.

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <string>

#include "TMidiRig.h"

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

    // Turns a function on or off as its item does. When it cannot start, the
    // user who just asked for it (`byUser`) is told in a box and it stays off;
    // otherwise (a start with the stored choice) it waits for JACK.
    void SetEnabled(TMidiFunction function, bool on, bool byUser);
    // Whether the function runs now (a wanted one may be waiting for JACK).
    bool Enabled(TMidiFunction function) const { return FMidi.Running(function); }
    // Whether the function is wanted and waits for a JACK server.
    bool Waiting(TMidiFunction function) const { return FMidi.Waiting(function); }

    // The rig's work, for tests that drive it by hand.
    void Poll() { FMidi.Poll(); }
    void Retry() { FMidi.Retry(); }

    // Fills a port submenu with what JACK has now (as its opening does); the
    // taps' one also offers the choice of the message that taps.
    void FillPorts(TMidiFunction function);
    // "Forget Missing Ports".
    void ForgetMissingPorts() { FMidi.ForgetMissingPorts(); }

    // "Learn Tap Message", "Any Note or Pedal", "Learn Start/Stop Message".
    void LearnTapMessage() { FMidi.LearnTapMessage(); }
    void TapAnyMessage() { FMidi.TapAnyMessage(); }
    bool Learning() const { return FMidi.Learning(); }
    void LearnStartMessage() { FMidi.LearnStartMessage(); }
    bool LearningStart() const { return FMidi.LearningStart(); }
    TTapMessage StartMessage() const { return FMidi.StartMessage(); }
    TTapMessage TapMessage() const { return FMidi.TapMessage(); }


    IJackClient* Jack() { return FMidi.Jack(); }
    QAction* Item(TMidiFunction function) const { return FItems[Index(function)]; }
    QMenu* PortMenu(TMidiFunction function) const { return FPorts[Index(function)]; }
    // "Follow MIDI Clock".
    QAction* FollowClockItem() const { return FFollowClock; }
    QMenu* SensitivityMenu() const { return FSensitivity; }

private:
    static size_t Index(TMidiFunction function) { return TMidiRig::Index(function); }
    void FillPortItems(TMidiFunction function);
    void AddTapMessageItems(QMenu& menu);
    // Draws the items from the rig's state.
    void Refresh();

    TForm1& FForm;
    TMidiRig& FMidi;
    std::array<QAction*, 3> FItems{};
    std::array<QMenu*, 3> FPorts{};
    QMenu* FSensitivity = nullptr;
    QAction* FFollowClock = nullptr;
};

} // namespace pulsino
