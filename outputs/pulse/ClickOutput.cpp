/*
 * Plays the click on a PulseAudio stream and learns from the server's reports when each frame is
 * heard. Start builds the loop, context and stream in that order and blocks until the server
 * answers or the time limit passes. From then on the work happens in callbacks on the loop's
 * thread: write requests render frames against the beat grid and the stream clock, while a timer
 * asks for the timing reports that feed this clock and watches for a stall. The first failure is
 * kept for Failure and signalled through an eventfd. Stop ends the loop's thread before it
 * releases what the callbacks use.
 */
#include "ClickOutput.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace pulsino {

namespace {

constexpr const char* kNoServer = "No sound server or output device for the click.";
constexpr const char* kServerGone = "The sound server went away.";
constexpr const char* kStreamFailed = "The sound server ended the click's stream.";
constexpr const char* kStalled = "The sound server stopped taking sound.";

// The monotonic time minus the wall clock's, now: the server dates its timing
// reports by the wall clock.
int64_t MonotonicMinusWall() noexcept
{
    timespec wall{};
    // The wall clock is read between two monotonic readings and matched with their midpoint, which
    // is off by at most half the gap: readings of 1000 and 1400 ns give 1200, wrong by 200 at
    // most.
    const int64_t before = SteadyNanos();
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const int64_t after = SteadyNanos();
    const int64_t wallNanos = int64_t{wall.tv_sec} * 1'000'000'000 + wall.tv_nsec;
    return before + (after - before) / 2 - wallNanos;
}

// Waits, with the loop's lock held, until `done` says the wait is over.
template <typename Done>
void WaitUntil(pa_threaded_mainloop* loop, Done done)
{
    // The wait gives up the lock while it sleeps, so callbacks can run, and `done` is tested again
    // after each wake-up. A callback that changes what `done` looks at must signal the loop, or
    // the wait sleeps on.
    while (!done())
        pa_threaded_mainloop_wait(loop);
}

// Lives on Connect's stack while the server answers.
struct TSinkAnswer {
    pa_threaded_mainloop* Loop = nullptr;
    bool Done = false;
    bool Found = false;
    uint32_t Rate = 0;
    uint8_t Channels = 0;
};

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* answer)
{
    auto* sink = static_cast<TSinkAnswer*>(answer);
    // `eol` is 0 for an entry, positive after the last one and negative on an error. Both ends set
    // Done; after an error Found stays false and Connect falls back to its defaults.
    if (eol == 0 && info != nullptr) {
        sink->Found = true;
        sink->Rate = info->sample_spec.rate;
        sink->Channels = info->sample_spec.channels;
        return;
    }
    sink->Done = true;
    pa_threaded_mainloop_signal(sink->Loop, 0);
}

} // namespace

// Non-blocking, because Start reads the descriptor even when no failure was told. Its uses check
// for a negative value, as eventfd can fail.
TClickOutput::TClickOutput(const TBeatGrid& grid) : FGrid(grid), FFailureFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

TClickOutput::~TClickOutput()
{
    Stop();
    if (FFailureFd >= 0)
        ::close(FFailureFd);
}

// An empty answer means the click runs, also when it already did. After a failure Stop clears away
// however much Open had built.
std::string TClickOutput::Start()
{
    if (FLoop != nullptr)
        return {};
    // The counts are reset before Open, while no loop thread exists that could change them.
    FFailure = nullptr;
    FStarted = false;
    FBuffers = 0;
    FBuffersSeen = 0;
    FBuffersGrewUsec = 0;
    if (FFailureFd >= 0) {
        uint64_t told = 0; // a failure told before this start is over
        [[maybe_unused]] const ssize_t read = ::read(FFailureFd, &told, sizeof told);
    }
    FClicks = 0;
    FClockMoves = 0;
    FFrame = 0;
    FTimingAsked = 0;
    FPlayingReports = 0;
    std::string reason = Open();
    if (!reason.empty()) {
        Stop();
        return reason;
    }
    // Set only now: until here a lost context or stream is reported by the text Start returns, not
    // through Fail.
    FStarted = true;
    return {};
}

