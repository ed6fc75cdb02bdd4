#pragma once
// The click on the desktop's default sound output, through RtAudio: JACK when a
// JACK server runs, else PulseAudio (or PipeWire's PulseAudio service), else
// ALSA. The audio callback renders each buffer from the beat grid; it never
// allocates, locks or logs. Plain C++: the window reaches it through TClickMenu.

#include <atomic>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BeatGrid.h"
#include "CallbackClock.h"
#include "ClickRenderer.h"
#include "SoundOutput.h"

class RtAudio;

namespace pulsino {

class TClickOutput final : public ISoundOutput {
public:
    // Frames per buffer asked for, and buffers the server holds ahead.
    static constexpr unsigned kBufferFrames = 1024;
    static constexpr unsigned kServerBuffers = 4;

    explicit TClickOutput(const TBeatGrid& grid);
    ~TClickOutput() override;
    TClickOutput(const TClickOutput&) = delete;
    TClickOutput& operator=(const TClickOutput&) = delete;

    // Opens the default output and starts the click. Answers an empty text when
    // it plays, else why it cannot ("No sound server or output device ...").
    std::string Start() override;
    // Stops and closes the stream; nothing when none is open.
    void Stop() noexcept override;
    bool Running() const noexcept override { return FAudio != nullptr; }

    // Where the click plays ("PulseAudio, 48000 Hz"); empty while stopped.
    const std::string& Description() const noexcept override { return FDescription; }
    // Why a running stream failed (the sound server went away, say), once it
    // has; the stream is then to be stopped. Asked from the window's thread.
    std::optional<std::string> Failure() const override;
    // Buffers rendered since the start: a stream that stops asking stalls it.
    uint64_t Buffers() const noexcept override { return FBuffers.load(std::memory_order_relaxed); }
    void Tune(int loudness, int64_t offsetNanos) noexcept override;
    // Notes the first failure a running stream reports (RtAudio's threads call
    // it); copies into a fixed buffer, allocating nothing.
    void Fail(const std::string& text) noexcept;

private:
    static int Callback(void* output, void* input, unsigned frames, double streamTime, unsigned status,
                        void* self);
    void Render(float* output, unsigned frames) noexcept;
    std::string Open();

    const TBeatGrid& FGrid;
    std::unique_ptr<RtAudio> FAudio;
    std::unique_ptr<TClickRenderer> FRenderer;
    std::unique_ptr<TCallbackClock> FClock;
    unsigned FChannels = 2;
    int FLoudness = TClickRenderer::kDefaultLoudness;
    int64_t FOffsetNanos = 0;
    int64_t FFrame = 0;
    std::string FDescription;
    std::atomic<uint64_t> FBuffers{0};
    std::atomic<bool> FFailing{false};
    std::atomic<bool> FFailed{false};
    std::array<char, 256> FReason{};
};

} // namespace pulsino
