// Where the click sounds against the beat: plays the click through the sound
// module's adapter on the default sink of the server PULSE_SERVER names, and
// records that sink's monitor meanwhile. The recorder's own latency (libpulse's
// word on a monitor stream, negative where the sink has not played the frames
// yet) ties each recorded frame to the monotonic clock; each click onset is
// then compared with the beat of the grid it follows. Half the run at 120 BPM,
// then a new tempo (93.7 BPM) on a new beat; the seconds just after the change
// are left out. Prints the error's p50, p99 and max in milliseconds (an onset
// after its beat counts positive) and the intervals' deviation in frames.
// Usage: click_placement [seconds] [monitor source]

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BeatGrid.h"
#include "ClickOutput.h"
#include "RecordedOnsets.h"

namespace {

using namespace pulsino;

// Used for the stream's format and for every conversion between frames and time, so the two stay
// in step. One frame lasts about 20.8 microseconds.
constexpr double kRate = 48000;

// OnRead fills the vectors on the main loop's thread, so main must hold the loop's lock to read
// them while that thread runs.
struct TRecorder {
    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    pa_stream* Stream = nullptr;
    std::vector<float> Samples;
    std::vector<int64_t> Frame0; // estimates of when recorded frame 0 played
    std::vector<int64_t> Raw;    // the same from the raw timing report, before the source's latency
    // The source latency from each timing report, one entry for each entry in Raw; only the debug
    // output uses it.
    std::vector<int64_t> SourceUsec;
    bool Failed = false;
};

// Wakes the wait in StartRecorder, which then looks at the state again; the signal itself carries
// no result.
void OnContext(pa_context*, void* r) { pa_threaded_mainloop_signal(static_cast<TRecorder*>(r)->Loop, 0); }
void OnStream(pa_stream*, void* r) { pa_threaded_mainloop_signal(static_cast<TRecorder*>(r)->Loop, 0); }

void OnRead(pa_stream* stream, size_t, void* r)
{
    auto* recorder = static_cast<TRecorder*>(r);
    const void* data = nullptr;
    size_t bytes = 0;
    // Drains all that is readable first, because the latency sum below takes Samples.size() as the
    // number of frames read so far.
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0)
            return;
        // Nothing was peeked, so there is no fragment to drop.
        if (bytes == 0)
            break;
        if (data != nullptr) {
            const auto* samples = static_cast<const float*>(data);
            recorder->Samples.insert(recorder->Samples.end(), samples, samples + bytes / sizeof(float));
        } else {
            // A hole has a length but no data. Silence of that length keeps a sample's index equal
            // to its frame number; skipping it would make all later onsets seem early.
            recorder->Samples.insert(recorder->Samples.end(), bytes / sizeof(float), 0.0F); // a hole
        }
        // Without the drop, the next peek would return the same fragment again.
        pa_stream_drop(stream);
    }
    // The frame captured now is the next one to be read plus the latency.
    pa_usec_t latency = 0;
    int negative = 0;
    // The first second's reports come while the server settles the stream's buffers.
    if (recorder->Samples.size() >= static_cast<size_t>(kRate) && pa_stream_get_latency(stream, &latency, &negative) == 0) {
        // Microseconds to frames with the sign put back: 5000 becomes 240 frames, or -240 where
        // the latency is negative.
        const double lateFrames = (negative != 0 ? -1.0 : 1.0) * static_cast<double>(latency) * kRate / 1e6;
        const double capturedNow = static_cast<double>(recorder->Samples.size()) + lateFrames;
        // With 96000 frames read and 240 of latency, the frame at this moment is number 96240, so
        // frame 0 played 2.005 s ago. Each callback estimates the same fixed instant anew.
        recorder->Frame0.push_back(SteadyNanos() - std::llround(capturedNow * 1e9 / kRate));
    }
    // The pointer is null until the first timing report has arrived.
    if (const pa_timing_info* t = pa_stream_get_timing_info(stream)) {
        timespec wall{};
        const int64_t before = SteadyNanos();
        clock_gettime(CLOCK_REALTIME, &wall);
        // The report's timestamp is wall-clock time. Reading both clocks together gives the offset
        // that moves it onto the monotonic clock the beats use.
        const int64_t offset = before - (int64_t{wall.tv_sec} * 1'000'000'000 + wall.tv_nsec);
        const int64_t at = int64_t{t->timestamp.tv_sec} * 1'000'000'000 + int64_t{t->timestamp.tv_usec} * 1000 + offset;
        // write_index counts bytes and a mono float frame has 4, so 384000 bytes are 96000 frames,
        // or 2 s.
        recorder->Raw.push_back(at - std::llround(static_cast<double>(t->write_index) / 4 * 1e9 / kRate));
        recorder->SourceUsec.push_back(static_cast<int64_t>(t->source_usec));
    }
}

