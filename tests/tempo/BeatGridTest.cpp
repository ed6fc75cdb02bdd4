#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BeatGrid.h"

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

} // namespace
} // namespace pulsino