std::string TClickOutput::Open()
{
    FLoop = pa_threaded_mainloop_new();
    if (FLoop == nullptr)
        return kNoServer;
    pa_threaded_mainloop_set_name(FLoop, "pulsino-click");
    FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "Pulsino");
    if (FContext == nullptr)
        return kNoServer;
    // Set before connecting, so that no change of state goes unnoticed.
    pa_context_set_state_callback(FContext, &TClickOutput::OnContextState, this);
    // Never starts a server of its own: the desktop's is used or none.
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return kNoServer;
    if (pa_threaded_mainloop_start(FLoop) < 0)
        return kNoServer;

    // From here the loop's thread is running, and the context and stream may be touched only under
    // the lock.
    pa_threaded_mainloop_lock(FLoop);
    FNoAnswer = false;
    // One time limit spans all of Connect's waits together: the context, the sink's answer and the
    // stream.
    pa_time_event* noAnswer = pa_context_rttime_new(FContext, pa_rtclock_now() + pa_usec_t{kAnswerMs} * 1000,
                                                    &TClickOutput::OnNoAnswer, this);
    std::string reason = Connect();
    // Freed under the lock once Connect is through, so it can't fire later.
    if (noAnswer != nullptr)
        pa_threaded_mainloop_get_api(FLoop)->time_free(noAnswer);
    if (reason.empty())
        FTimer = pa_context_rttime_new(FContext, pa_rtclock_now() + pa_usec_t{kFirstTimingMs} * 1000,
                                       &TClickOutput::OnTimer, this);
    // The lock must be released before a failure is returned, because Start then calls Stop, which
    // waits for the loop's thread to end.
    pa_threaded_mainloop_unlock(FLoop);
    if (!reason.empty())
        return reason;
    FDescription = "PulseAudio, " + std::to_string(std::lround(FRate)) + " Hz";
    return {};
}

std::string TClickOutput::Connect()
{
    WaitUntil(FLoop, [this] {
        const pa_context_state_t state = pa_context_get_state(FContext);
        return FNoAnswer || state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(FContext) != PA_CONTEXT_READY)
        return kNoServer;

    // The default sink's own rate and channels, so that the server converts nothing.
    TSinkAnswer sink;
    sink.Loop = FLoop;
    if (pa_operation* asked = pa_context_get_sink_info_by_name(FContext, "@DEFAULT_SINK@", &OnSinkInfo, &sink)) {
        // The operation's own state is watched too, as it may end without OnSinkInfo having set
        // Done.
        WaitUntil(FLoop, [&] {
            return FNoAnswer || sink.Done || pa_operation_get_state(asked) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext));
        });
        // After a time-out the answer could still arrive; cancelling keeps OnSinkInfo from writing
        // to `sink` once this function has returned.
        pa_operation_cancel(asked);
        pa_operation_unref(asked);
    }
    if (FNoAnswer || !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext)))
        return kNoServer;
    // Without a usable answer the stream is 48000 Hz stereo. A sink with six channels gets two, a
    // mono sink one.
    FRate = sink.Found && sink.Rate > 0 ? sink.Rate : 48000;
    FChannels = sink.Found && sink.Channels > 0 ? std::min<unsigned>(sink.Channels, 2) : 2;
    FFrameBytes = sizeof(float) * FChannels;
    FRenderer = std::make_unique<TClickRenderer>(FRate);
    // Passes on the settings kept in the fields: a Tune before this point found no renderer.
    Tune(FLoudness, FOffsetNanos);
    FClock = std::make_unique<TStreamClock>(FRate);

    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(FRate), static_cast<uint8_t>(FChannels)};
    FStream = pa_stream_new(FContext, "Click", &format, nullptr);
    if (FStream == nullptr)
        return kNoServer;
    // All callbacks are in place before the stream connects, so the first request for sound is
    // answered.
    pa_stream_set_state_callback(FStream, &TClickOutput::OnStreamState, this);
    pa_stream_set_write_callback(FStream, &TClickOutput::OnWrite, this);
    pa_stream_set_latency_update_callback(FStream, &TClickOutput::OnTiming, this);
    pa_stream_set_underflow_callback(FStream, &TClickOutput::OnUnderflow, this);
    pa_buffer_attr buffer{};
    // The largest uint32_t leaves a value to the server. Lengths are in bytes: at 48000 Hz stereo
    // a frame is 8 bytes, so 10 ms would be 480 frames or 3840 bytes.
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(pa_usec_t{kTargetLatencyMs} * 1000, &format));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(pa_usec_to_bytes(pa_usec_t{kRefillMs} * 1000, &format));
    buffer.fragsize = static_cast<uint32_t>(-1);
    // Timing is asked for by a timer of our own (OnTimer) and never
    // interpolated: libpulse's automatic updates would ask after every write.
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_playback(FStream, nullptr, &buffer, flags, nullptr, nullptr) < 0)
        return kNoServer;
    WaitUntil(FLoop, [this] {
        const pa_stream_state_t state = pa_stream_get_state(FStream);
        return FNoAnswer || state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // A time-out ends here as well, since the stream isn't ready then.
    return pa_stream_get_state(FStream) == PA_STREAM_READY ? std::string() : kNoServer;
}

// Runs on the loop's thread and wakes whichever WaitUntil is under way.
void TClickOutput::OnNoAnswer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* output = static_cast<TClickOutput*>(self);
    output->FNoAnswer = true;
    pa_threaded_mainloop_signal(output->FLoop, 0);
}

