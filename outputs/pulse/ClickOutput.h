#pragma once
// The click on the desktop's default sound output through libpulse's
// asynchronous API (PulseAudio, or PipeWire's PulseAudio service). The stream's
// write requests render from the beat grid into the server's own buffers; they
// never allocate, log or take a lock of ours. Each click is placed by the
// server's timing reports (TStreamClock). Plain C++: the window reaches it
// through ISoundOutput.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BeatGrid.h"
#include "ClickRenderer.h"
#include "SoundOutput.h"
#include "StreamClock.h"

struct pa_context;
struct pa_time_event;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;

namespace pulsino {

class TClickOutput final : public ISoundOutput {
public:
    // How much sound the server is asked to hold ahead: enough for a busy
    // desktop, little enough that a new tempo is heard soon. It is refilled by
    // kRefillMs at a time, and each refill wakes this process and the server:
    // that, not the rendering, is what the click costs. The server keeps
    // (60 - 2 × 20) / 2 = 10 ms in the sink, which keeps its own wake-ups calm.
    static constexpr unsigned kTargetLatencyMs = 60;
    static constexpr unsigned kRefillMs = 20;
    // How often the server is asked where the stream is: often while the
    // clicks' placing is first learnt (a window of reports in a fifth of a
    // second, so that the click is heard soon after a start), then calmly.
    static constexpr unsigned kFirstTimingMs = 10;
    static constexpr unsigned kFirstTimings = 60;
    static constexpr unsigned kTimingMs = 250;
    // Reports from the stream's first moments, while the server settles its
    // buffers, are passed over.
    static constexpr unsigned kSettlingReports = 4;
    // How long a start waits for a server that accepted the connection but
    // does not answer (one stopped in a debugger, say) before it gives up.
    static constexpr unsigned kAnswerMs = 3000;
    // A stream whose server asks for no sound for this long has stopped (the
    // server hangs): it fails, as one whose server went away.
    static constexpr unsigned kStallMs = 2000;

    explicit TClickOutput(const TBeatGrid& grid);
    ~TClickOutput() override;
    TClickOutput(const TClickOutput&) = delete;
    TClickOutput& operator=(const TClickOutput&) = delete;

    // Connects to the sound server and starts the click on its default sink.
    // Answers an empty text when it plays, else why not, in our own words.
    std::string Start() override;
    void Stop() noexcept override;
    bool Running() const noexcept override { return FLoop != nullptr; }
    // "PulseAudio, 48000 Hz"; empty while stopped.
    const std::string& Description() const noexcept override { return FDescription; }
    // Why a running stream failed (the server went away), once it has.
    std::optional<std::string> Failure() const override;
    uint64_t Buffers() const noexcept override { return FBuffers.load(std::memory_order_relaxed); }
    // Failures, stalls included, are found by the stream's own thread and
    // told through this eventfd: nobody need poll.
    int FailureFd() const noexcept override { return FFailureFd; }
    uint64_t Clicks() const noexcept override { return FClicks.load(std::memory_order_relaxed); }
    void Tune(int loudness, int64_t offsetNanos) noexcept override;
    // How often the placing of the clicks moved after it was first known.
    uint64_t ClockMoves() const noexcept { return FClockMoves.load(std::memory_order_relaxed); }

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnTiming(pa_stream* stream, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at, void* self);
    static void OnNoAnswer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at, void* self);
    std::string Open();
    // The context's connection, the default sink and the stream, with the
    // loop's lock held: an empty text when the stream is ready.
    std::string Connect();
    void Write(size_t bytes) noexcept;
    void NoteTiming() noexcept;
    void Fail(const char* reason) noexcept;

    const TBeatGrid& FGrid;
    pa_threaded_mainloop* FLoop = nullptr;
    pa_context* FContext = nullptr;
    pa_stream* FStream = nullptr;
    pa_time_event* FTimer = nullptr; // asks the server for its timing now and then
    unsigned FTimingAsked = 0;
    uint64_t FBuffersSeen = 0;      // by the timer, when it last saw them grow,
    uint64_t FBuffersGrewUsec = 0;  // at this pa_rtclock_now(); 0: not yet
    int FFailureFd = -1;            // written once at the first failure
    bool FNoAnswer = false; // the start waited kAnswerMs in vain
    unsigned FPlayingReports = 0;
    // Made before the stream connects and used only by the server's thread
    // while it runs.
    std::unique_ptr<TClickRenderer> FRenderer;
    std::unique_ptr<TStreamClock> FClock;
    int FLoudness = TClickRenderer::kDefaultLoudness;
    int64_t FOffsetNanos = 0;
    double FRate = 48000;
    unsigned FChannels = 2;
    size_t FFrameBytes = 8;
    int64_t FFrame = 0; // the next frame written
    std::string FDescription;
    std::atomic<uint64_t> FBuffers{0};
    std::atomic<uint64_t> FClicks{0};
    std::atomic<uint64_t> FClockMoves{0};
    std::atomic<bool> FStarted{false}; // failures from here on are the running stream's
    std::atomic<const char*> FFailure{nullptr};
};

} // namespace pulsino
