// One tap through the real window: a click on "Tap" goes in through the window
// system's entry (the press and the release, each with its event time, as the
// platform hands them over), and the click's handler writes every display
// (beat, four delays, tempo, source BPM, pitch) and arms the auto-reset timer.
// BM_TapThroughTheWindow counts that much: the event loop paints the changed
// displays afterwards, between taps and outside the timing (the button's own
// repaint at the press and the release stays in, as Qt does it at once).
// BM_TapThroughTheWindowAndPaint counts that paint as well.
// Run it on the offscreen platform: QT_QPA_PLATFORM=offscreen (scripts/bench.sh sets it).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Application.h"
#include "TForm1.h"

namespace {

void TapThroughTheWindow(benchmark::State& state, bool timePaint)
{
    QTemporaryDir folder;
    const std::filesystem::path settings = std::filesystem::path(folder.path().toStdString()) / "pulsino.ini";
    std::ofstream(settings, std::ios::binary) << "[FORM]\r\nMORE=1\r\n"; // every display shown
    std::string error;
    pulsino::TApplication::SetErrorReporter([&error](const std::string& text) { error = text; });
    {
        pulsino::TForm1 form(settings);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            state.SkipWithError("the window was not shown");
            return;
        }
        QWindow* window = form.windowHandle();
        const QPointF local = form.TapBtn->mapTo(&form, form.TapBtn->rect().center());
        const QPointF global = form.mapToGlobal(local.toPoint());
        uint32_t time = 1000;
        uint32_t step = 0;
        for (auto _ : state) {
            // Presses further apart than a double click, and uneven, so that the
            // average and with it the texts change from tap to tap.
            time += 450 + step++ % 7;
            qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, static_cast<int>(time));
            qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, static_cast<int>(time + 80));
            if (!timePaint)
                state.PauseTiming();
            QCoreApplication::processEvents();
            if (!timePaint)
                state.ResumeTiming();
        }
        if (form.Calculator().TapCount() != static_cast<uint32_t>(state.iterations()))
            state.SkipWithError("a click did not tap");
    }
    pulsino::TApplication::SetErrorReporter({});
    if (!error.empty())
        state.SkipWithError(error.c_str());
}
void BM_TapThroughTheWindow(benchmark::State& state) { TapThroughTheWindow(state, false); }
BENCHMARK(BM_TapThroughTheWindow)->Unit(benchmark::kMicrosecond);

void BM_TapThroughTheWindowAndPaint(benchmark::State& state) { TapThroughTheWindow(state, true); }
BENCHMARK(BM_TapThroughTheWindowAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[])
{
    pulsino::TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("qt_platform", pulsino::TApplication::platformName().toStdString());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
