#pragma once
// Start and Stop on the bar, in the window's right-click menu: "Start" (it
// reads "Stop" while running) and the S key from anywhere in the window,
// "Beats per Bar" and the click's loudness ("Click Level"), each showing its
// value, "Offsets…" for the clock and the click against the beat (applied
// while the dialog is open, so that they can be lined up by ear) and "Send
// Song Position". The choices are kept in the window's [SYNC] settings.

#include <QObject>

#include <cstdint>

class QAction;
class QActionGroup;
class QMenu;

namespace pulsino {

class TForm1;
class TTapKey;

class TTransportMenu : public QObject {
    Q_OBJECT
public:
    // Adds the items to the window's popup menu and hands the stored bar to the grid.
    explicit TTransportMenu(TForm1& form);
    ~TTransportMenu() override;

    // What the item and the S key do, asked at `nanos` (the monotonic clock).
    void Toggle(int64_t nanos);
    void SetBar(int beats);
    void SetClickLevel(int percent);

    QAction* Item() const { return FItem; }
    QMenu* BarMenu() const { return FBar; }
    QMenu* LevelMenu() const { return FLevel; }
    QAction* SongPositionItem() const { return FSongPosition; }
    // "Offsets…": the clock's and the click's offsets in a small dialog.
    void AskOffsets();

private:
    void Refresh();
    // The loudness items, made afresh as the submenu opens.
    void FillLevels();

    TForm1& FForm;
    QAction* FItem = nullptr;
    QMenu* FBar = nullptr;
    QMenu* FLevel = nullptr;
    QActionGroup* FLevelGroup = nullptr;
    QAction* FSongPosition = nullptr;
    TTapKey* FKey = nullptr;
};

} // namespace pulsino
