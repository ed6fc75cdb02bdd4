#pragma once
// The click in the main window: the "Click" item of the popup menu and the C
// key toggle it, the choice is kept in the outputs' settings, and a line of the
// window's tooltip tells where it plays or why it cannot. The sound device is
// opened only while the click is on. Where a JACK server answers, the click
// plays through JACK (a port of its own beside the MIDI ports); elsewhere
// through the desktop's sound server.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;

namespace pulsino {

class ISoundOutput;
class TForm1;
class TTapKey;

class TClickMenu : public QObject {
    Q_OBJECT
public:
    // The tooltip line's name.
    static inline const QString kStatusName = QStringLiteral("Click");

    // Answers an output on JACK when a server answers, else null.
    using TJackChooser = std::function<std::unique_ptr<ISoundOutput>()>;

    // Adds the item after "Float Window" and the C key to `form`.
    explicit TClickMenu(TForm1& form);
    // Where JACK's click comes from, chosen at every turn-on before the sound
    // server; none: always the sound server.
    void UseJack(TJackChooser chooser) { FJackChooser = std::move(chooser); }
    // Restores the stored choice: when the click cannot start, the item stays
    // off and the tooltip says why, with no box.
    void Restore();
    // Closes the sound device before the window and its grid go.
    ~TClickMenu() override;

    // What the item and the C key do: the click on or off, kept for the next
    // start. When it cannot start, the error is raised for the caller to show.
    void Toggle();
    bool On() const;
    // Takes the loudness and the offset of the window's settings.
    void Tune();
    QAction* Item() const { return FItem; }

private:
    // Starts the click; answers why not (empty when it plays).
    QString TurnOn();
    void TurnOff(const QString& status);
    void Watch();

    TForm1& FForm;
    QAction* FItem = nullptr;
    TTapKey* FKey = nullptr;
    // Chooses the output for a turn-on: JACK's when it answers, else the sound module's.
    void ChooseOutput(std::string& why);

    std::unique_ptr<ISoundOutput> FOutput; // made at the first turn-on
    bool FOutputOnJack = false;
    TJackChooser FJackChooser;
    QTimer FWatch;
    uint64_t FLastBuffers = 0;
    int FStalledTicks = 0;
};

} // namespace pulsino
