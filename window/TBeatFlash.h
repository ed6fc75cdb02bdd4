#pragma once
// The rig's beat on the window: while any output is on, the Tap button's face
// flashes on every beat of the grid the outputs follow, in a brighter tint on
// a bar's first beat. Each flash is scheduled for its beat from the grid (a
// precise timer to the beat's moment, never a polling one) and lasts a tenth
// of a second or half a beat, whichever is shorter; only the button's colour
// changes, never the layout. "Show the Beat" in the menu turns it off
// ([SYNC] SHOWBEAT).

#include <QObject>
#include <QPalette>
#include <QTimer>

#include <cstdint>

class QAction;

namespace pulsino {

class TForm1;

class TBeatFlash : public QObject {
    Q_OBJECT
public:
    explicit TBeatFlash(TForm1& form);

    // Flashes shown so far, and whether the last was a bar's first beat.
    uint64_t Flashes() const { return FFlashes; }
    bool LastAccented() const { return FLastAccented; }
    // When the last flash was scheduled for, and when it began (SteadyNanos).
    int64_t LastBeatNanos() const { return FLastBeatNanos; }
    int64_t LastFlashNanos() const { return FLastFlashNanos; }
    QAction* Item() const { return FItem; }

    // Looks at the rig again: the next beat is scheduled, or none.
    void Schedule();

private:
    void Flash();
    void Unflash();

    TForm1& FForm;
    QAction* FItem = nullptr;
    QTimer FNext; // to the next beat's moment
    QTimer FOff;  // ends the flash
    int64_t FBeatNanos = 0; // the beat FNext waits for
    int64_t FBeatNumber = 0;
    bool FFlashing = false;
    QPalette FPalette; // the button's own, restored after each flash
    uint64_t FFlashes = 0;
    bool FLastAccented = false;
    int64_t FLastBeatNanos = 0;
    int64_t FLastFlashNanos = 0;
};

} // namespace pulsino
