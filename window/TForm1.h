#pragma once
// The main window: the tap button and the tempo readouts, the delay table with
// its note pictures, the pitch panel, the popup menu and the auto-reset timer.
// It owns the tempo calculator and forwards its handlers to it; it applies the
// stored settings key by key while it is created and writes them when it closes.

#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "BeatGrid.h"
#include "CellEditors.h"
#include "TSpinEditor.h"
#include "Settings.h"
#include "SyncSettings.h"
#include "TEditorLink.h"
#include "TGroupBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TLabelLink.h"
#include "TPictureGrid.h"
#include "TRig.h"
#include "TempoCalculator.h"
#include "TTimedButton.h"
#include "TTimer.h"
#include "TTimerLink.h"
#include "TapClock.h"

class QAction;
class QMenu;
class QPushButton;
class QShortcut;
class QStyle;

namespace pulsino {

class TClickMenu;
class TMidiMenu;
class TTapKey;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // A 32-bit millisecond count that wraps at 2^32.
    using TTickSource = std::function<uint32_t()>;

    // Client sizes: the full layout, the compact one and the narrowest drag.
    static constexpr int kFullWidth = 497;
    static constexpr int kCompactWidth = 180;
    static constexpr int kMinWidth = 134;
    static constexpr int kClientHeight = 98;

    // Builds the window from its description, then runs FormCreate, which reads
    // the settings file at `settingsPath`. An error while doing so is shown and
    // the window is still usable.
    explicit TForm1(std::filesystem::path settingsPath = SettingsFilePath(),
                    TTickSource tickSource = &TForm1::TickCount, QWidget* parent = nullptr);
    ~TForm1() override;

    // The platform's millisecond tick: a monotonic clock cut to 32 bits. It
    // times a tap only where the input event brings no time of its own.
    static uint32_t TickCount();

    // Event handlers of the description.
    void FormCreate();
    void FormShow();
    void FormClose();
    // A tap made by an input event of time `eventTime` (ms; 0: it has none):
    // a click on "Tap" brings its press's time, the T key its own.
    void TapBtnClick(uint64_t eventTime);
    // A tap from outside the window's input (a MIDI note, say) at a known time on
    // the monotonic clock (SteadyNanos). It joins the open sequence like a click.
    void TapAt(int64_t steadyNanos);
    // The same tap counted in the window's fields alone: the rig had it
    // already (a MIDI note the rig's JACK functions took).
    void CountTapAt(int64_t steadyNanos);
    void ResetBtnClick();
    void LengthBtnClick();
    void Timer1Timer();
    void SourceEditChange();
    void SourceEditKeyDown(TCellEditor* sender, int& key);
    void Label5MouseEnter();
    void Label5MouseLeave();
    void Label5MouseDown(Qt::MouseButton button);
    void N1Click();

    // Reads the settings file key by key, applying each value before the next.
    void LoadSettings();
    // Gathers the settings from the window and writes them to the file.
    void SaveSettings();
    // SaveSettings with no box to answer (the desktop's session ends): a failure
    // is told on the standard error stream and the program goes on ending.
    void SaveSettingsQuietly() noexcept;

    bool StayOnTop() const { return FStayOnTop; }
    // The rig the window is a view of: the tempo, the grid, the transport,
    // the outputs' settings and states (TRig).
    TRig& Rig() { return FRig; }
    const TRig& Rig() const { return FRig; }
    // The rig's parts, for the window's items and tests.
    TBeatGrid& Grid() { return FRig.Grid(); }
    TSyncSettings& Sync() { return FRig.Sync(); }
    void SetSyncStatus(const QString& name, const QString& text) { FRig.SetStatus(name, text); }
    using TTempoCommit = TRig::TTempoCommit;
    void SetTempoCommit(TTempoCommit commit) { FRig.SetTempoCommit(std::move(commit)); }
    bool Running() const { return FRig.Running(); }
    void ToggleTransport(int64_t nanos) { FRig.ToggleTransport(nanos); }
    void SetTransport(bool run, int64_t nanos) { FRig.SetTransport(run, nanos); }
    using TTransportCommit = TRig::TTransportCommit;
    void SetTransportCommit(TTransportCommit commit) { FRig.SetTransportCommit(std::move(commit)); }
    void SetOutputOn(const QString& name, bool on) { FRig.SetOutputOn(name, on); }
    void SetLinkPeers(int peers) { FRig.SetLinkPeers(peers); }
    void SetOutputWaiting(const QString& name, const QString& what) { FRig.SetOutputWaiting(name, what); }
    TClickMenu* ClickMenu() const { return FClickMenu; }

