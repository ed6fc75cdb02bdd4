// The click through libpulse into a real PulseAudio server started here: a null
// sink whose monitor parec records, and the click onsets found in the recording.
// A busy machine can make the stream play dry, which stretches one interval by
// the silence put in; that alone is let pass where the server or the machine
// was seen to be late.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BeatGrid.h"
#include "ClickOutput.h"
#include "PulseServer.h"
#include "RecordedOnsets.h"

namespace pulsino {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000;

// The intervals around onset i, for a failure's message.
std::string Around(const std::vector<int64_t>& onsets, size_t i)
{
    std::string text = "intervals around onset " + std::to_string(i) + " of " + std::to_string(onsets.size()) + ":";
    for (size_t j = i > 3 ? i - 3 : 1; j < onsets.size() && j <= i + 3; ++j)
        text += " " + std::to_string(onsets[j] - onsets[j - 1]);
    return text;
}

std::vector<float> ReadSamples(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Notes when the machine was too busy to run an ordinary thread on time: a
// thread that sleeps 2 ms at a time and marks each wake-up 10 ms or more late.
// PulseAudio's threads run at the same priority here, and such a stall can
// make a stream play dry without the server logging it.
class TLateWatch {
public:
    TLateWatch()
        : FThread([this] {
              while (!FStop.load()) {
                  const int64_t before = SteadyNanos();
                  std::this_thread::sleep_for(2ms);
                  const int64_t late = SteadyNanos() - before - 2'000'000;
                  if (late >= 10'000'000) {
                      const std::lock_guard<std::mutex> lock(FMutex);
                      FStalls.push_back(before);
                  }
              }
          })
    {
    }
    ~TLateWatch()
    {
        FStop.store(true);
        FThread.join();
    }
    // Whether a stall began between `from` and `to` (SteadyNanos).
    bool StalledBetween(int64_t from, int64_t to)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        return std::any_of(FStalls.begin(), FStalls.end(), [&](int64_t at) { return at >= from && at <= to; });
    }
    size_t Stalls()
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FStalls.size();
    }

private:
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::vector<int64_t> FStalls;
    std::thread FThread;
};

class ClickOutputPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FServer.Running()) << "pulseaudio did not start; see " << FServer.Folder();
        ::setenv("PULSE_SERVER", FServer.Address().c_str(), 1);
        // A JACK server of this machine's user would come first.
        ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
    }
    void TearDown() override { test::EndProcess(FRecorder); }

    void StartRecording()
    {
        FRecordingStart = SteadyNanos();
        FRecording = FServer.Folder() / "monitor.raw";
        FRecorder = test::Spawn({"parec", "--server=" + FServer.Address(), "--device=click.monitor", "--raw",
                                 "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=20"},
                                {}, FRecording);
        ASSERT_GT(FRecorder, 0);
    }
    std::vector<float> StopRecording()
    {
        test::EndProcess(FRecorder);
        return ReadSamples(FRecording);
    }

    test::TPulseServer FServer;
    pid_t FRecorder = -1;
    std::filesystem::path FRecording;
    int64_t FRecordingStart = 0; // SteadyNanos, within a fraction of a second of the recording's frame 0
};

// How a click lay off its tempo's interval, when it did.
enum class TOff {
    None,      // within a frame
    Replaced,  // within half a millisecond: the stream's clock was placed anew
    Displaced, // late by less than half a beat, and one of the next three
               // back on the beat: the stream played dry (the machine or the
               // server too late), once or a few times in a row, and the clicks
               // were placed anew from a next beat
    Stretched, // late by less than half a beat, the beats going on from there
               // at their tempo (`next`: not the interval that joins two tempos)
    Wrong,
};

// `back`: for a displaced click, the onset back on the beat.
TOff Judge(const std::vector<int64_t>& onsets, size_t i, double framesPerBeat, double next, size_t& back)
{
    const auto interval = static_cast<double>(onsets[i] - onsets[i - 1]);
    if (std::abs(interval - framesPerBeat) <= 1)
        return TOff::None;
    if (std::abs(interval - framesPerBeat) <= 24)
        return TOff::Replaced;
    if (interval <= framesPerBeat + 1 || interval >= framesPerBeat * 1.5)
        return TOff::Wrong;
    for (back = i + 1; back < onsets.size() && back <= i + 3; ++back) {
        const double beats = static_cast<double>(back - i + 1);
        if (std::abs(static_cast<double>(onsets[back] - onsets[i - 1]) - beats * framesPerBeat) <= 24)
            return TOff::Displaced;
    }
    if (i + 1 == onsets.size() || std::abs(static_cast<double>(onsets[i + 1] - onsets[i]) - next) > 1)
        return TOff::Stretched;
    return TOff::Wrong;
}

