/*
 * Moves the output settings between a TSyncSettings record and the "[SYNC]" section of an ini
 * store. Reading starts from a default record and replaces it key by key, so a bad value costs
 * only its own key. Writing goes the other way and checks no ranges, so the record has to hold
 * values that reading accepts: a Bar of 20 would come back as 4. Neither direction touches the
 * file itself, only the store passed in.
 */
#include "SyncSettings.h"

#include <cmath>

#include "Errors.h"

namespace pulsino {

namespace {

// A number outside low..high gives the default, not the nearer bound: BAR=20 reads as 4, not 16.
// Both bounds are allowed values.
int ReadBounded(const TMemIniFile& store, std::string_view key, int low, int high, int defaultValue)
{
    const int32_t value = store.ReadInt(kSyncSection, key, defaultValue);
    return value >= low && value <= high ? value : defaultValue;
}

} // namespace

TSyncSettings ReadSyncSettings(const TMemIniFile& store)
{
    const TSyncSettings defaults;
    TSyncSettings s;
    s.MidiTap = store.ReadFlag(kSyncSection, kMidiTapKey, defaults.MidiTap);
    s.MidiClock = store.ReadFlag(kSyncSection, kMidiClockKey, defaults.MidiClock);
    try {
        // An EOverflow let out here would leave the keys below unread, so it is caught and costs
        // only the tempo.
        s.Tempo = store.ReadNumber(kSyncSection, kTempoKey, defaults.Tempo);
    } catch (const EOverflow&) {
        s.Tempo = defaults.Tempo;
    }
    // NaN is not below 0, so the sign test alone would let it pass. Zero is kept, as it means that
    // there is no tempo yet.
    if (!std::isfinite(s.Tempo) || s.Tempo < 0)
        s.Tempo = defaults.Tempo;
    s.TapFrom = store.ReadText(kSyncSection, kTapFromKey, defaults.TapFrom);
    s.ClockTo = store.ReadText(kSyncSection, kClockToKey, defaults.ClockTo);
    s.Link = store.ReadFlag(kSyncSection, kLinkKey, defaults.Link);
    s.Click = store.ReadFlag(kSyncSection, kClickKey, defaults.Click);
    s.SongPosition = store.ReadFlag(kSyncSection, kSongPositionKey, defaults.SongPosition);
    s.ShowBeat = store.ReadFlag(kSyncSection, kShowBeatKey, defaults.ShowBeat);
    s.ClockIn = store.ReadFlag(kSyncSection, kClockInKey, defaults.ClockIn);
    s.TapMsg = store.ReadText(kSyncSection, kTapMsgKey, defaults.TapMsg);
    s.Bar = ReadBounded(store, kBarKey, 1, 16, defaults.Bar);
    s.StartMsg = store.ReadText(kSyncSection, kStartMsgKey, defaults.StartMsg);
    s.ClickLevel = ReadBounded(store, kClickLevelKey, 0, 100, defaults.ClickLevel);
    s.ClockOffset = ReadBounded(store, kClockOffsetKey, -kMaxOutputOffset, kMaxOutputOffset, defaults.ClockOffset);
    s.ClickOffset = ReadBounded(store, kClickOffsetKey, -kMaxOutputOffset, kMaxOutputOffset, defaults.ClickOffset);
    s.AudioTap = store.ReadFlag(kSyncSection, kAudioTapKey, defaults.AudioTap);
    s.AudioFrom = store.ReadText(kSyncSection, kAudioFromKey, defaults.AudioFrom);
    s.AudioLevel = ReadBounded(store, kAudioLevelKey, kMinAudioLevel, kMaxAudioLevel, defaults.AudioLevel);
    return s;
}

void StoreSyncSettings(TMemIniFile& store, const TSyncSettings& s)
{
    // Both conditions are needed. Once the section exists, defaults are written too; otherwise a
    // Bar set from 8 back to 4 would leave the old 8 in the store.
    if (s == TSyncSettings{} && !store.HasSection(kSyncSection))
        return;
    store.WriteFlag(kSyncSection, kMidiTapKey, s.MidiTap);
    store.WriteFlag(kSyncSection, kMidiClockKey, s.MidiClock);
    store.WriteNumber(kSyncSection, kTempoKey, s.Tempo);
    store.WriteText(kSyncSection, kTapFromKey, s.TapFrom);
    store.WriteText(kSyncSection, kClockToKey, s.ClockTo);
    store.WriteFlag(kSyncSection, kLinkKey, s.Link);
    store.WriteFlag(kSyncSection, kClickKey, s.Click);
    store.WriteFlag(kSyncSection, kSongPositionKey, s.SongPosition);
    store.WriteFlag(kSyncSection, kShowBeatKey, s.ShowBeat);
    store.WriteFlag(kSyncSection, kClockInKey, s.ClockIn);
    store.WriteText(kSyncSection, kTapMsgKey, s.TapMsg);
    store.WriteInt(kSyncSection, kBarKey, s.Bar);
    store.WriteText(kSyncSection, kStartMsgKey, s.StartMsg);
    store.WriteInt(kSyncSection, kClickLevelKey, s.ClickLevel);
    store.WriteInt(kSyncSection, kClockOffsetKey, s.ClockOffset);
    store.WriteInt(kSyncSection, kClickOffsetKey, s.ClickOffset);
    store.WriteFlag(kSyncSection, kAudioTapKey, s.AudioTap);
    store.WriteText(kSyncSection, kAudioFromKey, s.AudioFrom);
    store.WriteInt(kSyncSection, kAudioLevelKey, s.AudioLevel);
}

} // namespace pulsino
