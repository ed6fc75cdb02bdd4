// Taps from sound: a minute of the synthesised kit (tests/outputs/audio/
// DrumPattern.h: kicks at 120 BPM, the snare and hi-hat 12 dB down between
// them, noise 40 dB down) through Pulsino's onset detector and through
// aubio's (its energy, hfc, complex and specflux functions at two hop sizes,
// with its own delay taken back, and its silence gate at Pulsino's
// sensitivity: at -40 dB it taps every hit of the bleed). The table: each tap's error against its
// kick's first frame (median and 99th percentile of the magnitude), taps that
// are no kick (false) and kicks without a tap (missed). Then the cost of a
// minute of sound in 256-frame periods, and its share of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifdef PULSINO_HAVE_AUBIO
#include <aubio/aubio.h>
#endif

#include "DrumPattern.h"
#include "OnsetDetector.h"

namespace {

using namespace pulsino;
using namespace pulsino::test;

constexpr double kRate = 48000;
constexpr size_t kPeriod = 256;
constexpr int kSensitivity = -12; // between the kick (-3 dBFS) and the bleed (-15 dBFS)

struct TMinute {
    std::vector<float> Sound;
    std::vector<int64_t> Kicks;
};

const TMinute& Minute()
{
    static const TMinute minute = [] {
        TMinute m;
        std::vector<TDrumHit> hits;
        const int64_t end = PlayBars(hits, m.Kicks, {120, 120, false}, 4800, kRate);
        m.Sound = RenderDrums(hits, end + 4800, TDrumKit{});
        return m;
    }();
    return minute;
}

// A detector as the bench drives it: sound in, the onsets' frames out.
using TDetect = std::function<std::vector<int64_t>(const std::vector<float>&)>;

std::vector<int64_t> Pulsino(const std::vector<float>& sound)
{
    TOnsetDetector detector(kRate);
    detector.SetSensitivity(kSensitivity);
    std::vector<int64_t> onsets;
    int64_t found[16];
    for (size_t at = 0; at + kPeriod <= sound.size(); at += kPeriod) {
        const size_t n = detector.Process(sound.data() + at, kPeriod, static_cast<int64_t>(at), found, 16);
        onsets.insert(onsets.end(), found, found + n);
    }
    return onsets;
}

#ifdef PULSINO_HAVE_AUBIO
TDetect Aubio(const char* method, uint_t hop)
{
    return [method, hop](const std::vector<float>& sound) {
        aubio_onset_t* onset = new_aubio_onset(method, hop * 4, hop, static_cast<uint_t>(kRate));
        aubio_onset_set_minioi_s(onset, static_cast<smpl_t>(TOnsetDetector::kHoldOffSeconds));
        aubio_onset_set_silence(onset, static_cast<smpl_t>(kSensitivity));
        fvec_t* in = new_fvec(hop);
        fvec_t* out = new_fvec(1);
        std::vector<int64_t> onsets;
        for (size_t at = 0; at + hop <= sound.size(); at += hop) {
            std::copy_n(sound.data() + at, hop, in->data);
            aubio_onset_do(onset, in, out);
            if (out->data[0] != 0)
                onsets.push_back(static_cast<int64_t>(aubio_onset_get_last(onset)));
        }
        del_fvec(out);
        del_fvec(in);
        del_aubio_onset(onset);
        return onsets;
    };
}
#endif

struct TDetector {
    std::string Name;
    TDetect Detect;
};

std::vector<TDetector> Detectors()
{
    std::vector<TDetector> all = {{"pulsino", Pulsino}};
#ifdef PULSINO_HAVE_AUBIO
    for (const char* method : {"energy", "hfc", "complex", "specflux"})
        for (const uint_t hop : {64U, 256U})
            all.push_back({std::string("aubio ") + method + " hop " + std::to_string(hop), Aubio(method, hop)});
#endif
    return all;
}

void Table()
{
    const TMinute& minute = Minute();
    std::printf("A minute of kicks at 120 BPM (%zu kicks), bleed -12 dB, noise -40 dB, 48 kHz;\n"
                "a tap within 20 ms of a kick is its tap, error in frames (48 = 1 ms)\n",
                minute.Kicks.size());
    std::printf("%-24s %8s %8s %8s %8s %8s\n", "detector", "median", "p99", "worst", "false", "missed");
    for (const TDetector& detector : Detectors()) {
        const std::vector<int64_t> onsets = detector.Detect(minute.Sound);
        std::vector<int64_t> errors;
        std::vector<bool> used(onsets.size(), false);
        size_t missed = 0;
        for (const int64_t kick : minute.Kicks) {
            size_t best = onsets.size();
            for (size_t i = 0; i < onsets.size(); ++i)
                if (!used[i] && std::llabs(onsets[i] - kick) <= 960 &&
                    (best == onsets.size() || std::llabs(onsets[i] - kick) < std::llabs(onsets[best] - kick)))
                    best = i;
            if (best == onsets.size()) {
                ++missed;
                continue;
            }
            used[best] = true;
            errors.push_back(std::llabs(onsets[best] - kick));
        }
        const size_t wrong = static_cast<size_t>(std::count(used.begin(), used.end(), false));
        std::sort(errors.begin(), errors.end());
        const auto at = [&](double q) {
            return errors.empty() ? -1 : errors[std::min(errors.size() - 1, static_cast<size_t>(q * static_cast<double>(errors.size())))];
        };
        std::printf("%-24s %8lld %8lld %8lld %8zu %8zu\n", detector.Name.c_str(), static_cast<long long>(at(0.5)),
                    static_cast<long long>(at(0.99)), static_cast<long long>(errors.empty() ? -1 : errors.back()),
                    wrong, missed);
    }
    std::printf("\n");
}

// The cost of a minute of sound; cpu_share is that time over the minute's.
void BM_Minute(benchmark::State& state, const TDetect& detect)
{
    const TMinute& minute = Minute();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(detect(minute.Sound));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double seconds = static_cast<double>(minute.Sound.size()) / kRate;
    state.counters["cpu_share_pct"] = 100.0 * spent.count() / static_cast<double>(state.iterations()) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    Table();
    for (const TDetector& detector : Detectors())
        benchmark::RegisterBenchmark(("minute/" + detector.Name).c_str(), BM_Minute, detector.Detect)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
