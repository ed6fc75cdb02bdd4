#pragma once
// The settings of the outputs that take the tempo out of the window (MIDI taps
// and clock, Link, the click), kept in their own "[SYNC]" section of the
// settings file, which copies without these outputs never read.

#include <string>
#include <string_view>

#include "MemIniFile.h"

namespace pulsino {

inline constexpr std::string_view kSyncSection = "SYNC";
inline constexpr std::string_view kMidiTapKey = "MIDITAP";
inline constexpr std::string_view kMidiClockKey = "MIDICLOCK";
inline constexpr std::string_view kTempoKey = "TEMPO";
inline constexpr std::string_view kTapFromKey = "TAPFROM";
inline constexpr std::string_view kClockToKey = "CLOCKTO";
inline constexpr std::string_view kLinkKey = "LINK";
inline constexpr std::string_view kClickKey = "CLICK";
inline constexpr std::string_view kTapMsgKey = "TAPMSG";
inline constexpr std::string_view kBarKey = "BAR";
inline constexpr std::string_view kStartMsgKey = "STARTMSG";
inline constexpr std::string_view kClickLevelKey = "CLICKLEVEL";
inline constexpr std::string_view kClockOffsetKey = "CLOCKOFFSET";
inline constexpr std::string_view kClickOffsetKey = "CLICKOFFSET";
inline constexpr std::string_view kSongPositionKey = "SPP";
inline constexpr std::string_view kShowBeatKey = "SHOWBEAT";
inline constexpr std::string_view kClockInKey = "CLOCKIN";
inline constexpr std::string_view kAudioTapKey = "AUDIOTAP";
inline constexpr std::string_view kAudioFromKey = "AUDIOFROM";
inline constexpr std::string_view kAudioLevelKey = "AUDIOLEVEL";

// How far an output may be moved against the beat grid, in milliseconds.
inline constexpr int kMaxOutputOffset = 100;
// The sensitivity of the taps from sound, in dBFS: a hit quieter taps nothing.
inline constexpr int kMinAudioLevel = -60;
inline constexpr int kMaxAudioLevel = 0;

// The member defaults are what a missing or rejected key reads as.
struct TSyncSettings {
    bool MidiTap = false;    // MIDI notes and foot switches tap
    bool MidiClock = false;  // MIDI clock is sent
    double Tempo = 0;        // the beat grid's last tempo, BPM; 0: none yet
    std::string TapFrom;     // MIDI ports that tap, comma-separated
    std::string ClockTo;     // MIDI ports that receive the clock, comma-separated
    bool Link = false;       // the window takes part in a Link session
    bool Click = false;      // the click sounds
    std::string TapMsg;      // the one MIDI message that taps ("NOTE 10 36", "CC 1 64"); empty: any
    int Bar = 4;             // beats per bar, 1 to 16
    std::string StartMsg;    // the MIDI message that starts and stops, in TapMsg's form; empty: none
    int ClickLevel = 70;     // the click's loudness, 0 to 100
    int ClockOffset = 0;     // ms the MIDI clock goes out after the grid's beats, -100 to 100
    int ClickOffset = 0;     // ms the click sounds after the grid's beats, -100 to 100
    bool SongPosition = true; // Start goes out after Song Position Pointer 0 (some gear misbehaves on it)
    bool ShowBeat = true;     // the Tap button flashes on the rig's beats while an output is on
    bool ClockIn = true;      // a MIDI clock coming in with the taps leads the tempo
    bool AudioTap = false;    // attacks in the sound (a kick drum, a trigger) tap
    std::string AudioFrom;    // audio ports listened to, comma-separated
    int AudioLevel = -24;     // dBFS a hit must pass to tap, kMinAudioLevel to kMaxAudioLevel

    bool operator==(const TSyncSettings&) const = default;
};

// Reads the "[SYNC]" section. Damaged values, a tempo beyond the Double range
// and numbers outside their range included, read as their defaults: these keys
// never stop the window's start.
TSyncSettings ReadSyncSettings(const TMemIniFile& store);

// Writes every "[SYNC]" key into `store`; nothing while all are at their
// defaults and the store has no such section, so a file stays as it was for a
// user who never used the outputs.
void StoreSyncSettings(TMemIniFile& store, const TSyncSettings& settings);

} // namespace pulsino