// Must not be called from a callback, since it waits for the loop's thread to end. A second call
// finds no loop and does nothing. The renderer and the stream clock stay until the next Connect
// replaces them.
void TClickOutput::Stop() noexcept
{
    if (FLoop == nullptr)
        return;
    // With the loop's thread ended no callback runs any more.
    pa_threaded_mainloop_stop(FLoop);
    if (FTimer != nullptr) {
        pa_threaded_mainloop_get_api(FLoop)->time_free(FTimer);
        FTimer = nullptr;
    }
    if (FStream != nullptr) {
        pa_stream_set_state_callback(FStream, nullptr, nullptr);
        pa_stream_set_write_callback(FStream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(FStream, nullptr, nullptr);
        pa_stream_set_underflow_callback(FStream, nullptr, nullptr);
        pa_stream_disconnect(FStream);
        pa_stream_unref(FStream);
        FStream = nullptr;
    }
    if (FContext != nullptr) {
        // Disconnecting changes the context's state while FStarted is still true; with the
        // callback attached, an ordinary stop would be reported as a server gone.
        pa_context_set_state_callback(FContext, nullptr, nullptr);
        pa_context_disconnect(FContext);
        pa_context_unref(FContext);
        FContext = nullptr;
    }
    // The loop goes last, as the timer, stream and context all hang on it.
    pa_threaded_mainloop_free(FLoop);
    FLoop = nullptr;
    FStarted = false;
    FDescription.clear();
}

std::optional<std::string> TClickOutput::Failure() const
{
    if (const char* failure = FFailure.load(std::memory_order_acquire))
        return std::string(failure);
    return std::nullopt;
}

// Keeps the first reason only: a lost server can end both context and stream, and the later report
// changes nothing and doesn't write to the descriptor again. Only the pointer is stored, so
// `reason` must be a constant that outlives the call.
void TClickOutput::Fail(const char* reason) noexcept
{
    const char* none = nullptr;
    if (FFailure.compare_exchange_strong(none, reason, std::memory_order_acq_rel) && FFailureFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FFailureFd, &one, sizeof one);
    }
}

// The signal is for the waits in Connect; the failure is for a context lost after Start.
void TClickOutput::OnContextState(pa_context* context, void* self)
{
    auto* output = static_cast<TClickOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && output->FStarted.load())
        output->Fail(kServerGone);
    pa_threaded_mainloop_signal(output->FLoop, 0);
}

void TClickOutput::OnStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<TClickOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && output->FStarted.load())
        output->Fail(kStreamFailed);
    pa_threaded_mainloop_signal(output->FLoop, 0);
}

void TClickOutput::OnWrite(pa_stream*, size_t bytes, void* self) { static_cast<TClickOutput*>(self)->Write(bytes); }

void TClickOutput::OnTiming(pa_stream*, void* self) { static_cast<TClickOutput*>(self)->NoteTiming(); }