// Connects the context, then the stream, and waits for each to become ready. The callbacks run on
// the loop's thread from then on and keep recording until StopRecorder.
bool StartRecorder(TRecorder& r, const char* source)
{
    r.Loop = pa_threaded_mainloop_new();
    r.Context = pa_context_new(pa_threaded_mainloop_get_api(r.Loop), "click placement");
    pa_context_set_state_callback(r.Context, &OnContext, &r);
    // With no server running this fails instead of starting one. The loop's thread does not exist
    // yet, so no lock is needed.
    if (pa_context_connect(r.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    pa_threaded_mainloop_start(r.Loop);
    pa_threaded_mainloop_lock(r.Loop);
    // The wait releases the lock while it sleeps, which lets OnContext run. The loop ends on
    // readiness and on failure, so a refused connection does not hang here.
    while (pa_context_get_state(r.Context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(r.Context)))
        pa_threaded_mainloop_wait(r.Loop);
    bool ok = pa_context_get_state(r.Context) == PA_CONTEXT_READY;
    if (ok) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kRate), 1};
        r.Stream = pa_stream_new(r.Context, "recorder", &format, nullptr);
        pa_stream_set_state_callback(r.Stream, &OnStream, &r);
        pa_stream_set_read_callback(r.Stream, &OnRead, &r);
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<uint32_t>(-1);
        // 10 ms of mono floats is 1920 bytes. Small fragments make OnRead run often, and each run
        // can add a timing estimate.
        buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10'000, &format));
        // Automatic updates keep the timing reports coming, interpolation fills in between them,
        // and the latency flag asks the server to fit the source's latency to the fragment size.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_ADJUST_LATENCY);
        ok = pa_stream_connect_record(r.Stream, source, &buffer, flags) == 0;
        while (ok && pa_stream_get_state(r.Stream) != PA_STREAM_READY && PA_STREAM_IS_GOOD(pa_stream_get_state(r.Stream)))
            pa_threaded_mainloop_wait(r.Loop);
        ok = ok && pa_stream_get_state(r.Stream) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(r.Loop);
    return ok;
}

void StopRecorder(TRecorder& r)
{
    // Must be called without the lock, as it waits for the loop's thread to end. After it no
    // callback can run, so the rest needs no lock.
    pa_threaded_mainloop_stop(r.Loop);
    // The stream is null if the context never became ready.
    if (r.Stream != nullptr) {
        pa_stream_disconnect(r.Stream);
        pa_stream_unref(r.Stream);
    }
    pa_context_disconnect(r.Context);
    pa_context_unref(r.Context);
    pa_threaded_mainloop_free(r.Loop);
}

