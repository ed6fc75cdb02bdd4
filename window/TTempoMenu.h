#pragma once
// Hands on the tempo during a show: the "Tempo" submenu of the window's menu
// and its keys, which work wherever the focus is in the window. D doubles
// and H halves the tempo the outputs follow, ] and [ nudge it by 0.1 BPM, }
// and { by 1 BPM, and "Set Tempo…" takes a typed one; each from the grid's
// next beat, in the same count (TRig::SetTempo). The window's own fields
// measure taps as before.

#include <QObject>

#include <vector>

class QAction;
class QMenu;

namespace pulsino {

class TForm1;
class TTapKey;
class TRig;

class TTempoMenu : public QObject {
    Q_OBJECT
public:
    explicit TTempoMenu(TForm1& form);
    ~TTempoMenu() override;

    QMenu* Menu() const { return FMenu; }
    // "Set Tempo…": a small window-modal dialog with the present tempo;
    // Enter sends it.
    void AskTempo();

private:
    TForm1& FForm;
    TRig& FRig;
    QMenu* FMenu = nullptr;
    std::vector<TTapKey*> FKeys;
};

} // namespace pulsino
