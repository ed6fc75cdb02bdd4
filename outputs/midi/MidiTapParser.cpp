#include "MidiTapParser.h"

namespace pulsino {

namespace {

// Data bytes that follow a channel message's status.
size_t DataLength(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

bool TMidiTapParser::Feed(uint8_t byte) noexcept
{
    if (byte >= 0xF8) // real-time: may stand between any two bytes and changes nothing
        return false;
    if (byte >= 0xF0) {
        // System exclusive and system common end the running status; their data
        // bytes then join no message.
        FStatus = 0;
        FCount = 0;
        return false;
    }
    if (byte >= 0x80) {
        FStatus = byte;
        FCount = 0;
        return false;
    }
    if (FStatus == 0)
        return false;
    FData[FCount++] = byte;
    if (FCount < DataLength(FStatus))
        return false;
    FCount = 0; // the status stays for running status
    return Complete();
}

bool TMidiTapParser::Feed(const uint8_t* bytes, size_t size) noexcept
{
    bool tapped = false;
    for (size_t i = 0; i < size; ++i)
        tapped = Feed(bytes[i]) || tapped;
    return tapped;
}

void TMidiTapParser::Reset() noexcept
{
    FStatus = 0;
    FCount = 0;
    FControl.fill(0);
}

bool TMidiTapParser::Complete() noexcept
{
    const uint8_t channel = FStatus & 0x0F;
    switch (FStatus & 0xF0) {
    case 0x90:
        return FData[1] > 0;
    case 0xB0: {
        uint8_t& last = FControl[size_t{channel} * 128 + FData[0]];
        const bool pressed = last < kPressed && FData[1] >= kPressed;
        last = FData[1];
        return pressed;
    }
    default:
        return false;
    }
}

} // namespace pulsino
