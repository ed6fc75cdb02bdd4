// The number text forms against the standard conversions they build on, on
// the same inputs: FormatGeneral vs to_chars(scientific, 17), FormatFixed(x, 4)
// vs to_chars(fixed, 4), ParseDouble vs from_chars. Prints the time ratios.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "NumberText.h"

namespace {

// Realistic values: BPMs from tap intervals, beat and delay lengths in ms,
// BPMs as shown with 4 decimals, and a spread of magnitudes.
const std::vector<double>& Values()
{
    // Built on the first call and kept, so each benchmark walks the same 1024 doubles (256 rounds
    // of four). The fixed seed repeats the sequence from run to run.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> interval(250.0, 2000.0);
        std::uniform_real_distribution<double> mantissa(1.0, 10.0);
        std::uniform_int_distribution<int> power(-12, 12);
        const double factors[] = {1.0, 1.5, 1.75, 1.0 / 3};
        std::vector<double> v;
        for (int i = 0; i < 256; ++i) {
            const double ms = interval(random);
            // An interval of 250 ms gives 240 BPM and one of 2000 ms gives 30 BPM, which bounds
            // the tempos here.
            const double bpm = 60000.0 / ms;
            v.push_back(bpm);
            // The divisor grows with the factor's index, so 1000 ms becomes 1000, 750, 437.5 or
            // about 41.67 as i % 4 goes from 0 to 3.
            v.push_back(ms * factors[i % 4] / (1 << (i % 4)));
            v.push_back(std::round(bpm * 10000.0) / 10000.0);
            // The sign alternates, and the magnitudes run from 1e-12 to just under 1e13.
            v.push_back((i % 2 == 0 ? 1 : -1) * mantissa(random) * std::pow(10.0, power(random)));
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& Texts()
{
    // Both parsers read the texts FormatGeneral writes, so their inputs are identical and have the
    // program's own form.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (double x : Values())
            t.push_back(pulsino::FormatGeneral(x));
        return t;
    }();
    return texts;
}

void SetItems(benchmark::State& state, size_t perIteration)
{
    // Counts numbers rather than passes: one iteration covers the whole list, so the items per
    // second are numbers per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(perIteration));
}

void FormatGeneral(benchmark::State& state)
{
    for (auto _ : state)
        for (double x : Values()) {
            // Building the returned string is part of the measured cost; the to_chars side writes
            // into a stack buffer instead.
            std::string s = pulsino::FormatGeneral(x);
            benchmark::DoNotOptimize(s);
        }
    SetItems(state, Values().size());
}

void ToCharsScientific17(benchmark::State& state)
{
    // The longest result takes 25 characters: sign, digit, point, 17 digits, "e", sign and a
    // three-digit exponent.
    char buf[64];
    for (auto _ : state)
        for (double x : Values()) {
            auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 17);
            benchmark::DoNotOptimize(r);
            // The characters have to count as used too, or the compiler could drop the writes and
            // keep just the result.
            benchmark::DoNotOptimize(buf);
        }
    SetItems(state, Values().size());
}

void FormatFixed4(benchmark::State& state)
{
    for (auto _ : state)
        for (double x : Values()) {
            std::string s = pulsino::FormatFixed(x, 4);
            benchmark::DoNotOptimize(s);
        }
    SetItems(state, Values().size());
}

void ToCharsFixed4(benchmark::State& state)
{
    // Fixed notation writes out every integer digit: the largest double has 309, which with sign,
    // point and 4 decimals makes 315.
    char buf[400];
    for (auto _ : state)
        for (double x : Values()) {
            auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 4);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buf);
        }
    SetItems(state, Values().size());
}

void ParseDouble(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& t : Texts()) {
            double v = pulsino::ParseDouble(t);
            benchmark::DoNotOptimize(v);
        }
    SetItems(state, Texts().size());
}

void FromChars(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& t : Texts()) {
            double v = 0;
            // from_chars takes a dot as the decimal point whatever the locale, and leaves v as it
            // was when it cannot parse.
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(v);
        }
    SetItems(state, Texts().size());
}

// Keeps the time of every run so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregates such as a mean over repetitions are passed over, as are failed runs. When a
        // name is repeated, its last run stays.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& ours, const std::string& standard) const
    {
        const auto a = FTimes.find(ours);
        const auto b = FTimes.find(standard);
        // A benchmark left out by a filter has no time, so its ratio is skipped; the zero check
        // guards the division.
        if (a == FTimes.end() || b == FTimes.end() || b->second <= 0)
            return;
        // Both times are per pass over equally many inputs, so 300 ns against 200 ns prints 1.50x,
        // and above 1 means slower than the standard call.
        std::printf("%-14s / %-22s %.2fx\n", ours.c_str(), standard.c_str(), a->second / b->second);
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the benchmarks run, since Texts() is formatted once and then kept.
    pulsino::SetLocaleDecimalSeparator('.');
    // These names are the keys under which RatioReporter stores the times; the PrintRatio calls
    // below must spell them the same way.
    benchmark::RegisterBenchmark("FormatGeneral", FormatGeneral);
    benchmark::RegisterBenchmark("ToCharsScientific17", ToCharsScientific17);
    benchmark::RegisterBenchmark("FormatFixed4", FormatFixed4);
    benchmark::RegisterBenchmark("ToCharsFixed4", ToCharsFixed4);
    benchmark::RegisterBenchmark("ParseDouble", ParseDouble);
    benchmark::RegisterBenchmark("FromChars", FromChars);
    // Takes the library's own flags out of argv, so whatever is left counts as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The limits are just printed: a ratio above them does not change the exit code.
    std::printf("\nCPU time ratios (at most 2.0, aim 1.5):\n");
    reporter.PrintRatio("FormatGeneral", "ToCharsScientific17");
    reporter.PrintRatio("FormatFixed4", "ToCharsFixed4");
    reporter.PrintRatio("ParseDouble", "FromChars");
    benchmark::Shutdown();
    return 0;
}
