#include "DelayToolTip.h"

#include <cmath>
#include <cstdint>

#include "Errors.h"
#include "NumberText.h"

namespace pulsino {

namespace {

constexpr long double kMsPerSecond = 1000;
constexpr int kHzDecimals = 3;
constexpr double kCdRate = 44100;     // samples per second
constexpr double kStudioRate = 48000; // samples per second

std::string KiloHertz(double rate) { return FormatGeneral(rate / 1000); }

// Multiplying by the whole rate before dividing keeps 375 ms at exactly 16537.5 samples.
int64_t Samples(double ms, double rate)
{
    return RoundHalfEven(static_cast<long double>(ms) * static_cast<long double>(rate) / kMsPerSecond);
}

} // namespace

std::string DelayRateText(std::string_view shownDelay)
{
    try {
        const double ms = ParseDouble(shownDelay);
        if (!(ms > 0))
            return {};
        const double hz = static_cast<double>(kMsPerSecond / ms);
        if (!std::isfinite(hz))
            return {};
        return FormatGeneral(ms) + " ms = " + FormatFixed(hz, kHzDecimals) + " Hz = " +
               FormatInteger(Samples(ms, kCdRate)) + " samples at " + KiloHertz(kCdRate) + " kHz, " +
               FormatInteger(Samples(ms, kStudioRate)) + " at " + KiloHertz(kStudioRate) + " kHz";
    } catch (const Exception&) {
        // Not a number, or more samples than a count can hold: the hint just has no rate.
        return {};
    }
}

std::string DelayToolTip(std::string_view shownDelay)
{
    std::string tip = "Delay time of the note beside it";
    const std::string rate = DelayRateText(shownDelay);
    if (!rate.empty())
        tip += "\n" + rate;
    return tip;
}

} // namespace pulsino