void Report(const char* name, std::vector<double> values, const char* unit)
{
    if (values.empty()) {
        std::printf("%-22s none\n", name);
        return;
    }
    std::vector<double> sorted(values.size());
    // The percentiles rank magnitudes while the mean keeps the sign, which tells scatter from a
    // steady offset: errors of +1 and -1 give a p50 of 1 and a mean of 0.
    std::transform(values.begin(), values.end(), sorted.begin(), [](double v) { return std::abs(v); });
    std::sort(sorted.begin(), sorted.end());
    // The index is cut to a whole number and capped at the last entry. With 60 values p50 is entry
    // 30 and p99 is entry 59, the largest, so short runs show p99 equal to max.
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))]; };
    double mean = 0;
    for (double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    std::printf("%-22s n %4zu  |error| p50 %.3f  p99 %.3f  max %.3f %s  (mean signed %+.3f)\n", name, values.size(),
                at(0.5), at(0.99), sorted.back(), unit, mean);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const char* source = argc > 2 ? argv[2] : "@DEFAULT_MONITOR@";
    TRecorder recorder;
    if (!StartRecorder(recorder, source)) {
        std::fprintf(stderr, "the recorder could not start\n");
        return 1;
    }
    // The recorder gets a head start so that the first clicks fall inside the recording.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TBeatGrid grid;
    // The published tempo and beat time are kept here, and again in `second`, so that each onset
    // can later be judged by the grid it was played from.
    const TBeatGridState first{120, SteadyNanos() + 123'456'789, 0};
    grid.Publish(first.Bpm, first.BeatNanos);
    TClickOutput output(grid);
    // An empty string means the output started; otherwise it holds the reason.
    if (const std::string why = output.Start(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::printf("playing through %s for %.0f s\n", output.Description().c_str(), seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    // Taken before the new grid is published, so no click of the new tempo can be heard earlier
    // than this.
    const int64_t change = SteadyNanos();
    const TBeatGridState second{93.7, change + 77'777'777, 0};
    grid.Publish(second.Bpm, second.BeatNanos);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    const uint64_t moves = output.ClockMoves();
    const uint64_t buffers = output.Buffers();
    const bool failed = output.Failure().has_value();
    output.Stop();
    // The recorder runs on for a moment, giving clicks still on their way through the server time
    // to be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Copies under the lock, as OnRead may still be appending to these vectors.
    pa_threaded_mainloop_lock(recorder.Loop);
    std::vector<float> samples = recorder.Samples;
    std::vector<int64_t> frame0 = recorder.Frame0;
    std::vector<int64_t> raw = recorder.Raw;
    std::vector<int64_t> sourceUsec = recorder.SourceUsec;
    pa_threaded_mainloop_unlock(recorder.Loop);
    StopRecorder(recorder);

    // No estimate exists if less than a second was recorded or the latency was never known, and
    // without one no frame can be given a time.
    if (frame0.empty()) {
        std::fprintf(stderr, "the recorder had no timing\n");
        return 1;
    }
    std::vector<int64_t> sorted0 = frame0;
    std::sort(sorted0.begin(), sorted0.end());
    // The median keeps a few stray reports from moving the zero point. Any error left in it shifts
    // every onset by the same amount, so it shows in the mean signed error but not in the
    // intervals.
    const int64_t recorded0 = sorted0[sorted0.size() / 2];
    // Setting the variable to any value turns this on. Figures are printed relative to the chosen
    // zero point, so the latency-based p50 is 0 by definition.
    if (std::getenv("CLICK_PLACEMENT_DEBUG") != nullptr) {
        std::sort(raw.begin(), raw.end());
        std::sort(sourceUsec.begin(), sourceUsec.end());
        const auto q = [](const std::vector<int64_t>& v, double f) { return v[std::min(v.size() - 1, static_cast<size_t>(f * v.size()))]; };
        std::printf("latency-based frame0 p10 %+.3f p50 %+.3f p90 %+.3f ms; raw p10 %+.3f p50 %+.3f p90 %+.3f p99 %+.3f max %+.3f ms; source latency p10 %lld p50 %lld p90 %lld us\n",
                    (q(sorted0, 0.1) - recorded0) / 1e6, 0.0, (q(sorted0, 0.9) - recorded0) / 1e6,
                    (q(raw, 0.1) - recorded0) / 1e6, (q(raw, 0.5) - recorded0) / 1e6, (q(raw, 0.9) - recorded0) / 1e6, (q(raw, 0.99) - recorded0) / 1e6, (raw.back() - recorded0) / 1e6,
                    static_cast<long long>(q(sourceUsec, 0.1)), static_cast<long long>(q(sourceUsec, 0.5)),
                    static_cast<long long>(q(sourceUsec, 0.9)));
    }
    // The spread shows how well the estimates agree, and so how finely the placement errors below
    // can be read.
    std::printf("recorder: %zu timing estimates, spread p1..p99 %.3f ms\n", sorted0.size(),
                static_cast<double>(sorted0[sorted0.size() * 99 / 100] - sorted0[sorted0.size() / 100]) / 1e6);

    const std::vector<int64_t> onsets = test::RecordedOnsets(samples);
    std::vector<double> errors;
    std::vector<double> intervals;
    int64_t previous = -1;
    double previousFpb = 0;
    for (const int64_t onset : onsets) {
        const int64_t heard = recorded0 + std::llround(static_cast<double>(onset) * 1e9 / kRate);
        const bool later = heard >= change;
        // Forgetting the previous onset as well keeps an interval from being measured across the
        // gap.
        if (later && heard < change + 2'000'000'000) { // the change itself: left out
            previous = -1;
            continue;
        }
        const TBeatGridState& in = later ? second : first;
        // Judged against the nearest beat, so an error cannot exceed half a beat: 250 ms at 120
        // BPM, about 320 ms at 93.7.
        const double beat = std::round(in.BeatAt(heard));
        errors.push_back(static_cast<double>(heard - in.NanosAt(beat)) / 1e6);
        if (std::getenv("CLICK_PLACEMENT_DEBUG") != nullptr)
            std::printf("  onset at %.3f s: %+.3f ms\n", static_cast<double>(onset) / kRate, errors.back());
        // Frames per beat: 24000 at 120 BPM and about 30736.4 at 93.7.
        const double fpb = kRate * 60 / in.Bpm;
        // Exact comparison works because equal tempos go through the same arithmetic. A missing
        // click shows up here, as an interval a whole beat too long (+24000 frames at 120 BPM),
        // while the errors above do not reveal it.
        if (previous >= 0 && fpb == previousFpb)
            intervals.push_back(static_cast<double>(onset - previous) - fpb);
        previous = onset;
        previousFpb = fpb;
    }
    std::printf("%zu clicks recorded; the placing moved %llu times; %.1f buffers a second%s\n", onsets.size(),
                static_cast<unsigned long long>(moves), static_cast<double>(buffers) / seconds,
                failed ? "; the stream FAILED" : "");
    Report("onset - beat", errors, "ms");
    Report("interval - beat", intervals, "frames");
    // The exit code reports a failed stream only; large placement errors still return 0 and have
    // to be read from the output.
    return failed ? 1 : 0;
}
