/*
 * Turns a stream of MIDI bytes into taps, and converts the message that taps between its stored
 * text, its menu text and a word of packed bits. Bytes go one at a time through Feed, which keeps
 * the running status and gathers data bytes until DataLength is met; Complete then weighs the
 * message against the rule and notes a controller's new value. Status, data count and controller
 * values live on between calls, so bytes must be fed in the order they arrived.
 */
#include "MidiTapParser.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace pulsino {

namespace {

// A whole decimal number within first..last, nothing else; -1 otherwise.
int Number(std::string_view word, int first, int last)
{
    // from_chars skips no blanks and reports an error for an empty word; the test of `stop`
    // refuses a rest, as in "12x". Both callers' ranges start at 0 or above, so -1 can't be
    // mistaken for a result.
    int value = -1;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error != std::errc() || stop != end || value < first || value > last)
        return -1;
    return value;
}

// The words are views into `text` and last only as long as its characters do. Runs of blanks count
// as one gap, so no word is empty.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Only `word` is folded, so `upper` must come in capitals.
bool SameWord(std::string_view word, std::string_view upper)
{
    if (word.size() != upper.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i])
            return false;
    return true;
}

// Data bytes that follow a channel message's status.
size_t DataLength(uint8_t status)
{
    // Program Change and Channel Pressure carry one data byte, the other channel messages two,
    // which is also the size of FData.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

TTapMessage ParseTapMessage(std::string_view text)
{
    const std::vector<std::string_view> words = Words(text);
    if (words.size() != 3)
        return {};
    TTapMessage message;
    if (SameWord(words[0], "NOTE"))
        message.Kind = TTapMessage::TKind::tkNote;
    else if (SameWord(words[0], "CC"))
        message.Kind = TTapMessage::TKind::tkControl;
    else
        return {};
    // "cc 10 64" becomes tkControl, channel 9, number 64: channels count from 1 in the text and
    // from 0 in memory.
    const int channel = Number(words[1], 1, 16);
    const int number = Number(words[2], 0, 127);
    if (channel < 0 || number < 0)
        return {};
    message.Channel = static_cast<uint8_t>(channel - 1);
    message.Number = static_cast<uint8_t>(number);
    return message;
}

std::string FormatTapMessage(const TTapMessage& message)
{
    const std::string place = std::to_string(message.Channel + 1) + ' ' + std::to_string(message.Number);
    switch (message.Kind) {
    case TTapMessage::TKind::tkNote:
        return "NOTE " + place;
    case TTapMessage::TKind::tkControl:
        return "CC " + place;
    default:
        return {};
    }
}

std::string DescribeTapMessage(const TTapMessage& message)
{
    const std::string place = std::to_string(message.Number) + ", channel " + std::to_string(message.Channel + 1);
    switch (message.Kind) {
    case TTapMessage::TKind::tkNote:
        return "Note " + place;
    case TTapMessage::TKind::tkControl:
        return "Controller " + place;
    default:
        return {};
    }
}

// Bits 0-1 hold the kind, 2 learning, 3-6 the channel, 7-13 the number. Key 36 on channel 9, not
// learning, is 1 + 72 + 4608 = 4681. FromBits must keep the same layout.
uint32_t TTapRule::Bits() const noexcept
{
    return static_cast<uint32_t>(Message.Kind) | (Learning ? 1u << 2 : 0u) | uint32_t{Message.Channel & 0x0Fu} << 3 |
           uint32_t{Message.Number & 0x7Fu} << 7;
}

TTapRule TTapRule::FromBits(uint32_t bits) noexcept
{
    TTapRule rule;
    const uint32_t kind = bits & 3u;
    // Two bits can also hold 3, which is no TKind; it reads as any.
    rule.Message.Kind = kind <= 2 ? static_cast<TTapMessage::TKind>(kind) : TTapMessage::TKind::tkAny;
    rule.Learning = (bits & 4u) != 0;
    rule.Message.Channel = static_cast<uint8_t>((bits >> 3) & 0x0Fu);
    rule.Message.Number = static_cast<uint8_t>((bits >> 7) & 0x7Fu);
    return rule;
}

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
    // A new status drops a message left half finished.
    if (byte >= 0x80) {
        FStatus = byte;
        FCount = 0;
        return false;
    }
    if (FStatus == 0)
        return false;
    // FCount is below 2 here, since it returns to 0 as soon as a message is full. The bytes 90 24
    // 64 24 00 (hex) make two messages: the first taps, the second, under running status, has
    // velocity 0 and doesn't.
    FData[FCount++] = byte;
    if (FCount < DataLength(FStatus))
        return false;
    FCount = 0; // the status stays for running status
    return Complete();
}

bool TMidiTapParser::Feed(const uint8_t* bytes, size_t size) noexcept
{
    bool tapped = false;
    // Feed stands first in the condition so that a tap already found doesn't short-circuit it and
    // leave later bytes unread.
    for (size_t i = 0; i < size; ++i)
        tapped = Feed(bytes[i]) || tapped;
    return tapped;
}

void TMidiTapParser::Reset() noexcept
{
    // The rule and the last tap stay as they are.
    FStatus = 0;
    FCount = 0;
    FControl.fill(0);
    FHeard.reset();
}

bool TMidiTapParser::Complete() noexcept
{
    using TKind = TTapMessage::TKind;
    const auto channel = static_cast<uint8_t>(FStatus & 0x0F);
    TTapMessage message{TKind::tkAny, channel, FData[0]};
    bool taps = false;
    switch (FStatus & 0xF0) {
    case 0x90:
        message.Kind = TKind::tkNote;
        taps = FData[1] > 0;
        break;
    case 0xB0: {
        message.Kind = TKind::tkControl;
        // Channel 9, controller 64 is entry 9 × 128 + 64 = 1216; the highest is 2047.
        const size_t index = size_t{channel} * 128 + FData[0];
        const uint8_t value = FData[1];
        const uint8_t last = FControl[index]; // 0 while not heard: released
        const bool pressed = last < kPressed && value >= kPressed;
        // A wheel or a fader passes 64 in small steps; a switch jumps. Only a
        // jump from a value heard names the controller when learning.
        taps = FRule.Learning ? pressed && FHeard[index] && value - last >= kSwitchStep : pressed;
        // Stored whether or not it taps and whatever the rule, so that a rule selected later
        // judges the next value against the true last one.
        FControl[index] = value;
        FHeard[index] = true;
        break;
    }
    default:
        return false;
    }
    if (!taps)
        return false;
    // While learning, the message wanted so far must not filter the new one.
    const TTapMessage& wanted = FRule.Message;
    if (!FRule.Learning && wanted.Kind != TKind::tkAny && wanted != message)
        return false;
    FLastTap = message;
    return true;
}

} // namespace pulsino
