// The outputs' [SYNC] section of the settings file.

#include <gtest/gtest.h>

#include "MemIniFile.h"
#include "SyncSettings.h"

namespace pulsino {
namespace {

TEST(SyncSettings, roundTripsThroughItsOwnSection)
{
    TSyncSettings s;
    s.MidiTap = true;
    s.Tempo = 123.4567;
    s.TapFrom = "a2j:Pedal [20] (capture): Pedal MIDI 1,system:midi_capture_1";
    s.ClockTo = "system:midi_playback_1";
    s.Click = true;
    s.TapMsg = "NOTE 10 36";
    TMemIniFile store("unused.ini", "[FORM]\r\nTOP=5\r\n");
    StoreSyncSettings(store, s);
    EXPECT_EQ(store.ReadText("FORM", "TOP", ""), "5");
    EXPECT_EQ(ReadSyncSettings(TMemIniFile("unused.ini", store.Text())), s);
}

TEST(SyncSettings, aFileOfAUserWhoNeverUsedTheOutputsStaysAsItWas)
{
    TMemIniFile untouched("unused.ini", "[FORM]\r\nTOP=5\r\n");
    StoreSyncSettings(untouched, TSyncSettings{});
    EXPECT_EQ(untouched.Text(), "[FORM]\r\nTOP=5\r\n\r\n");

    // Once there, the section follows every change, back to the defaults too.
    TMemIniFile used("unused.ini", "[sync]\r\nCLICK=1\r\n");
    StoreSyncSettings(used, TSyncSettings{});
    EXPECT_EQ(used.ReadText("SYNC", "CLICK", ""), "0");
}

TEST(SyncSettings, damagedValuesReadAsDefaults)
{
    const TMemIniFile store("unused.ini", "[SYNC]\r\nMIDITAP=yes\r\nTEMPO=1e400\r\nLINK=\r\nCLICK=2\r\n");
    const TSyncSettings s = ReadSyncSettings(store);
    EXPECT_FALSE(s.MidiTap);
    EXPECT_EQ(s.Tempo, 0);
    EXPECT_FALSE(s.Link);
    EXPECT_TRUE(s.Click);
    EXPECT_EQ(ReadSyncSettings(TMemIniFile("unused.ini", "[SYNC]\r\nTEMPO=-5\r\n")).Tempo, 0);
}

} // namespace
} // namespace pulsino
