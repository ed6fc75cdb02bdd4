#pragma once
// Judges recorded clock ticks against a server that may have been late: what
// the server ran on time is held to the frame, what lateness can explain is
// let pass, and nothing else is. Away from a disturbance (TJackPeer::
// Disturbances) every tick lies exactly its tick after the one before (±1
// frame, none lost or doubled) and never closer than half a tick, or, for a
// clock that follows the system's time (`glide`, a share of a tick), each
// interval within that share of its tick and none lost or doubled; within
// `recovery` frames after one, the ticks may be late, crowded after skipped
// frames, or glide back. Before the first disturbance the ticks may
// also be held to a known grid.

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pulsino::test {

// Frames from `from` to `to` on JACK's 32-bit counter, which may wrap.
inline int32_t FrameSpan(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

// Whether `frame` lies within `recovery` frames after a disturbance (or a
// period before one: the server notes it at the cycle after).
inline bool NearDisturbance(uint32_t frame, const std::vector<uint32_t>& disturbances, int32_t recovery)
{
    for (const uint32_t at : disturbances) {
        const int32_t since = FrameSpan(at, frame);
        if (since >= -1024 && since <= recovery)
            return true;
    }
    return false;
}

struct TGrid {
    uint32_t Beat;        // a frame of one of its ticks
    double FramesPerTick;
};

// The faults found, one a line; empty when there are none.
inline std::string JudgeTicks(const std::vector<uint32_t>& ticks, double framesPerTick,
                              const std::vector<uint32_t>& disturbances, int32_t recovery,
                              std::optional<TGrid> grid = std::nullopt, double glide = 0)
{
    std::ostringstream faults;
    size_t runStart = 0; // the first tick of the present undisturbed run
    bool newRun = false; // the next tick away from disturbances starts a run
    int faultCount = 0;
    const auto fault = [&](size_t i, const std::string& what) {
        if (++faultCount <= 10)
            faults << "tick " << i << " at " << ticks[i] << ": " << what << "\n";
    };
    const uint32_t firstDisturbance = disturbances.empty() ? 0 : disturbances.front();
    for (size_t i = 0; i < ticks.size(); ++i) {
        const bool near = NearDisturbance(ticks[i], disturbances, recovery);
        if (grid && (disturbances.empty() || FrameSpan(ticks[i], firstDisturbance) > 1024)) {
            const double off = FrameSpan(grid->Beat, ticks[i]) / grid->FramesPerTick;
            const double frames = (off - std::round(off)) * grid->FramesPerTick;
            if (std::abs(frames) > 1.0)
                fault(i, "off the grid by " + std::to_string(frames) + " frames");
        }
        if (i == 0)
            continue;
        const double interval = FrameSpan(ticks[i - 1], ticks[i]);
        if (!near && interval < framesPerTick / 2 - 1)
            fault(i, "only " + std::to_string(interval) + " frames after the one before");
        if (near || newRun) {
            newRun = near;
            runStart = i;
            continue;
        }
        const double expected = static_cast<double>(i - runStart) * framesPerTick;
        const double off = FrameSpan(ticks[runStart], ticks[i]) - expected;
        if (glide > 0) {
            if (std::abs(interval - framesPerTick) > glide * framesPerTick + 1.0)
                fault(i, std::to_string(interval) + " frames after the one before");
            if (std::abs(off) >= framesPerTick / 2)
                fault(i, "off its run by " + std::to_string(off) + " frames (lost or doubled)");
        } else if (std::abs(off) > 1.0) {
            fault(i, "off its run by " + std::to_string(off) + " frames (" + std::to_string(interval) +
                         " after the one before; lost, doubled or moved)");
        }
    }
    if (faultCount > 10)
        faults << "and " << faultCount - 10 << " more\n";
    return faults.str();
}

// How many ticks lie away from every disturbance.
inline size_t OnTimeTicks(const std::vector<uint32_t>& ticks, const std::vector<uint32_t>& disturbances,
                          int32_t recovery)
{
    size_t count = 0;
    for (const uint32_t tick : ticks)
        count += NearDisturbance(tick, disturbances, recovery) ? 0 : 1;
    return count;
}

} // namespace pulsino::test
