// When a click stream counted in samples is placed anew: a stall re-places it,
// the device's restart for a new buffer size does not.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ClickResync.h"

namespace pulsino {
namespace {

constexpr double kRate = 48000;
constexpr int64_t kMs = 1'000'000;

// A run of cycles: from `at` seconds into the stream, cycles of `frames`
// whose frame 0 is heard `shiftMs` later than at the start.
struct TStretch {
    double At;
    uint32_t Frames;
    double ShiftMs;
};

struct TCase {
    const char* Name;
    std::vector<TStretch> Stretches;
    std::vector<double> Placed; // the seconds at which the clicks are placed anew
};

class ClickResyncTest : public ::testing::TestWithParam<TCase> {};

TEST_P(ClickResyncTest, placesTheClicksAnewOnlyForAStall)
{
    const TCase& c = GetParam();
    TClickResync resync(kRate);
    std::vector<double> placed;
    int64_t sample = 0;
    for (size_t s = 0; s < c.Stretches.size(); ++s) {
        const TStretch& stretch = c.Stretches[s];
        const double end = s + 1 < c.Stretches.size() ? c.Stretches[s + 1].At : stretch.At + 3;
        while (static_cast<double>(sample) / kRate < end) {
            const int64_t frame0 = 1'000'000 * kMs + static_cast<int64_t>(stretch.ShiftMs * kMs);
            if (resync.Cycle(sample, stretch.Frames, frame0, sample == 0))
                placed.push_back(static_cast<double>(sample) / kRate);
            sample += stretch.Frames;
        }
    }
    ASSERT_EQ(placed.size(), c.Placed.size()) << c.Name;
    for (size_t i = 0; i < placed.size(); ++i)
        EXPECT_NEAR(placed[i], c.Placed[i], 0.03) << c.Name << ", placing " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, ClickResyncTest,
    ::testing::Values(
        TCase{"steady, the mapping's own small moves", {{0, 256, 0}, {1, 256, 0.4}, {2, 256, -0.3}}, {0}},
        TCase{"a stall of 100 ms", {{0, 256, 0}, {2, 256, 100}}, {0, 2}},
        TCase{"the samples fall behind by less than the resync", {{0, 256, 0}, {2, 256, 30}}, {0}},
        TCase{"a new buffer size whose restart took 45 ms", {{0, 256, 0}, {1, 1024, 0}, {1.1, 1024, 45}}, {0}},
        TCase{"a restart that took 120 ms", {{0, 256, 0}, {1, 128, 0}, {1.05, 128, 120}}, {0}},
        TCase{"sizes back and forth, each restart slow",
              {{0, 256, 0}, {1, 128, 0}, {1.1, 128, 45}, {2.5, 1024, 45}, {2.6, 1024, 95}, {4, 256, 140}},
              {0}},
        TCase{"a stall long after a size change", {{0, 256, 0}, {1, 1024, 0}, {1.1, 1024, 45}, {4, 1024, 150}},
              {0, 4}}),
    [](const ::testing::TestParamInfo<TCase>& param) { return "case" + std::to_string(param.index); });

} // namespace
} // namespace pulsino