// At 120 BPM for a minute every interval is 24000 frames (±1); a new tempo is
// followed from its next beat, with no beat lost and none doubled. Where the
// stream's clock was placed anew an interval may be off by half a millisecond;
// where the stream played dry, one click may be late.
TEST_F(ClickOutputPulse, ExactIntervalsAndNewTempoFromTheNextBeat)
{
    TLateWatch watch;
    StartRecording();
    TBeatGrid grid;
    grid.Publish(120, SteadyNanos());
    TClickOutput output(grid);
    ASSERT_EQ(output.Start(), "");
    EXPECT_EQ(output.Description(), "PulseAudio, 48000 Hz");
    std::this_thread::sleep_for(62s);
    constexpr double kNewBpm = 93.7;
    grid.Publish(kNewBpm, SteadyNanos());
    std::this_thread::sleep_for(6s);
    EXPECT_FALSE(output.Failure().has_value());
    const uint64_t moves = output.ClockMoves();
    output.Stop();
    const std::vector<int64_t> onsets = test::RecordedOnsets(StopRecording());
    const int underruns = FServer.Underruns();

    const double newFramesPerBeat = kRate * 60 / kNewBpm;
    // A late click needs a cause: the server's log says the stream played
    // dry, or the machine stalled in the two seconds before it.
    int late = 0;
    int unexplained = 0;
    uint64_t replaced = 0;
    // Whether interval i (and, for a displaced click, the next) passes; moves i on.
    const auto pass = [&](size_t& i, double framesPerBeat, double next) {
        size_t back = i;
        const TOff off = Judge(onsets, i, framesPerBeat, next, back);
        if (off == TOff::Wrong)
            return false;
        if (off == TOff::Replaced)
            ++replaced;
        if (off == TOff::Displaced || off == TOff::Stretched) {
            ++late;
            const int64_t heard = FRecordingStart + std::llround(static_cast<double>(onsets[i]) * 1e9 / kRate);
            if (!watch.StalledBetween(heard - 2'000'000'000, heard + 500'000'000))
                ++unexplained;
        }
        if (off == TOff::Displaced)
            i = back;
        return true;
    };
    size_t i = 1;
    for (; i < onsets.size(); ++i)
        if (!pass(i, 24000, newFramesPerBeat))
            break;
    ASSERT_GE(i, 121U) << "a minute at 120 BPM holds 120 intervals of 24000 frames; " << Around(onsets, i);
    ASSERT_LT(i, onsets.size()) << "the new tempo was not heard";
    // One interval joins the two grids: more than half a new beat, at most one
    // old beat and one new.
    const int64_t joining = onsets[i] - onsets[i - 1];
    EXPECT_GT(static_cast<double>(joining), newFramesPerBeat / 2);
    EXPECT_LE(static_cast<double>(joining), 24000 + newFramesPerBeat + (underruns > late ? 12000 : 0));
    ASSERT_GE(onsets.size() - i, 6U);
    for (++i; i < onsets.size(); ++i)
        EXPECT_TRUE(pass(i, newFramesPerBeat, 0)) << Around(onsets, i);
    std::printf("click: %d clicks late, %llu intervals off by less than half a millisecond, the clock moved %llu "
                "times, the server saw %d underruns, the machine stalled %zu times\n",
                late, static_cast<unsigned long long>(replaced), static_cast<unsigned long long>(moves), underruns,
                watch.Stalls());
    EXPECT_LE(replaced, moves) << "intervals off where the stream's clock did not move";
    EXPECT_LE(unexplained, underruns) << "clicks late where neither the server nor the machine was late";
}

// A server that goes away or hangs while the click plays: the failure is
// reported, and told through the failure descriptor without anybody polling,
// and the stream closes at once.
struct TServerFault {
    const char* Name;
    bool Hangs; // stopped (SIGSTOP) rather than ended
    const char* Reason;
};

class ClickOutputFault : public ClickOutputPulse, public ::testing::WithParamInterface<TServerFault> {};

TEST_P(ClickOutputFault, IsReportedAndTold)
{
    TBeatGrid grid;
    grid.Publish(120, SteadyNanos());
    TClickOutput output(grid);
    ASSERT_EQ(output.Start(), "");
    ASSERT_GE(output.FailureFd(), 0);
    pollfd told{output.FailureFd(), POLLIN, 0};
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(output.Buffers(), 0U);
    EXPECT_EQ(::poll(&told, 1, 0), 0) << "a failure told while the click plays";
    struct TResume { // a hung server goes on whatever happens
        test::TPulseServer& Server;
        bool Hung;
        ~TResume()
        {
            if (Hung)
                Server.Signal(SIGCONT);
        }
    } resume{FServer, GetParam().Hangs};
    if (GetParam().Hangs)
        FServer.Signal(SIGSTOP);
    else
        FServer.Stop();
    // Told within the stall's time and a busy machine's margin.
    ASSERT_EQ(::poll(&told, 1, TClickOutput::kStallMs + 8000), 1) << "the failure was not told";
    ASSERT_TRUE(output.Failure().has_value());
    EXPECT_EQ(*output.Failure(), GetParam().Reason);
    output.Stop();
    EXPECT_FALSE(output.Running());
}

INSTANTIATE_TEST_SUITE_P(Faults, ClickOutputFault,
                         ::testing::Values(TServerFault{"ServerGone", false, "The sound server went away."},
                                           TServerFault{"ServerHangs", true, "The sound server stopped taking sound."}),
                         [](const ::testing::TestParamInfo<TServerFault>& fault) { return fault.param.Name; });

// A server that takes the connection but never answers (stopped) holds a
// start up only for a while, and the output can start once it answers again.
TEST_F(ClickOutputPulse, HungServerGivesUp)
{
    TBeatGrid grid;
    TClickOutput output(grid);
    FServer.Signal(SIGSTOP);
    const std::string reason = output.Start();
    FServer.Signal(SIGCONT);
    EXPECT_EQ(reason, "No sound server or output device for the click.");
    EXPECT_FALSE(output.Running());
    EXPECT_EQ(output.Start(), "");
    EXPECT_TRUE(output.Running());
}

TEST(ClickOutput, NoServerSaysSo)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulsino-test/native", 1);
    ::setenv("JACK_DEFAULT_SERVER", "pulsino-test-no-such-server", 1);
    TBeatGrid grid;
    TClickOutput output(grid);
    const std::string reason = output.Start();
    EXPECT_EQ(reason.rfind("No sound server or output device for the click", 0), 0U) << reason;
    EXPECT_FALSE(output.Running());
    EXPECT_EQ(output.Description(), "");
}

} // namespace
} // namespace pulsino
