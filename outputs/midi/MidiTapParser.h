#pragma once
// Which MIDI messages tap: a Note On with a velocity above 0 on any channel, or
// a Control Change whose value rises from below 64 to 64 or more on its channel
// and controller (a sustain pedal or a foot switch pressed; its release taps
// nothing). The parser reads the byte stream as a MIDI port delivers it, across
// events: running status, real-time bytes between a message's bytes and system
// exclusive data are all taken as MIDI defines them. Real-time safe: no
// allocation, no locks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pulsino {

class TMidiTapParser {
public:
    // Takes one byte; true when it completes a message that taps.
    bool Feed(uint8_t byte) noexcept;

    // Takes the bytes of one event; true when any message completed in them taps.
    bool Feed(const uint8_t* bytes, size_t size) noexcept;

    // Forgets the running status and every controller's last value.
    void Reset() noexcept;

    // The pedal threshold: values from it up count as pressed.
    static constexpr uint8_t kPressed = 64;

private:
    bool Complete() noexcept;

    uint8_t FStatus = 0;     // running status; 0 while data bytes have no message to join
    std::array<uint8_t, 2> FData{};
    size_t FCount = 0;       // data bytes of the current message so far
    std::array<uint8_t, 16 * 128> FControl{}; // last value per channel and controller
};

} // namespace pulsino
