// Taps through the calculator with headless displays: every tap from the second
// on formats and parses the tempo, beat, delays, source BPM and pitch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "HeadlessTempo.h"

namespace {

constexpr int kTaps = 10000;

void BM_TenThousandTaps(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto tempo = std::make_unique<pulsino::THeadlessTempo>();
        tempo->ApplyDefaultSettings();
        state.ResumeTiming();
        uint32_t tick = 4294960000u; // the run crosses the wrap of the tick count
        for (int i = 0; i < kTaps; ++i) {
            tick += 333u + static_cast<uint32_t>(i % 7); // uneven taps: new texts every time
            tempo->Calculator.TapBtnClick(tick);
        }
        benchmark::DoNotOptimize(tempo->Displays.TempoEdit.Text().data());
    }
    state.SetItemsProcessed(state.iterations() * kTaps);
    state.counters["us_per_tap"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kTaps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandTaps)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
