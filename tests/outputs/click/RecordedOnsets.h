#pragma once
// The frames where clicks begin in a recording of the click: a sample at half
// the click's level or more after at least 10 ms (at 48 kHz) of near silence.
// Shared by the click's tests and benches that record a sink's monitor.

#include <cmath>
#include <cstdint>
#include <vector>

#include "ClickRenderer.h"

namespace pulsino::test {

inline std::vector<int64_t> RecordedOnsets(const std::vector<float>& samples)
{
    std::vector<int64_t> onsets;
    int64_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float level = std::abs(samples[i]);
        if (level >= TClickRenderer::kLevel / 2 && quiet >= 480)
            onsets.push_back(static_cast<int64_t>(i));
        quiet = level < 0.01F ? quiet + 1 : 0;
    }
    return onsets;
}

} // namespace pulsino::test