    // Composes the window's caption from the rig's state: "Pulsino", and while
    // any output is on the grid's tempo ("Pulsino – 120.00 BPM") and Link's
    // peers (" · Link 2"), then what outputs wait for (" · waiting for
    // JACK"), each once, and " ▶" while running.
    void UpdateCaption();
    const TTempoCalculator& Calculator() const { return *FCalc; }
    const std::filesystem::path& SettingsPath() const { return FSettingsPath; }

    // Components, in the order of the description.
    TTimedButton* TapBtn = nullptr;
    QPushButton* ResetBtn = nullptr;
    TGroupBox* DelayGroup = nullptr;
    TImage* img2 = nullptr;
    TImage* img2a = nullptr;
    TImage* img2b = nullptr;
    TImage* img2c = nullptr;
    TImage* img4 = nullptr;
    TImage* img4a = nullptr;
    TImage* img4b = nullptr;
    TImage* img4c = nullptr;
    TImage* img8 = nullptr;
    TImage* img8a = nullptr;
    TImage* img8b = nullptr;
    TImage* img8c = nullptr;
    TImage* img16 = nullptr;
    TImage* img16a = nullptr;
    TImage* img16b = nullptr;
    TImage* img16c = nullptr;
    TNumericEditor* DelayEdit1 = nullptr;
    TNumericEditor* DelayEdit2 = nullptr;
    TNumericEditor* DelayEdit3 = nullptr;
    TNumericEditor* DelayEdit4 = nullptr;
    QPushButton* LengthBtn = nullptr;
    TGroupBox* PicthGroup = nullptr;
    TLabel* Label6 = nullptr;
    TLabel* Label7 = nullptr;
    TLabel* Label8 = nullptr;
    TSpinEditor* SourceEdit = nullptr;
    TSpinEditor* TargetEdit = nullptr;
    TNumericEditor* PitchEdit = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* CountLabel = nullptr;
    TLabel* Label5 = nullptr;
    TNumericEditor* TempoEdit = nullptr;
    TNumericEditor* TimeEdit = nullptr;
    TTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;

signals:
    // A tap gave the rig a new tempo `bpm` with that tap at `beatNanos`.
    void TempoMeasured(double bpm, qint64 beatNanos);
    // The transport runs (or stops) from `nanos` on.
    void TransportChanged(bool run, qint64 nanos);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateComponents();
    void BindEvents();
    void DescribeToolTips();
    void DescribeForScreenReaders();
    // Names each delay field by its note and value ("quarter note, 500 ms").
    void NameDelayFields();
    // Sets the described colours, or readable tints of them where the palette is dark.
    void ApplyColours();
    void PopupMenuFromKeyboard();
    // Gives the popup menu and its submenus the application's style with
    // readable check marks (TMenuStyle), anew when the application's style changes.
    void StyleMenus();
    void ApplySetting(TSettingKey key, const TSettings& settings);
    void KeepOnScreen();
    bool SaveForClose();
    void WriteSettingsFile(const TShowMessage& showMessage);
    void SetStayOnTop(bool stayOnTop);
    void ShowCompact();
    void Tap(uint32_t tick, int64_t nanos);
    int64_t EventTapNanos(uint32_t tick, int64_t handled);
    void UpdateWindowToolTip();

    std::filesystem::path FSettingsPath;
    TTickSource FTickSource;
    bool FStayOnTop = false;
    bool FApplyingColours = false;
    bool FIconShown = false; // set after the first paint
    bool FSaveFailed = false; // a close failed because the settings file could not be written
    QShortcut* FCancelKey = nullptr;
    // The menus' style; a child made after the menus, so that it outlives them.
    QStyle* FMenuStyle = nullptr;
    TTapClock FTapClock;
    TTapKey* FTapKey = nullptr;
    TClickMenu* FClickMenu = nullptr;
    TRig FRig;
    // The last tap timed by its tick, while the rig's run is open: later ticks
    // of the run count from it, so taps a whole number of milliseconds apart
    // measure exactly that.
    bool FTickAnchored = false;
    uint32_t FAnchorTick = 0;
    int64_t FAnchorNanos = 0;
    std::unique_ptr<TMidiMenu> FMidiMenu; // after the rig: it is closed before the grid goes

    // The calculator and its views of the controls; created with the controls.
    std::array<std::unique_ptr<TEditorLink>, 9> FEditorLinks;
    std::unique_ptr<TTimerLink> FTimerLink;
    std::unique_ptr<TLabelLink> FCountLink;
    std::unique_ptr<TLabelLink> FIndicatorLink;
    std::unique_ptr<TPictureGrid> FPictureGrid;
    std::unique_ptr<TTempoCalculator> FCalc;
};

// The program's main window, set by the program entry.
extern TForm1* Form1;

} // namespace pulsino
