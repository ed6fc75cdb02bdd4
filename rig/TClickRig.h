#pragma once
// The life of the rig's click: the sound server is reached only while the
// click is wanted; where a JACK server answers it plays through JACK (a port
// of its own beside the MIDI ports, TMidiRig), elsewhere through the
// desktop's sound server (the sound module). While it is wanted and no server
// answers (none yet, or it went away) it waits, tells so in the rig's status
// line and caption, and is tried again until the server is back. Nothing of
// this opens a box; only a user's own turn-on that fails answers why.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

namespace pulsino {

class ISoundOutput;
class TRig;

class TClickRig : public QObject {
    Q_OBJECT
public:
    // The status line's name.
    static inline const QString kStatusName = QStringLiteral("Click");
    // How often a waiting click tries the server again: often enough that the
    // click is back soon after the server (a try against none costs a failed
    // connect to a socket that is not there).
    static constexpr int kRetryMilliseconds = 250;

    explicit TClickRig(TRig& rig, QObject* parent = nullptr);
    // Closes the sound device before the rig's grid goes.
    ~TClickRig() override;

    // Restores the stored choice: when no sound server answers, the click
    // waits for one.
    void Restore();
    // The click on or off, kept for the next start. A turn-on that cannot
    // start leaves the click off and answers why; else an empty text.
    std::string Toggle();
    // Whether the click is wanted (on, or waiting), plays now, waits.
    bool Wanted() const { return FWanted; }
    bool On() const;
    bool Waiting() const { return FWanted && !On(); }
    // Takes the loudness and the offset of the settings.
    void Tune();
    // Clicks the sound output rendered since it last started (0 without one).
    uint64_t Clicks() const;
    // The output failed as it says itself (JACK's server ended): the click waits.
    void OutputFailed();

signals:
    // Wanted, playing or waiting changed: views redraw.
    void Changed();

private:
    enum class TStart { Playing, NoServer, Broken };
    TStart TurnOn(QString& why);
    void TurnOff(const QString& status);
    // The click is wanted but no server answers: told, and tried again.
    void Wait();
    // Tries a waiting click again; a failed one goes to wait.
    void Watch();
    void ListenForFailure();
    void StopListening();
    // Chooses the output for a turn-on: JACK's when it answers, else the sound module's.
    void ChooseOutput(std::string& why);

    TRig& FRig;
    std::unique_ptr<ISoundOutput> FOutput; // made at the first turn-on
    // Listens to FOutput's failure descriptor; goes before FOutput does.
    std::unique_ptr<QSocketNotifier> FFailureNotifier;
    bool FOutputOnJack = false;
    bool FWanted = false;
    QTimer FRetry; // while the click waits for a server
};

} // namespace pulsino
