#pragma once
// Which MIDI messages tap. By default a Note On with a velocity above 0 on any
// channel, or a Control Change whose value rises from below 64 to 64 or more on
// its channel and controller (a sustain pedal or a foot switch pressed; its
// release taps nothing; a controller not heard before counts as released). A
// learned message narrows that to one key or one controller on one channel, so
// that other notes and a mod-wheel sweep tap nothing.
//
// While learning, a Note On is taken, and a controller only where it moves as
// a switch or a pedal does: in one message from a value heard before, below
// 64, to 64 or more, at least 64 higher (0 -> 127, 0 -> 64 and 63 -> 127 are
// taken; 63 -> 65 is a wheel or fader sweeping, and so is any value of a
// controller not heard before). A pedal first heard pressed is thus learned at
// its next press.
//
// The parser reads the byte stream as a MIDI port delivers it, across
// events: running status, real-time bytes between a message's bytes and system
// exclusive data are all taken as MIDI defines them. Real-time safe: no
// allocation, no locks.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pulsino {

// The one message that taps, or any.
struct TTapMessage {
    enum class TKind : uint8_t { tkAny, tkNote, tkControl };
    TKind Kind = TKind::tkAny;
    uint8_t Channel = 0; // 0-15 (shown and stored 1-16)
    uint8_t Number = 0;  // the key or the controller, 0-127

    bool operator==(const TTapMessage&) const = default;
};

// The stored form: "NOTE <channel 1-16> <key 0-127>", "CC <channel 1-16>
// <controller 0-127>" or empty (any). Anything else reads as any.
TTapMessage ParseTapMessage(std::string_view text);
std::string FormatTapMessage(const TTapMessage& message);
// As the menu shows it: "Note 36, channel 10", "Controller 64, channel 1", "".
std::string DescribeTapMessage(const TTapMessage& message);

// What the parser takes as a tap, packed into one word so that the window's
// thread can hand it to the real-time thread through an atomic.
struct TTapRule {
    TTapMessage Message;
    bool Learning = false;

    uint32_t Bits() const noexcept;
    static TTapRule FromBits(uint32_t bits) noexcept;
    bool operator==(const TTapRule&) const = default;
};

class TMidiTapParser {
public:
    // The rule of the bytes fed from now on; the running status and the
    // controllers' values stay.
    void Select(const TTapRule& rule) noexcept { FRule = rule; }
    const TTapRule& Rule() const noexcept { return FRule; }

    // Takes one byte; true when it completes a message that taps.
    bool Feed(uint8_t byte) noexcept;

    // Takes the bytes of one event; true when any message completed in them taps.
    bool Feed(const uint8_t* bytes, size_t size) noexcept;

    // Forgets the running status and every controller's last value.
    void Reset() noexcept;

    // The message of the last tap: its kind, channel and key or controller.
    const TTapMessage& LastTap() const noexcept { return FLastTap; }

    // The pedal threshold: values from it up count as pressed.
    static constexpr uint8_t kPressed = 64;
    // The least rise in one message that learning takes as a switch.
    static constexpr uint8_t kSwitchStep = 64;

private:
    bool Complete() noexcept;

    uint8_t FStatus = 0;     // running status; 0 while data bytes have no message to join
    std::array<uint8_t, 2> FData{};
    size_t FCount = 0;       // data bytes of the current message so far
    std::array<uint8_t, 16 * 128> FControl{}; // last value per channel and controller
    std::bitset<16 * 128> FHeard;             // whether that value came in since the reset
    TTapRule FRule;
    TTapMessage FLastTap;
};

} // namespace pulsino
