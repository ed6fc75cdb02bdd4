#pragma once
// The click in the main window: the "Click" item of the popup menu and the C
// key toggle it, the choice is kept in the outputs' settings, and a line of the
// window's tooltip tells where it plays or why it cannot. The sound server is
// reached only while the click is wanted. While it is wanted and no server
// answers (none yet, or it went away), the item stays checked and says so, as
// do the tooltip and the caption, and the click is tried again calmly until
// the server is back; nothing of this opens a box. Where a JACK server
// answers, the click plays through JACK (a port of its own beside the MIDI
// ports); elsewhere through the desktop's sound server.

#include <QObject>
#include <QString>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

    // The item's text while the click waits for a sound server, before its key.
    static inline const QString kWaitingText = QStringLiteral("Click (no sound server)");
    // How often a waiting click tries the server again: often enough that the
    // click is back soon after the server (a try against none costs a failed
    // connect to a socket that is not there).
    static constexpr int kRetryMilliseconds = 250;

    // Adds the item after "Float Window" and the C key to `form`.
    explicit TClickMenu(TForm1& form);
    // Where JACK's click comes from, chosen at every turn-on before the sound
    // server; none: always the sound server.
    void UseJack(TJackChooser chooser) { FJackChooser = std::move(chooser); }
    // Restores the stored choice: when no sound server answers, the click
    // waits for one with no box.
    void Restore();
    // Closes the sound device before the window and its grid go.
    ~TClickMenu() override;

    // What the item and the C key do: the click on or off, kept for the next
    // start. When it cannot start, the error is raised for the caller to show
    // and the click stays off.
    void Toggle();
    // Whether the click plays now.
    bool On() const;
    // Takes the loudness and the offset of the window's settings.
    void Tune();
    // Whether the click is wanted but waits for a sound server.
    bool Waiting() const { return FWanted && !On(); }
    // Clicks the sound output rendered since it last started (0 without one).
    uint64_t Clicks() const;
    QAction* Item() const { return FItem; }
    // The output failed as it says itself (JACK's server ended): the click waits.
    void OutputFailed();

private:
    enum class TStart { Playing, NoServer, Broken };
    // Starts the sound output and shows it playing; else sets `why`.
    TStart TurnOn(QString& why);
    void TurnOff(const QString& status);
    // The click is wanted but no server answers: shown, and tried again.
    void Wait();
    // Tries a waiting click again; a failed one goes to wait.
    void Watch();
    // Listens to the output's failure descriptor, when it has one; stops listening.
    void ListenForFailure();
    void StopListening();

    TForm1& FForm;
    QAction* FItem = nullptr;
    TTapKey* FKey = nullptr;
    // Chooses the output for a turn-on: JACK's when it answers, else the sound module's.
    void ChooseOutput(std::string& why);

    std::unique_ptr<ISoundOutput> FOutput; // made at the first turn-on
    // Listens to FOutput's failure descriptor; goes before FOutput does.
    std::unique_ptr<QSocketNotifier> FFailureNotifier;
    bool FOutputOnJack = false;
    TJackChooser FJackChooser;
    bool FWanted = false;
    QTimer FRetry; // while the click waits for a server
};

} // namespace pulsino
