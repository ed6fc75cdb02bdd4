#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BeatGrid.h"
#include "MemIniFile.h"
#include "SyncSettings.h"

namespace pulsino {
namespace {

TEST(BeatGrid, placesBeatsFromItsTempoAndOneBeat)
{
    TBeatGrid grid;
    EXPECT_FALSE(grid.Read().HasTempo());
    grid.Publish(120, 1'000'000'000);
    const TBeatGridState s = grid.Read();
    EXPECT_TRUE(s.InRange());
    EXPECT_EQ(s.NanosPerBeat(), 5e8);
    EXPECT_EQ(s.BeatAt(1'750'000'000), 1.5);
    EXPECT_EQ(s.BeatAt(750'000'000), -0.5);
    EXPECT_EQ(s.NanosAt(1000), 501'000'000'000);
    // Far from the beat the difference stays exact: no drift after days.
    const int64_t day = 86'400'000'000'000;
    EXPECT_EQ(s.BeatAt(1'000'000'000 + day), 172800.0);
}

TEST(BeatGrid, everyWriteIsSeenWholeAndCounted)
{
    TBeatGrid grid;
    grid.Publish(90, 7);
    const uint64_t first = grid.Read().Version;
    grid.Publish(90, 7);
    EXPECT_GT(grid.Read().Version, first);

    // A reader on another thread never sees the tempo of one write with the beat of another.
    grid.Publish(0, 0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const TBeatGridState s = grid.Read();
            if (static_cast<int64_t>(s.Bpm) * 1000 != s.BeatNanos)
                ++torn;
        }
    });
    for (int i = 1; i <= 200000; ++i)
        grid.Publish(i, int64_t{i} * 1000);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(BeatGrid, rangeOfTemposAnOutputFollows)
{
    for (const auto& [bpm, inRange] : {std::pair{19.99, false}, {20.0, true}, {999.0, true}, {999.01, false}}) {
        TBeatGridState s;
        s.Bpm = bpm;
        EXPECT_EQ(s.InRange(), inRange) << bpm;
    }
}

TEST(SyncSettings, roundTripsThroughItsOwnSection)
{
    TSyncSettings s;
    s.MidiTap = true;
    s.Tempo = 123.4567;
    s.TapFrom = "a2j:Pedal [20] (capture): Pedal MIDI 1,system:midi_capture_1";
    s.ClockTo = "system:midi_playback_1";
    s.Click = true;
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
