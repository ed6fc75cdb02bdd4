// The rig tempo against the window's average, for taps by hand: the error at
// 120 BPM with each tap up to 15 ms early or late (seeded), after 4, 8 and 16
// taps, and how many taps each needs to follow a change from 120 to 150 BPM to
// within 0.5 BPM. The table comes first; then the cost of one rig tap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "HeadlessTempo.h"
#include "RigTempo.h"

namespace {

using pulsino::THeadlessTempo;
using pulsino::TRigTempo;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kOrigin = int64_t{3600} * 1'000'000'000;
constexpr unsigned kRuns = 1000;
constexpr int kMostTaps = 2000;

// Tap times at `beats` BPM from `start`, each up to `jitterMs` early or late.
std::vector<int64_t> Taps(std::mt19937& random, int64_t start, double bpm, int count, int64_t jitterMs)
{
    std::uniform_int_distribution<int64_t> jitter(-jitterMs * kMs, jitterMs * kMs);
    std::vector<int64_t> taps;
    for (int i = 0; i < count; ++i)
        taps.push_back(start + std::llround(i * 60e9 / bpm) + (jitterMs > 0 ? jitter(random) : 0));
    return taps;
}

// The window's tempo: the average of every interval since Reset, in whole
// milliseconds, as its field shows it.
struct TAverage {
    THeadlessTempo Tempo;
    TAverage() { Tempo.ApplyDefaultSettings(); }
    void Tap(int64_t nanos)
    {
        Tempo.Calculator.TapBtnClick(static_cast<uint32_t>(static_cast<uint64_t>(std::llround(nanos / 1e6))));
    }
    double Bpm() const { return Tempo.Displays.TempoEdit.ReadValue(); }
};

struct TErrors {
    std::vector<double> Values;
    double Rms() const
    {
        double squares = 0;
        for (const double e : Values)
            squares += e * e;
        return std::sqrt(squares / static_cast<double>(Values.size()));
    }
    double Percentile(double p) const
    {
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
};

void PrintJitterTable()
{
    const int counts[] = {4, 8, 16};
    TErrors rig[3];
    TErrors average[3];
    for (unsigned seed = 1; seed <= kRuns; ++seed) {
        std::mt19937 random(seed);
        const std::vector<int64_t> taps = Taps(random, kOrigin, 120, 16, 15);
        TRigTempo r;
        TAverage a;
        for (int i = 0; i < 16; ++i) {
            r.Tap(taps[static_cast<size_t>(i)]);
            a.Tap(taps[static_cast<size_t>(i)]);
            for (int c = 0; c < 3; ++c) {
                if (i + 1 == counts[c]) {
                    rig[c].Values.push_back(std::abs(r.Bpm() - 120));
                    average[c].Values.push_back(std::abs(a.Bpm() - 120));
                }
            }
        }
    }
    std::printf("Taps at 120 BPM, each up to 15 ms early or late (%u seeded runs): |error| in BPM\n", kRuns);
    std::printf("%6s  %22s  %22s\n", "taps", "rig: rms / 95%", "average: rms / 95%");
    for (int c = 0; c < 3; ++c)
        std::printf("%6d  %10.3f / %9.3f  %10.3f / %9.3f\n", counts[c], rig[c].Rms(), rig[c].Percentile(0.95),
                    average[c].Rms(), average[c].Percentile(0.95));
}

// Taps at 150 after `before` taps at 120 until the tempo is within 0.5 BPM of
// 150; kMostTaps + 1 when it never is.
template <class TRule>
int TapsToFollow(TRule& rule, std::mt19937& random, int before, int64_t jitterMs)
{
    const std::vector<int64_t> at120 = Taps(random, kOrigin, 120, before, jitterMs);
    for (const int64_t tap : at120)
        rule.Tap(tap);
    const std::vector<int64_t> at150 = Taps(random, kOrigin + before * 500 * kMs - 100 * kMs, 150, kMostTaps, jitterMs);
    for (int i = 0; i < kMostTaps; ++i) {
        rule.Tap(at150[static_cast<size_t>(i)]);
        if (std::abs(rule.Bpm() - 150) <= 0.5)
            return i + 1;
    }
    return kMostTaps + 1;
}

void PrintChangeTable()
{
    std::printf("\n120 -> 150 BPM after 8 taps at 120: taps at 150 until within 0.5 BPM of 150\n");
    std::printf("%18s  %8s  %8s  %8s\n", "", "median", "95%", "worst");
    for (const int64_t jitterMs : {int64_t{0}, int64_t{15}}) {
        std::vector<int> rigTaps;
        std::vector<int> averageTaps;
        for (unsigned seed = 1; seed <= (jitterMs == 0 ? 1u : 200u); ++seed) {
            std::mt19937 random(seed);
            TRigTempo r;
            rigTaps.push_back(TapsToFollow(r, random, 8, jitterMs));
            random.seed(seed);
            TAverage a;
            averageTaps.push_back(TapsToFollow(a, random, 8, jitterMs));
        }
        for (auto* taps : {&rigTaps, &averageTaps}) {
            std::sort(taps->begin(), taps->end());
            std::printf("%8s, %2lld ms  %8d  %8d  %8d\n", taps == &rigTaps ? "rig" : "average",
                        static_cast<long long>(jitterMs), (*taps)[taps->size() / 2],
                        (*taps)[(taps->size() - 1) * 95 / 100], taps->back());
        }
    }
    std::printf("\n");
}

void BM_RigTap(benchmark::State& state)
{
    std::mt19937 random(7);
    const std::vector<int64_t> taps = Taps(random, kOrigin, 120, 4096, 15);
    TRigTempo rig;
    size_t i = 0;
    int64_t shift = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.Tap(taps[i] + shift));
        if (++i == taps.size()) {
            i = 0;
            shift += 4096 * 500 * kMs;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RigTap);

} // namespace

int main(int argc, char** argv)
{
    PrintJitterTable();
    PrintChangeTable();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
