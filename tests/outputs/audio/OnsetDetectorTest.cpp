// The attacks of a kick drum, each one tap at its own frame: the synthesised
// kit (DrumPattern.h) at several tempos and patterns, with its bleed and
// noise; what the sensitivity and the hold-off keep out; frames that jump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DrumPattern.h"
#include "OnsetDetector.h"

namespace pulsino::test {
namespace {

constexpr double kRate = 48000;
constexpr int64_t kTolerance = 48; // 1 ms

// Feeds `sound` in blocks of `block` frames from frame `first`; the onsets found.
std::vector<int64_t> Detect(TOnsetDetector& detector, const std::vector<float>& sound, size_t block,
                            int64_t first = 0)
{
    std::vector<int64_t> onsets;
    int64_t found[16];
    for (size_t at = 0; at < sound.size(); at += block) {
        const size_t count = std::min(block, sound.size() - at);
        const size_t n = detector.Process(sound.data() + at, count, first + static_cast<int64_t>(at), found, 16);
        onsets.insert(onsets.end(), found, found + n);
    }
    return onsets;
}

// Each kick found once within the tolerance, nothing else: the faults as text.
std::string Judge(const std::vector<int64_t>& kicks, const std::vector<int64_t>& onsets,
                  int64_t tolerance = kTolerance)
{
    std::string faults;
    std::vector<bool> used(onsets.size(), false);
    for (const int64_t kick : kicks) {
        const auto near = std::find_if(onsets.begin(), onsets.end(),
                                       [&](int64_t onset) { return std::llabs(onset - kick) <= tolerance; });
        if (near == onsets.end())
            faults += "kick at " + std::to_string(kick) + " missed; ";
        else
            used[static_cast<size_t>(near - onsets.begin())] = true;
    }
    for (size_t i = 0; i < onsets.size(); ++i)
        if (!used[i])
            faults += "tap at " + std::to_string(onsets[i]) + " is no kick; ";
    return faults;
}

struct TPatternCase {
    const char* Name;
    std::vector<TDrumBars> Bars;
};

class OnsetPatternTest : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(OnsetPatternTest, EveryKickTapsOnceAtItsAttackAndNoBleedTaps)
{
    std::vector<TDrumHit> hits;
    std::vector<int64_t> kicks;
    std::vector<int64_t> ghosts;
    int64_t frame = 4800; // noise alone first
    for (const TDrumBars& bars : GetParam().Bars)
        frame = PlayBars(hits, kicks, bars, frame, kRate, &ghosts);
    // A ghost note on the kick above the sensitivity is an attack too (the
    // rig's rules make it a stray).
    kicks.insert(kicks.end(), ghosts.begin(), ghosts.end());
    const std::vector<float> sound = RenderDrums(hits, frame + 24000, TDrumKit{});
    // The blocks' size (JACK's period) changes nothing.
    for (const size_t block : {size_t{64}, size_t{256}, size_t{1000}, size_t{4096}}) {
        TOnsetDetector detector(kRate);
        detector.SetSensitivity(-12);
        EXPECT_EQ(Judge(kicks, Detect(detector, sound, block)), "") << "blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, OnsetPatternTest,
    ::testing::Values(TPatternCase{"bpm120", {{120, 16, false}}}, TPatternCase{"bpm90", {{90, 16, false}}},
                      TPatternCase{"bpm140", {{140, 16, false}}}, TPatternCase{"bpm175", {{175, 16, false}}},
                      TPatternCase{"oneAndThree", {{120, 4, false}, {120, 16, true}}},
                      TPatternCase{"oneAndThree175", {{175, 4, false}, {175, 16, true}}},
                      TPatternCase{"change120to140", {{120, 8, false}, {140, 8, false}}},
                      TPatternCase{"ghostNotes", {{120, 4, false}, {120, 16, false, true}}},
                      TPatternCase{"ghostNotes175", {{175, 4, false}, {175, 16, false, true}}}),
    [](const ::testing::TestParamInfo<TPatternCase>& param) { return std::string(param.param.Name); });

TEST(OnsetRateTest, OtherSampleRatesPlaceTheAttacksAsWell)
{
    // 192 kHz keeps the least history against the search: 42 ms for 25.
    for (const double rate : {44100.0, 96000.0, 192000.0}) {
        std::vector<TDrumHit> hits;
        std::vector<int64_t> kicks;
        const int64_t end = PlayBars(hits, kicks, {140, 12, false}, static_cast<int64_t>(rate / 10), rate);
        TDrumKit kit;
        kit.SampleRate = rate;
        TOnsetDetector detector(rate);
        detector.SetSensitivity(-12);
        const auto millisecond = static_cast<int64_t>(rate / 1000);
        EXPECT_EQ(Judge(kicks, Detect(detector, RenderDrums(hits, end + static_cast<int64_t>(rate / 2), kit), 512),
                        millisecond),
                  "")
            << rate << " Hz";
    }
}

// A kit of one kind of hit, for what may and may not tap.
std::vector<float> Hits(TDrumHit::TKind kind, double gain, int count, double seconds, std::vector<int64_t>& frames)
{
    std::vector<TDrumHit> hits;
    for (int i = 0; i < count; ++i) {
        const int64_t frame = 4800 + std::llround(i * seconds * kRate);
        hits.push_back({frame, kind, gain});
        frames.push_back(frame);
    }
    return RenderDrums(hits, frames.back() + 24000, TDrumKit{});
}

TEST(OnsetSensitivityTest, HitsQuieterThanTheSensitivityDoNotTap)
{
    struct TCase {
        TDrumHit::TKind Kind;
        int Sensitivity;
        bool Taps;
    };
    // The kick's peak is -3 dBFS, the bleed's -15 dBFS, the noise's RMS -43 dBFS.
    const TCase cases[] = {
        {TDrumHit::TKind::Kick, -12, true},  {TDrumHit::TKind::Kick, -2, false},
        {TDrumHit::TKind::Snare, -12, false}, {TDrumHit::TKind::Snare, -30, true},
        {TDrumHit::TKind::Hat, -24, false},
    };
    for (const TCase& c : cases) {
        std::vector<int64_t> frames;
        const std::vector<float> sound = Hits(c.Kind, 1, 8, 0.5, frames);
        TOnsetDetector detector(kRate);
        detector.SetSensitivity(c.Sensitivity);
        const std::vector<int64_t> onsets = Detect(detector, sound, 256);
        EXPECT_EQ(onsets.size(), c.Taps ? frames.size() : 0U)
            << "kind " << static_cast<int>(c.Kind) << " at " << c.Sensitivity << " dBFS";
    }
}

TEST(OnsetSensitivityTest, NoiseAloneNeverTapsAndTheSensitivityIsBounded)
{
    TOnsetDetector detector(kRate);
    detector.SetSensitivity(-40); // 3 dB above the noise's RMS, below its peaks' level in the band
    const std::vector<float> noise = RenderDrums({}, 10 * 48000, TDrumKit{});
    EXPECT_TRUE(Detect(detector, noise, 256).empty());
    detector.SetSensitivity(20);
    EXPECT_EQ(detector.Sensitivity(), TOnsetDetector::kMaxSensitivity);
    detector.SetSensitivity(-200);
    EXPECT_EQ(detector.Sensitivity(), TOnsetDetector::kMinSensitivity);
}

TEST(OnsetHoldOffTest, AFlamTapsOnceAtItsFirstStrokeAndTwoKicksApartTapTwice)
{
    struct TCase {
        double Apart; // seconds between the two strokes
        size_t Taps;
    };
    for (const TCase c : {TCase{0.015, 1}, TCase{0.04, 1}, TCase{0.09, 2}}) {
        const std::vector<TDrumHit> hits = {{4800, TDrumHit::TKind::Kick, 1},
                                            {4800 + std::llround(c.Apart * kRate), TDrumHit::TKind::Kick, 1}};
        TOnsetDetector detector(kRate);
        detector.SetSensitivity(-12);
        const std::vector<int64_t> onsets = Detect(detector, RenderDrums(hits, 48000, TDrumKit{}), 256);
        ASSERT_EQ(onsets.size(), c.Taps) << c.Apart << " s apart";
        EXPECT_LE(std::llabs(onsets[0] - 4800), kTolerance);
        if (c.Taps == 2) {
            EXPECT_LE(std::llabs(onsets[1] - hits[1].Frame), kTolerance);
        }
    }
}

TEST(OnsetFramesTest, AJumpInTheFramesForgetsTheSoundBeforeIt)
{
    // A kick's first half, then frames far on: its tail ends there with no
    // tap placed among frames that never came, and the next kick taps.
    std::vector<int64_t> frames;
    const std::vector<float> sound = Hits(TDrumHit::TKind::Kick, 1, 2, 0.5, frames);
    TOnsetDetector detector(kRate);
    detector.SetSensitivity(-12);
    int64_t found[4];
    EXPECT_EQ(detector.Process(sound.data(), static_cast<size_t>(frames[0]) + 40, 0, found, 4), 0U);
    const std::vector<float> rest(sound.begin() + frames[0] + 40, sound.end());
    const int64_t jump = 1'000'000;
    const std::vector<int64_t> onsets = Detect(detector, rest, 256, frames[0] + 40 + jump);
    ASSERT_EQ(onsets.size(), 1U);
    EXPECT_LE(std::llabs(onsets[0] - (frames[1] + jump)), kTolerance);
}

TEST(OnsetFramesTest, NonNumbersInTheSoundAreSilence)
{
    std::vector<int64_t> frames;
    std::vector<float> sound = Hits(TDrumHit::TKind::Kick, 1, 2, 0.5, frames);
    std::fill(sound.begin() + 100, sound.begin() + 200, std::nanf(""));
    sound[300] = INFINITY;
    TOnsetDetector detector(kRate);
    detector.SetSensitivity(-12);
    EXPECT_EQ(Judge(frames, Detect(detector, sound, 256)), "");
}

} // namespace
} // namespace pulsino::test
