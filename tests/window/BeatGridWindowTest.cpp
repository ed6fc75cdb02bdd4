// The window's side of the beat grid: what taps publish, what Reset and the
// auto-reset leave alone, and the tempo kept in the settings file.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BeatGrid.h"
#include "QtTestSupport.h"
#include "TForm1.h"
#include "WindowTestSupport.h"

namespace pulsino {
namespace {

// Gives each test its own settings folder and a tick source set by hand. Tests open the form
// themselves, so they can reopen it on the same file.
class BeatGridWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    std::filesystem::path SettingsPath() const
    {
        return std::filesystem::path(FFolder.path().toStdString()) / "pulsino.ini";
    }

    // Binary mode keeps the \r\n line ends that the tests compare.
    std::string SettingsFileBytes() const
    {
        std::ifstream in(SettingsPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<TForm1> Open()
    {
        // The form reads Tick through the captured fixture pointer whenever it asks for the time,
        // so it must not outlive the fixture; the tests hold it in a local variable.
        return std::make_unique<TForm1>(SettingsPath(), [this] { return Tick; });
    }

    void ClickTapAt(TForm1& form, uint32_t tick)
    {
        // Tick is set before the click, because the form reads it while handling the tap; the
        // click then carries the same tick.
        Tick = tick;
        test::ClickTapAt(form, tick);
    }

    test::MessageCollector FMessages;
    QTemporaryDir FFolder;
    uint32_t Tick = 0;
};

TEST_F(BeatGridWindowTest, theSecondTapOnPublishesTheRigTempoWithTheTapAsABeat)
{
    auto form = Open();
    QSignalSpy measured(form.get(), &TForm1::TempoMeasured);
    EXPECT_FALSE(form->Grid().Read().HasTempo());

    // The grid counts in steady clock nanoseconds, while the ticks here are made up. The test can
    // therefore only bracket the moment of the first tap between two readings.
    const int64_t before = SteadyNanos();
    ClickTapAt(*form, 1000);
    const int64_t after = SteadyNanos();
    EXPECT_FALSE(form->Grid().Read().HasTempo()) << "one tap measures nothing";
    ClickTapAt(*form, 1333);

    const TBeatGridState grid = form->Grid().Read();
    EXPECT_EQ(form->TempoEdit->Text(), "180.1802") << "the field keeps its own rounding";
    EXPECT_EQ(grid.Bpm, 60e9 / 333e6) << "the outputs get the tempo unrounded";
    // The first tap is timed when it is handled (the test's tick source says it
    // happens then); the second by its event time, 333 ms after it.
    EXPECT_GE(grid.BeatNanos, before + 333'000'000);
    EXPECT_LE(grid.BeatNanos, after + 333'000'000);
    ClickTapAt(*form, 1666);
    EXPECT_EQ(form->Grid().Read().BeatNanos - grid.BeatNanos, 333'000'000) << "event times to the millisecond";
    ASSERT_EQ(measured.count(), 2);
    EXPECT_EQ(measured.at(0).at(0).toDouble(), 60e9 / 333e6);
    EXPECT_EQ(measured.at(0).at(1).toLongLong(), grid.BeatNanos);
}

TEST_F(BeatGridWindowTest, tapsTimedOnTheMonotonicClockMeasureToTheMillisecond)
{
    auto form = Open();
    // The extra 250'000 ns would be lost if a tap time were cut to milliseconds on its way to the
    // grid.
    const int64_t first = int64_t{1'000'000} * 1'000'000 + 250'000; // not on a whole millisecond
    for (int i = 0; i < 4; ++i)
        form->TapAt(first + int64_t{i} * 500'000'000);
    EXPECT_EQ(form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(form->CountLabel->text(), "4");
    const TBeatGridState grid = form->Grid().Read();
    EXPECT_EQ(grid.Bpm, 120);
    EXPECT_EQ(grid.BeatNanos, first + 1'500'000'000) << "the last tap, to the nanosecond";
}

TEST_F(BeatGridWindowTest, resetAndTheAutoResetKeepTheGrid)
{
    auto form = Open();
    // Five taps, because the timer handler leaves shorter sequences open and the zero count below
    // would fail.
    for (uint32_t tick : {1000u, 1500u, 2000u, 2500u, 3000u})
        ClickTapAt(*form, tick);
    const TBeatGridState tapped = form->Grid().Read();
    form->Timer1Timer();
    EXPECT_EQ(form->Calculator().TapCount(), 0u);
    form->ResetBtnClick();
    const TBeatGridState kept = form->Grid().Read();
    EXPECT_EQ(kept.Bpm, tapped.Bpm);
    EXPECT_EQ(kept.BeatNanos, tapped.BeatNanos);
    // An equal version shows that nothing was published again, not even the same tempo and beat.
    EXPECT_EQ(kept.Version, tapped.Version);
}

// The window's fields follow every tap by their own rule; the outputs only
// the taps the rig takes.
TEST_F(BeatGridWindowTest, aLoneTapAfterAPauseMovesTheFieldsButNotTheOutputs)
{
    auto form = Open();
    for (uint32_t tick : {1000u, 1600u, 2200u})
        ClickTapAt(*form, tick);
    const TBeatGridState tapped = form->Grid().Read();
    EXPECT_EQ(tapped.Bpm, 100);
    // The fields average 6200 ms over 3 intervals, which gives 29.0323. For the outputs this tap,
    // 5000 ms after the last, only starts a new run, so 7700 measures 500 ms from it.
    ClickTapAt(*form, 7200);
    EXPECT_EQ(form->TempoEdit->Text(), "29.0323") << "the average of the whole sequence";
    const TBeatGridState kept = form->Grid().Read();
    EXPECT_EQ(kept.Version, tapped.Version);
    ClickTapAt(*form, 7700);
    EXPECT_EQ(form->Grid().Read().Bpm, 120) << "the new run's second tap";
}

TEST_F(BeatGridWindowTest, anEarlyTapMovesNeitherTheTempoNorTheBeatSent)
{
    auto form = Open();
    for (uint32_t tick : {1000u, 1500u, 2000u, 2500u, 3000u})
        ClickTapAt(*form, tick);
    const TBeatGridState tapped = form->Grid().Read();
    // Only 300 ms after the last beat at a 500 ms tempo: the fields take it into their average,
    // 2300 / 5 = 460 ms, but the grid does not.
    ClickTapAt(*form, 3300);
    EXPECT_NE(form->TempoEdit->Text(), "120.0000");
    EXPECT_EQ(form->Grid().Read().Version, tapped.Version);
    // Measured from the accepted tap at 3000, not from the early one at 3300, so the beat moves on
    // by a whole 500 ms.
    ClickTapAt(*form, 3500);
    const TBeatGridState next = form->Grid().Read();
    EXPECT_EQ(next.Bpm, 120);
    EXPECT_EQ(next.BeatNanos - tapped.BeatNanos, 500'000'000);
}

TEST_F(BeatGridWindowTest, resetAndTheAutoResetStartANewRun)
{
    auto form = Open();
    for (uint32_t tick : {1000u, 1500u, 2000u})
        ClickTapAt(*form, tick);
    form->ResetBtnClick();
    // Just 300 ms after the last tap before Reset. Had the old run gone on, this tap could have
    // counted as its next one; instead 2700 measures 400 ms from here, 150 BPM.
    ClickTapAt(*form, 2300);
    EXPECT_EQ(form->Grid().Read().Bpm, 120) << "the first tap of a run publishes nothing";
    ClickTapAt(*form, 2700);
    EXPECT_EQ(form->Grid().Read().Bpm, 150);

    // Brings the calculator's sequence since Reset to five taps, the number the timer handler
    // needs to close it.
    for (uint32_t tick : {3100u, 3500u, 3900u})
        ClickTapAt(*form, tick);
    form->Timer1Timer();
    ASSERT_EQ(form->Calculator().TapCount(), 0u);
    ClickTapAt(*form, 4200);
    EXPECT_EQ(form->Grid().Read().Bpm, 150);
    ClickTapAt(*form, 4800);
    EXPECT_EQ(form->Grid().Read().Bpm, 100);
}

TEST_F(BeatGridWindowTest, theLastTempoIsKeptAcrossARestart)
{
    {
        // The inner scope destroys the first form before the file is read and a second form opens
        // on it.
        auto form = Open();
        ClickTapAt(*form, 1000);
        ClickTapAt(*form, 1400);
        EXPECT_TRUE(form->close());
    }
    EXPECT_NE(SettingsFileBytes().find("[SYNC]\r\nMIDITAP=0\r\nMIDICLOCK=0\r\nTEMPO=150\r\n"), std::string::npos)
        << SettingsFileBytes();
    auto form = Open();
    // The new form has a tempo without a tap, taken from the file: 400 ms between the two taps is
    // 150 BPM.
    EXPECT_EQ(form->Grid().Read().Bpm, 150);
    EXPECT_EQ(form->Sync().Tempo, 150);
}

} // namespace
} // namespace pulsino