void TClickOutput::OnTimer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
{
    auto* output = static_cast<TClickOutput*>(self);
    if (pa_stream_get_state(output->FStream) == PA_STREAM_READY) {
        // The answer arrives through OnTiming, so the operation itself needn't be kept.
        if (pa_operation* asked = pa_stream_update_timing_info(output->FStream, nullptr, nullptr))
            pa_operation_unref(asked);
    }
    // A server that hangs asks for nothing more and says nothing either.
    const uint64_t buffers = output->FBuffers.load(std::memory_order_relaxed);
    const pa_usec_t now = pa_rtclock_now();
    // The time is renewed whenever the count of buffers has moved, and on the first call, when it
    // is still 0. If the count then stands still, the time stays put until its age exceeds
    // kStallMs.
    if (buffers != output->FBuffersSeen || output->FBuffersGrewUsec == 0) {
        output->FBuffersSeen = buffers;
        output->FBuffersGrewUsec = now;
    } else if (output->FStarted.load() && now - output->FBuffersGrewUsec > pa_usec_t{kStallMs} * 1000) {
        output->Fail(kStalled);
    }
    // The count goes up before the comparison: if kFirstTimings were 3, two calls would set the
    // short interval and the third the long one. OnUnderflow's reset to 0 brings the short ones
    // back.
    const unsigned ms = ++output->FTimingAsked < kFirstTimings ? kFirstTimingMs : kTimingMs;
    pa_context_rttime_restart(output->FContext, event, pa_rtclock_now() + pa_usec_t{ms} * 1000);
}

void TClickOutput::OnUnderflow(pa_stream*, void* self)
{
    // The stream played dry (this process or the machine was too late): what
    // follows is heard later. The clock is learnt anew, quickly, from the
    // reports that come once the server plays the stream again.
    auto* output = static_cast<TClickOutput*>(self);
    output->FClock->Forget();
    output->FPlayingReports = 0;
    output->FTimingAsked = 0;
}

void TClickOutput::NoteTiming() noexcept
{
    const pa_timing_info* timing = pa_stream_get_timing_info(FStream);
    // Only a playing stream's read position moves with what is heard.
    if (timing == nullptr || timing->playing == 0 || timing->read_index_corrupt != 0)
        return;
    // The first kSettlingReports reports of a playing stream are passed over, and again after each
    // underflow.
    if (++FPlayingReports <= kSettlingReports)
        return;
    // At `timestamp` the server had read up to read_index, and the sink held
    // sink_usec of that still unheard.
    const int64_t at = int64_t{timing->timestamp.tv_sec} * 1'000'000'000 + int64_t{timing->timestamp.tv_usec} * 1000 +
                       MonotonicMinusWall();
    // With 8-byte frames, a read_index of 384000 is frame 48000; 20000 µs still in the sink at
    // 48000 Hz are 960 frames, so frame 47040 is being heard.
    const double heard = static_cast<double>(timing->read_index) / static_cast<double>(FFrameBytes) -
                         static_cast<double>(timing->sink_usec) * FRate / 1e6;
    FClock->Report(at, heard);
    FClockMoves.store(FClock->Moves(), std::memory_order_relaxed);
}

void TClickOutput::Write(size_t bytes) noexcept
{
    // The server may grant less room than asked for, so the request is filled in as many pieces as
    // it takes; a rest smaller than a frame is left.
    while (bytes >= FFrameBytes) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(FStream, &data, &size) < 0 || data == nullptr)
            return;
        // The room granted can also exceed the request. It is cut to the request and then to whole
        // frames: 1004 bytes become 1000 with 8-byte frames.
        size = std::min(size, bytes);
        size -= size % FFrameBytes;
        if (size == 0) {
            // A write begun must be either written or cancelled.
            pa_stream_cancel_write(FStream);
            return;
        }
        const auto frames = static_cast<unsigned>(size / FFrameBytes);
        // The renderer keeps a running total; the difference across Render is what this piece
        // added.
        const uint64_t clicks = FRenderer->Clicks();
        FRenderer->Render(static_cast<float*>(data), FChannels, FFrame, frames, FGrid.Read(), FClock->Clock());
        if (pa_stream_write(FStream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // Moves on only after a successful write, so that FFrame stays the stream's frame number,
        // the same count in which NoteTiming reports what is heard.
        FFrame += frames;
        bytes -= size;
        // OnTimer takes growth of this count as the sign that the server still asks for sound.
        FBuffers.fetch_add(1, std::memory_order_relaxed);
        FClicks.fetch_add(FRenderer->Clicks() - clicks, std::memory_order_relaxed);
    }
}

void TClickOutput::Tune(int loudness, int64_t offsetNanos) noexcept
{
    // Kept even without a renderer, for the next Connect to apply.
    FLoudness = loudness;
    FOffsetNanos = offsetNanos;
    if (FRenderer) { // its settings are atomics: the server's thread may be rendering
        FRenderer->SetLoudness(loudness);
        FRenderer->SetOffset(offsetNanos);
    }
}

} // namespace pulsino
