#pragma once
// The click in the main window, a view of the rig's click (TClickRig): the
// "Click" item of the popup menu and the C key toggle it; the item is checked
// while the click is wanted and says "(no sound server)" while it waits for
// one. A user's own turn-on that fails is told in a box.

#include <QObject>
#include <QString>

#include <cstdint>

#include "TClickRig.h"

class QAction;

namespace pulsino {

class TForm1;
class TTapKey;

class TClickMenu : public QObject {
    Q_OBJECT
public:
    // The tooltip line's name.
    static inline const QString kStatusName = TClickRig::kStatusName;
    // The item's text while the click waits for a sound server, before its key.
    static inline const QString kWaitingText = QStringLiteral("Click (no sound server)");

    // Adds the item after "Float Window" and the C key to `form`.
    explicit TClickMenu(TForm1& form);
    ~TClickMenu() override;

    // Restores the stored choice (TClickRig::Restore).
    void Restore() { FClick.Restore(); }
    // What the item and the C key do: the click on or off. When it cannot
    // start, the error is raised for the caller to show and the click stays off.
    void Toggle();
    bool On() const { return FClick.On(); }
    void Tune() { FClick.Tune(); }
    bool Waiting() const { return FClick.Waiting(); }
    uint64_t Clicks() const { return FClick.Clicks(); }
    QAction* Item() const { return FItem; }
    void OutputFailed() { FClick.OutputFailed(); }

private:
    // Draws the item from the rig's click.
    void Refresh();

    TClickRig& FClick;
    QAction* FItem = nullptr;
    TTapKey* FKey = nullptr;
};

} // namespace pulsino
