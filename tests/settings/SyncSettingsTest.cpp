// The outputs' [SYNC] section of the settings file.

#include <gtest/gtest.h>

#include "MemIniFile.h"
#include "SyncSettings.h"

namespace pulsino {
namespace {

// Stores into a file that already holds [FORM], then parses the store's text again in a new
// TMemIniFile, so the values have to survive being written out as text.
TEST(SyncSettings, roundTripsThroughItsOwnSection)
{
    TSyncSettings s;
    s.MidiTap = true;
    s.Tempo = 123.4567;
    // Spaces, brackets, colons and a comma have to come back unchanged, although brackets also
    // mark section headers.
    s.TapFrom = "a2j:Pedal [20] (capture): Pedal MIDI 1,system:midi_capture_1";
    s.ClockTo = "system:midi_playback_1";
    s.Click = true;
    s.TapMsg = "NOTE 10 36";
    s.Bar = 7;
    s.StartMsg = "CC 16 119";
    s.ClickLevel = 0;
    s.ClockOffset = -100;
    s.ClickOffset = 35;
    s.AudioTap = true;
    s.AudioFrom = "system:capture_1";
    s.AudioLevel = -60;
    TMemIniFile store("unused.ini", "[FORM]\r\nTOP=5\r\n");
    StoreSyncSettings(store, s);
    EXPECT_EQ(store.ReadText("FORM", "TOP", ""), "5");
    EXPECT_EQ(ReadSyncSettings(TMemIniFile("unused.ini", store.Text())), s);
}

TEST(SyncSettings, aFileOfAUserWhoNeverUsedTheOutputsStaysAsItWas)
{
    TMemIniFile untouched("unused.ini", "[FORM]\r\nTOP=5\r\n");
    // Defaults add no [SYNC] section where there is none. The expected text differs from the input
    // just by the blank line after the section.
    StoreSyncSettings(untouched, TSyncSettings{});
    EXPECT_EQ(untouched.Text(), "[FORM]\r\nTOP=5\r\n\r\n");

    // Once there, the section follows every change, back to the defaults too.
    TMemIniFile used("unused.ini", "[sync]\r\nCLICK=1\r\n");
    StoreSyncSettings(used, TSyncSettings{});
    // The section was written as [sync] and is found as SYNC, so section names match without
    // regard to case.
    EXPECT_EQ(used.ReadText("SYNC", "CLICK", ""), "0");
}

TEST(SyncSettings, damagedValuesReadAsDefaults)
{
    // "yes" is not a number, 1e400 lies beyond the double range and LINK is empty, so these three
    // fall back; CLICK=2 counts as true because it is not zero.
    const TMemIniFile store("unused.ini", "[SYNC]\r\nMIDITAP=yes\r\nTEMPO=1e400\r\nLINK=\r\nCLICK=2\r\n");
    const TSyncSettings s = ReadSyncSettings(store);
    EXPECT_FALSE(s.MidiTap);
    EXPECT_EQ(s.Tempo, 0);
    EXPECT_FALSE(s.Link);
    EXPECT_TRUE(s.Click);
    EXPECT_EQ(ReadSyncSettings(TMemIniFile("unused.ini", "[SYNC]\r\nTEMPO=-5\r\n")).Tempo, 0);
}

TEST(SyncSettings, numbersOutsideTheirRangeReadAsDefaults)
{
    const TSyncSettings defaults;
    struct TCase {
        const char* Text;
        int Bar, ClickLevel, ClockOffset, ClickOffset;
        // Rows that leave this out expect the default level.
        int AudioLevel = TSyncSettings{}.AudioLevel;
    };
    // The first two rows hold values that must be kept, with BAR at its ends 1 and 16. The next
    // two step just outside, to 0 and 17, and the last has text that is not an integer.
    for (const TCase& c : {
             TCase{"BAR=1\r\nCLICKLEVEL=100\r\nCLOCKOFFSET=-100\r\nCLICKOFFSET=100\r\nAUDIOLEVEL=0", 1, 100, -100,
                   100, 0},
             TCase{"BAR=16\r\nCLICKLEVEL=0\r\nCLOCKOFFSET=0\r\nCLICKOFFSET=-1\r\nAUDIOLEVEL=-60", 16, 0, 0, -1, -60},
             TCase{"BAR=0\r\nCLICKLEVEL=101\r\nCLOCKOFFSET=-101\r\nCLICKOFFSET=101\r\nAUDIOLEVEL=-61", defaults.Bar,
                   defaults.ClickLevel, 0, 0},
             TCase{"BAR=17\r\nCLICKLEVEL=-1\r\nCLOCKOFFSET=x\r\nCLICKOFFSET=\r\nAUDIOLEVEL=1", defaults.Bar,
                   defaults.ClickLevel, 0, 0},
             TCase{"BAR=four\r\nCLICKLEVEL=5.5\r\nAUDIOLEVEL=-12dB", defaults.Bar, defaults.ClickLevel, 0, 0},
         }) {
        const TSyncSettings s = ReadSyncSettings(TMemIniFile("unused.ini", std::string("[SYNC]\r\n") + c.Text + "\r\n"));
        EXPECT_EQ(s.Bar, c.Bar) << c.Text;
        EXPECT_EQ(s.ClickLevel, c.ClickLevel) << c.Text;
        EXPECT_EQ(s.ClockOffset, c.ClockOffset) << c.Text;
        EXPECT_EQ(s.ClickOffset, c.ClickOffset) << c.Text;
        EXPECT_EQ(s.AudioLevel, c.AudioLevel) << c.Text;
    }
}

} // namespace
} // namespace pulsino
