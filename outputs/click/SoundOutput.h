#pragma once
// What the window asks of the click's sound output. The output itself lives in
// a module of its own (pulsino-click.so, with libpulse behind it), loaded only when the click is first turned on, so that a start
// with the click off maps none of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BeatGrid.h"

namespace pulsino {

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;

    // Opens the default output and starts the click: an empty text when it
    // plays, else why it cannot, in words for the user (no library's text).
    virtual std::string Start() = 0;
    // Stops and closes the stream; nothing when none is open.
    virtual void Stop() noexcept = 0;
    virtual bool Running() const noexcept = 0;
    // Where the click plays ("PulseAudio, 48000 Hz"); empty while stopped.
    virtual const std::string& Description() const noexcept = 0;
    // Why a running stream failed, once it has; the stream is then to be stopped.
    virtual std::optional<std::string> Failure() const = 0;
    // Buffers rendered since the start: a stream that stops asking stalls it.
    virtual uint64_t Buffers() const noexcept = 0;
    // A descriptor that becomes readable when the stream fails, so that its
    // owner need not look after it while it plays; -1 when the output has
    // none (its owner hears of a failure otherwise).
    virtual int FailureFd() const noexcept { return -1; }
    // The click's loudness (0 to 100) and how far it sounds after the grid's
    // beats; kept from one start to the next.
    virtual void Tune(int loudness, int64_t offsetNanos) noexcept = 0;
    // Clicks rendered since the start.
    virtual uint64_t Clicks() const noexcept = 0;
};

// The module's one entry point, by this name.
inline constexpr const char* kSoundOutputEntry = "pulsino_click_output_new";
using TSoundOutputEntry = ISoundOutput* (*)(const TBeatGrid* grid);

// Loads the click module (once per process; it stays loaded) and makes an output
// that follows `grid`. On failure answers null and sets `why`.
std::unique_ptr<ISoundOutput> LoadSoundOutput(const TBeatGrid& grid, std::string& why);

} // namespace pulsino
