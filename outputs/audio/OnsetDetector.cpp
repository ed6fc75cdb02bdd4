#include "OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pulsino {

namespace {

// A hit's peak is looked for this long after it was recognised: a kick's
// first half-wave at 150 Hz lasts 3.3 ms.
constexpr double kLookSeconds = 0.004;
// Its beginning is looked for this far back from where it was recognised;
// the band's delay and a slow attack take far less.
constexpr double kSearchSeconds = 0.02;
// The quiet before an attack: longer than a kick's zero crossings, which dip
// below the beginning's level for a few samples only.
constexpr double kQuietSeconds = 0.001;
// The level's peak follower falls by 1/e in this time, slow enough to ride
// over a 50 Hz wave's troughs, fast enough that the level before a kick 86 ms
// after the last (sixteenths at 175 BPM) has fallen away.
constexpr double kReleaseSeconds = 0.02;
// The loudest level falls by 1/e in this time: a kick's own decay (45 ms)
// never rises above it, a kick a sixteenth later at 175 BPM rises to four
// times it.
constexpr double kLoudestSeconds = 0.05;

double PerSample(double seconds, double sampleRate) { return std::exp(-1.0 / (seconds * sampleRate)); }

} // namespace

TOnsetDetector::TOnsetDetector(double sampleRate) noexcept : FSampleRate(sampleRate > 0 ? sampleRate : 48000)
{
    // RBJ's low-pass at Q = 1/sqrt(2), Butterworth.
    const double w0 = 2 * std::numbers::pi * std::min(kBandHertz, FSampleRate / 4) / FSampleRate;
    const double alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
    const double a0 = 1 + alpha;
    FB0 = (1 - std::cos(w0)) / 2 / a0;
    FB1 = (1 - std::cos(w0)) / a0;
    FB2 = FB0;
    FA1 = -2 * std::cos(w0) / a0;
    FA2 = (1 - alpha) / a0;
    FFastRelease = PerSample(kReleaseSeconds, FSampleRate);
    FLoudestRelease = PerSample(kLoudestSeconds, FSampleRate);
    FRiseFrames = std::max<int64_t>(1, std::llround(kRiseSeconds * FSampleRate));
    FHoldOffFrames = std::llround(kHoldOffSeconds * FSampleRate);
    FLookFrames = std::llround(kLookSeconds * FSampleRate);
    FQuietFrames = std::max<int64_t>(1, std::llround(kQuietSeconds * FSampleRate));
    // The whole search, the look after the trigger and the quiet before the
    // attack must fit in what is kept.
    FSearchFrames = std::min<int64_t>(std::llround(kSearchSeconds * FSampleRate),
                                      static_cast<int64_t>(kHistory) - FLookFrames - FQuietFrames - 1);
}

void TOnsetDetector::SetSensitivity(int dbfs) noexcept
{
    FSensitivity.store(std::clamp(dbfs, kMinSensitivity, kMaxSensitivity), std::memory_order_relaxed);
}

void TOnsetDetector::Restart() noexcept
{
    FX1 = FX2 = FY1 = FY2 = 0;
    FLevel = FLoudest = 0;
    FTriggered = false;
    FEverTriggered = false;
    FSeen = 0;
}

size_t TOnsetDetector::Process(const float* samples, size_t count, int64_t first, int64_t* onsets,
                               size_t capacity) noexcept
{
    if (first != FNext)
        Restart();
    const double threshold = std::pow(10.0, FSensitivity.load(std::memory_order_relaxed) / 20.0);
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t frame = first + static_cast<int64_t>(i);
        const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
        History(frame) = static_cast<float>(std::fabs(x));
        ++FSeen;
        const double y = FB0 * x + FB1 * FX1 + FB2 * FX2 - FA1 * FY1 - FA2 * FY2;
        FX2 = FX1;
        FX1 = x;
        FY2 = FY1;
        FY1 = y;
        FLevel = std::max(std::fabs(y), FLevel * FFastRelease);
        FLoudest = std::max(FLevel, FLoudest * FLoudestRelease);
        // Until the level is known for a rise's time (after a start or a
        // jump), the level before counts as too loud to rise above.
        Before(frame) = FSeen > FRiseFrames ? static_cast<float>(FLoudest) : INFINITY;
        if (!FTriggered && FSeen > FRiseFrames && FLevel >= threshold &&
            FLevel >= kRise * Before(frame - FRiseFrames) &&
            (!FEverTriggered || frame - FLastTrigger >= FHoldOffFrames)) {
            FTriggered = true;
            FEverTriggered = true;
            FTrigger = frame;
            FLastTrigger = frame;
        }
        if (FTriggered && frame - FTrigger >= FLookFrames) {
            FTriggered = false;
            const int64_t onset = PlaceAttack();
            if (found < capacity)
                onsets[found++] = onset;
        }
    }
    FNext = first + static_cast<int64_t>(count);
    return found;
}

int64_t TOnsetDetector::PlaceAttack() noexcept
{
    // Called at the frame FTrigger + FLookFrames; what is kept reaches back
    // to the start, at most the history.
    const int64_t last = FTrigger + FLookFrames;
    const int64_t oldest = std::max(last - FSeen + 1, last - static_cast<int64_t>(kHistory) + 1);
    const int64_t from = std::max(oldest, FTrigger - FSearchFrames);
    // The hit's peak, from a little before the trigger to now.
    float peak = 0;
    for (int64_t f = std::max(from, FTrigger - FLookFrames); f <= last; ++f)
        peak = std::max(peak, History(f));
    // The background: the mean magnitude over the search's first half, which
    // lies before any attack recognised this soon. Noise's peaks stay below
    // six times its mean magnitude (4.8 sigma), a fading tone's below four.
    double sum = 0;
    const int64_t middle = from + (FTrigger - from) / 2;
    for (int64_t f = from; f < middle; ++f)
        sum += History(f);
    const double background = middle > from ? sum / static_cast<double>(middle - from) : 0.0;
    // The beginning: the first sample at or above a level, after a quiet
    // below it. The level starts as low as the background lets it and rises
    // while no such quiet is found (a louder tail that rings into the hit).
    const double loudest = peak / 2.0;
    for (double level = std::min(std::max(peak / 32.0, 6 * background), loudest); level <= loudest * 1.0001;
         level *= 2) {
        int64_t begins = FTrigger;
        int64_t quiet = 0;
        for (int64_t f = FTrigger; f >= from; --f) {
            if (History(f) >= level) {
                begins = f;
                quiet = 0;
            } else if (++quiet >= FQuietFrames) {
                return begins;
            }
        }
        if (from == oldest && from > FTrigger - FSearchFrames)
            return begins; // the sound started within the hit: its first sample
    }
    return FTrigger;
}

} // namespace pulsino
