// The MIDI rules without a device: which bytes tap, where clock ticks fall in
// a stream of audio buffers, and how frames time a tap sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "FrameTapClock.h"
#include "MidiClockRenderer.h"
#include "MidiTapParser.h"

namespace pulsino {
namespace {

// Drives the tap parser, the clock renderer, the tap clock and the chord filter with literal bytes
// and frame numbers, and compares what they answer with values worked out by hand or from the
// grid's formula. The parser tests feed one stream to one parser, since running status, held
// pedals and the selected rule all carry over from byte to byte. The renderer tests first give a
// grid with Follow, then call Render for rising frames, as the renderer keeps its place in the
// tick count between calls. Tables of cases hold the inputs and expected results, and each
// parameterized test builds its own object so that no state crosses between cases.
struct TParserCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Taps;
};

class MidiTapParserTest : public ::testing::TestWithParam<TParserCase> {};

TEST_P(MidiTapParserTest, countsTheTapsOfAByteStream)
{
    TMidiTapParser parser;
    int taps = 0;
    // Feed answers true on the byte that completes a tapping message, so the sum counts messages
    // and not bytes: 0x90, 60, 100 gives false, false, true.
    for (const uint8_t byte : GetParam().Bytes)
        taps += parser.Feed(byte) ? 1 : 0;
    EXPECT_EQ(taps, GetParam().Taps);
}

// Expected counts follow from state kept between bytes. In pedalRunningStatus one 0xB0 serves four
// pairs, 127, 0, 127, 0, and only the two rises to 64 or more tap. Real-time bytes (0xF8 and up)
// may stand anywhere and change nothing, while 0xF0 and 0xF2 end running status, so the 62, 100
// after them belongs to no message. Held state is separate for each channel and controller: three
// presses on different ones give three taps.
INSTANTIATE_TEST_SUITE_P(
    Messages, MidiTapParserTest,
    ::testing::Values(
        TParserCase{"noteOnChannel1", {0x90, 60, 100}, 1},
        TParserCase{"noteOnChannel16", {0x9F, 36, 1}, 1},
        TParserCase{"noteOnVelocityZeroIsANoteOff", {0x90, 60, 0}, 0},
        TParserCase{"noteOff", {0x80, 60, 100}, 0},
        TParserCase{"runningStatusNotes", {0x90, 60, 100, 62, 100, 64, 100}, 3},
        TParserCase{"runningStatusNoteThenItsRelease", {0x90, 60, 100, 60, 0}, 1},
        TParserCase{"realTimeBytesInsideAMessage", {0x90, 0xF8, 60, 0xFE, 100, 0xF8}, 1},
        TParserCase{"realTimeKeepsRunningStatus", {0x90, 60, 100, 0xF8, 62, 100}, 2},
        TParserCase{"sysexDataIsNoNote", {0xF0, 0x7E, 60, 100, 0xF7}, 0},
        TParserCase{"sysexEndsRunningStatus", {0x90, 60, 100, 0xF0, 1, 0xF7, 62, 100}, 1},
        TParserCase{"systemCommonEndsRunningStatus", {0x90, 60, 100, 0xF2, 16, 32, 62, 100}, 1},
        TParserCase{"dataWithoutStatus", {60, 100, 62}, 0},
        TParserCase{"oneByteMessagesKeepTheirOwnLength", {0xC0, 5, 6, 0xD0, 100, 0x90, 60, 100}, 1},
        TParserCase{"pitchBendLooksLikeANoteButIsNot", {0xE0, 60, 100}, 0},
        TParserCase{"pedalPressTaps", {0xB0, 64, 127}, 1},
        TParserCase{"pedalPressAtTheThreshold", {0xB0, 64, 64}, 1},
        TParserCase{"pedalBelowTheThreshold", {0xB0, 64, 63}, 0},
        TParserCase{"pedalHeldTapsOnce", {0xB0, 64, 127, 0xB0, 64, 100}, 1},
        TParserCase{"pedalPressReleasePress", {0xB0, 64, 127, 0xB0, 64, 0, 0xB0, 64, 127}, 2},
        TParserCase{"pedalRunningStatus", {0xB0, 64, 127, 64, 0, 64, 127, 64, 0}, 2},
        TParserCase{"pedalsOfOtherChannelsAndControllers", {0xB0, 64, 127, 0xB1, 64, 127, 0xB0, 65, 127}, 3},
        TParserCase{"releaseOfAnotherControllerIsNoPress", {0xB0, 64, 127, 0xB0, 65, 0, 0xB0, 64, 127}, 1}),
    [](const auto& param) { return std::string(param.param.Name); });

// A message may be cut at any byte, so the parser must keep status and key between calls. Here 100
// completes key 60, then 62, 100 is a second note by running status; the call still gives a single
// true for the whole event.
TEST(MidiTapParser, messageSplitAcrossEventsCompletesInTheLater)
{
    TMidiTapParser parser;
    const uint8_t first[] = {0x90, 60};
    const uint8_t second[] = {100, 62, 100};
    EXPECT_FALSE(parser.Feed(first, sizeof first));
    EXPECT_TRUE(parser.Feed(second, sizeof second));
}

TEST(MidiTapParser, resetForgetsAHeldPedal)
{
    TMidiTapParser parser;
    const uint8_t press[] = {0xB0, 64, 127};
    EXPECT_TRUE(parser.Feed(press, sizeof press));
    // Without the reset the second press would count as the pedal still being held and would not
    // tap, as in the case pedalHeldTapsOnce.
    parser.Reset();
    EXPECT_TRUE(parser.Feed(press, sizeof press));
}

// Text numbers channels from 1 to 16, the message from 0 to 15, so "NOTE 10 36" is channel 9 in
// the code. Text that is refused gives the default message, which is stored as an empty string.
struct TTapMessageText {
    const char* Text;
    TTapMessage Message; // tkAny: the text reads as any
    const char* Stored;  // what the message is stored as
};

class TapMessageTextTest : public ::testing::TestWithParam<TTapMessageText> {};

TEST_P(TapMessageTextTest, readsAndStoresTheLearnedMessage)
{
    const TTapMessage message = ParseTapMessage(GetParam().Text);
    EXPECT_EQ(message, GetParam().Message);
    EXPECT_EQ(FormatTapMessage(message), GetParam().Stored);
    // What is stored must read back as the same message, or a learned message would change between
    // saving and loading. This holds for refused text too: it becomes any, is stored as "", and
    // reads as any again.
    EXPECT_EQ(ParseTapMessage(FormatTapMessage(message)), message);
}

using TKind = TTapMessage::TKind;
// Case and extra blanks are forgiven and stored in one normal form. Channels outside 1 to 16,
// numbers outside 0 to 127, signs, trailing characters, missing or extra words, other message
// kinds and numbers too large for an integer all refuse the whole text, with no part of it kept.
INSTANTIATE_TEST_SUITE_P(
    Values, TapMessageTextTest,
    ::testing::Values(TTapMessageText{"NOTE 10 36", {TKind::tkNote, 9, 36}, "NOTE 10 36"},
                      TTapMessageText{"CC 1 64", {TKind::tkControl, 0, 64}, "CC 1 64"},
                      TTapMessageText{"NOTE 16 127", {TKind::tkNote, 15, 127}, "NOTE 16 127"},
                      TTapMessageText{"CC 1 0", {TKind::tkControl, 0, 0}, "CC 1 0"},
                      TTapMessageText{" cc  2\t 7 ", {TKind::tkControl, 1, 7}, "CC 2 7"},
                      TTapMessageText{"", {}, ""},
                      TTapMessageText{"NOTE 0 36", {}, ""},
                      TTapMessageText{"NOTE 17 36", {}, ""},
                      TTapMessageText{"NOTE 10 128", {}, ""},
                      TTapMessageText{"NOTE 10 -1", {}, ""},
                      TTapMessageText{"NOTE +10 36", {}, ""},
                      TTapMessageText{"NOTE 10 3x", {}, ""},
                      TTapMessageText{"NOTE 10", {}, ""},
                      TTapMessageText{"NOTE 10 36 1", {}, ""},
                      TTapMessageText{"PC 1 5", {}, ""},
                      TTapMessageText{"NOTE 99999999999 36", {}, ""}));

// The channel is shown one higher than it is held, 9 as 10. A message of any kind has no
// description, so a caller gets an empty text for it.
TEST(TapMessageText, describesTheMessageAsTheMenuShowsIt)
{
    EXPECT_EQ(DescribeTapMessage({TKind::tkNote, 9, 36}), "Note 36, channel 10");
    EXPECT_EQ(DescribeTapMessage({TKind::tkControl, 0, 64}), "Controller 64, channel 1");
    EXPECT_EQ(DescribeTapMessage({}), "");
}

// A rule is a message and a learning flag. The default rule, written {}, takes any message without
// learning; {{}, true} takes any message but is stricter about controllers.
struct TRuleCase {
    const char* Name;
    TTapRule Rule;
    std::vector<uint8_t> Bytes;
    int Taps;
};

class TapRuleTest : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(TapRuleTest, onlyTheLearnedMessageTaps)
{
    TMidiTapParser parser;
    // The rule is set before the first byte, as it decides whether a completed message taps.
    parser.Select(GetParam().Rule);
    int taps = 0;
    for (const uint8_t byte : GetParam().Bytes)
        taps += parser.Feed(byte) ? 1 : 0;
    EXPECT_EQ(taps, GetParam().Taps);
}

// A mod wheel swept up and down twice across the pedal threshold.
const std::vector<uint8_t> kModWheelSweep = {0xB0, 1, 0, 1, 40, 1, 64, 1, 127, 1, 20, 1, 100, 1, 0};

// Each part keeps its own status bytes, so a part that begins with one is not read under the
// running status the part before it left behind.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Channel 9 here is channel 10 in text, status byte 0x99 for a note on. The false means the
// message is already learned and is the only one that taps.
const TTapRule kNote36Ch10{{TKind::tkNote, 9, 36}, false};
const TTapRule kPedalCh1{{TKind::tkControl, 0, 64}, false};

// The sweep 0, 40, 64, 127, 20, 100, 0 crosses the threshold upwards at 64 and at 100, which makes
// two taps under the default rule. While learning, both the old value and the size of the step
// count: 63 to 127 is a step of 64 and taps, 1 to 64 is a step of 63 and does not. A first value
// has nothing to be compared with, so even 127 does not tap.
INSTANTIATE_TEST_SUITE_P(
    Rules, TapRuleTest,
    ::testing::Values(
        TRuleCase{"anyTakesTheModWheelSweep", {}, kModWheelSweep, 2},
        TRuleCase{"aLearnedPedalIgnoresTheModWheel", kPedalCh1, kModWheelSweep, 0},
        TRuleCase{"aLearnedPedalTapsOnItsPress",
                  kPedalCh1,
                  Join({kModWheelSweep, {0xB0, 64, 127, 0xB0, 64, 0, 0xB0, 64, 127}}),
                  2},
        TRuleCase{"aLearnedPedalOnAnotherChannel", kPedalCh1, {0xB1, 64, 127}, 0},
        TRuleCase{"aLearnedPedalIsNoNote", kPedalCh1, {0x90, 64, 127}, 0},
        TRuleCase{"aLearnedNoteTaps", kNote36Ch10, {0x99, 36, 100, 0x99, 36, 0, 0x99, 36, 1}, 2},
        TRuleCase{"aLearnedNoteIgnoresOtherKeysAndChannels", kNote36Ch10, {0x99, 38, 100, 0x90, 36, 100}, 0},
        TRuleCase{"aLearnedNoteIsNoController", kNote36Ch10, {0xB9, 36, 127}, 0},
        TRuleCase{"aLearnedNoteAmongOthers",
                  kNote36Ch10,
                  Join({{0x99, 38, 100, 36, 100, 42, 90}, kModWheelSweep, {0x99, 36, 127}}),
                  2},
        // Learning takes a controller only where it moves as a switch: from a
        // value heard, below 64, to 64 or more, in one step of 64 at least.
        TRuleCase{"learningTakesAPedalPress", {{}, true}, {0xB0, 64, 0, 64, 127, 64, 0, 64, 127}, 2},
        TRuleCase{"learningTakesAJumpToTheThreshold", {{}, true}, {0xB0, 64, 0, 64, 64}, 1},
        TRuleCase{"learningTakesAJumpFromJustBelow", {{}, true}, {0xB0, 64, 63, 64, 127}, 1},
        TRuleCase{"learningIgnoresAStepJustShortOfAJump", {{}, true}, {0xB0, 64, 1, 64, 64}, 0},
        TRuleCase{"learningIgnoresAControllerNotHeardBefore", {{}, true}, {0xB0, 64, 127, 0xB1, 64, 100}, 0},
        TRuleCase{"learningIgnoresAValueHeardOnAnotherChannel", {{}, true}, {0xB0, 64, 0, 0xB1, 64, 127}, 0},
        TRuleCase{"learningIgnoresAWheelSweepingAcross64",
                  {{}, true},
                  {0xB0, 1, 0, 1, 30, 1, 60, 1, 62, 1, 63, 1, 65, 1, 90, 1, 127, 1, 70, 1, 63, 1, 0, 1, 50, 1, 100},
                  0},
        TRuleCase{"learningTakesNotesButNoNoteOff", {{}, true}, {0x90, 60, 100, 0x80, 60, 0, 0x90, 60, 0}, 1}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(TapRule, theTapSaysWhichMessageItWas)
{
    TMidiTapParser parser;
    parser.Select({{}, true});
    // The leading 0 is needed: while learning, a controller taps only after an earlier value below
    // 64 was heard. The step from 0 to 127 then taps, and 0xB3 makes it channel 3.
    const uint8_t knob[] = {0xB3, 7, 0, 7, 127};
    ASSERT_TRUE(parser.Feed(knob, sizeof knob));
    EXPECT_EQ(parser.LastTap(), (TTapMessage{TKind::tkControl, 3, 7}));
    // Key 0 at velocity 1 is the lowest note on that can still tap; only velocity 0 turns it into
    // a release.
    const uint8_t note[] = {0x9F, 0, 1};
    ASSERT_TRUE(parser.Feed(note, sizeof note));
    EXPECT_EQ(parser.LastTap(), (TTapMessage{TKind::tkNote, 15, 0}));
}

// A mod wheel touched while learning, then the pad that was meant: the pad's
// note is learned, and from then on it alone taps.
TEST(TapRule, aModWheelSweepWhileLearningLeavesThePadNoteToBeLearned)
{
    TMidiTapParser parser;
    parser.Select({{}, true});
    std::vector<uint8_t> sweep = {0xB0};
    // The way up moves in steps of 3 and crosses the threshold from 63 to 66, the way down in
    // steps of 5. No step comes near 64, so learning takes none of them. The single 0xB0 in front
    // covers every pair by running status.
    for (int value = 0; value <= 127; value += 3)
        sweep.insert(sweep.end(), {1, static_cast<uint8_t>(value)});
    for (int value = 127; value >= 0; value -= 5)
        sweep.insert(sweep.end(), {1, static_cast<uint8_t>(value)});
    EXPECT_FALSE(parser.Feed(sweep.data(), sweep.size()));
    const uint8_t pad[] = {0x99, 36, 90};
    ASSERT_TRUE(parser.Feed(pad, sizeof pad));
    ASSERT_EQ(parser.LastTap(), (TTapMessage{TKind::tkNote, 9, 36}));

    // The tap just reported becomes the rule, now with learning off. From here the sweep is
    // ignored because it is a controller, however large its steps.
    parser.Select({parser.LastTap(), false});
    EXPECT_FALSE(parser.Feed(sweep.data(), sweep.size()));
    EXPECT_TRUE(parser.Feed(pad, sizeof pad));
}

TEST(TapRule, passesThroughOneWordUnchanged)
{
    // The rules take in both flags, both message kinds, the empty message and the highest channel
    // and number, 15 and 127, where a field packed too narrowly would spill into its neighbour or
    // lose a bit.
    for (const TTapRule rule : {TTapRule{}, TTapRule{{}, true}, kNote36Ch10, kPedalCh1,
                                TTapRule{{TKind::tkNote, 15, 127}, false}, TTapRule{{TKind::tkControl, 15, 127}, true}})
        EXPECT_EQ(TTapRule::FromBits(rule.Bits()), rule);
}

// Renders frames [from, to) in buffers of `buffer` frames and returns every tick's frame.
std::vector<int64_t> RenderTicks(TMidiClockRenderer& renderer, int64_t from, int64_t to, uint32_t buffer)
{
    std::vector<int64_t> ticks;
    // No buffer used with this helper is longer than 4096 frames, so one slot per frame is enough
    // and the capacity never cuts a result short.
    std::vector<uint32_t> offsets(4096);
    for (int64_t first = from; first < to; first += buffer) {
        // The last buffer is cut to end at `to`. With 4096 frames up to 1440000 it starts at
        // 1437696 and holds 2304.
        const auto count = static_cast<uint32_t>(std::min<int64_t>(buffer, to - first));
        const size_t n = renderer.Render(first, count, offsets.data(), offsets.size());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_LT(offsets[i], count);
            // Offsets count from the start of their buffer, so adding `first` gives the frame in
            // the stream and makes results from different buffer sizes comparable.
            ticks.push_back(first + offsets[i]);
        }
    }
    return ticks;
}

TEST(MidiClockRenderer, ticksLieOnTheGridWhateverTheBufferSize)
{
    // 130 BPM at 48 kHz: 923.0769... frames per tick, so rounding shows.
    const double framesPerTick = 48000.0 * 60 / (130 * 24);
    // One frame per buffer leaves most buffers without a tick, 4096 puts several into one; both
    // must give the same frames.
    for (const uint32_t buffer : {1u, 64u, 256u, 1000u, 4096u}) {
        TMidiClockRenderer renderer(48000);
        renderer.Follow(130, 12345.25);
        const std::vector<int64_t> ticks = RenderTicks(renderer, 0, 48000 * 30, buffer);
        ASSERT_FALSE(ticks.empty()) << buffer;
        // Tick k of the grid: the first lies 13 ticks before the anchor.
        for (size_t i = 0; i < ticks.size(); ++i) {
            // The anchor at 12345.25 is 13.37 ticks into the stream. Tick -13 lies exactly 12000
            // frames before it, at 345.25, and tick -14 would fall before frame 0.
            const double k = static_cast<double>(i) - 13;
            // Each tick is rounded from its exact place on the grid. Adding a rounded 923 each
            // time would lose 0.0769 frames a tick, about 120 frames over these 30 seconds.
            ASSERT_EQ(ticks[i], std::llround(12345.25 + k * framesPerTick)) << "buffer " << buffer << ", tick " << i;
        }
    }
}

TEST(MidiClockRenderer, farFromTheAnchorTicksKeepTheirSpacingWithoutDrift)
{
    // Ten hours into a stream at 120 BPM: still exactly 1000 frames apart, on the beat's grid.
    TMidiClockRenderer renderer(48000);
    renderer.Follow(120, 777);
    const int64_t start = int64_t{48000} * 3600 * 10;
    const std::vector<int64_t> ticks = RenderTicks(renderer, start, start + 48000 * 5, 256);
    // Five seconds are 240000 frames, at 1000 frames a tick. A tick lost or doubled at a buffer's
    // edge would change the count.
    ASSERT_EQ(ticks.size(), 240u);
    for (const int64_t tick : ticks)
        EXPECT_EQ((tick - 777) % 1000, 0) << tick;
}

TEST(MidiClockRenderer, tickZeroOfEachBeatIsOnTheBeat)
{
    TMidiClockRenderer renderer(44100);
    renderer.Follow(100, 1000.4); // 26460 frames per beat
    // Starting at frame 1000 makes the first tick found the beat itself, as 1000.4 rounds to 1000.
    // The range ends just before beat 4, at 106840, which leaves 4 times 24 ticks.
    const std::vector<int64_t> ticks = RenderTicks(renderer, 1000, 1000 + 26460 * 4, 512);
    ASSERT_EQ(ticks.size(), 96u);
    // A tick here is 1102.5 frames, so ticks between beats are rounded, but every 24th must come
    // back to the beat without having gathered that half frame.
    for (size_t beat = 0; beat < 4; ++beat)
        EXPECT_EQ(ticks[beat * 24], 1000 + static_cast<int64_t>(beat) * 26460);
}

// A new grid reaches the clock right after its tick 24 (frame 24000 at 120
// BPM, the grid's beat 0 at frame 0), with its beat 1 moved by `MoveFrames`
// from there: the count bends from that tick onto the new grid.
struct TBendCase {
    const char* Name;
    double Bpm;
    // Positive is later, negative earlier, measured from frame 24000, where beat 1 of the old grid
    // lies.
    double MoveFrames;
    int64_t Ticks;          // the ticks the count takes to land on the new grid
    double Bend;            // frames added to each interval meanwhile
    int64_t Renumbered = 0; // beats the count's numbers move by
    bool Started = true;    // a receiver counts bars
};

class MidiClockBendTest : public ::testing::TestWithParam<TBendCase> {};

TEST_P(MidiClockBendTest, aNewGridBendsTheCountOntoItWithinFourBeats)
{
    const TBendCase& c = GetParam();
    TMidiClockRenderer renderer(48000);
    // Set before the new grid arrives, because it decides how fast the count may bend: an eighth
    // of a beat per beat when started, a quarter when not.
    renderer.SetStarted(c.Started);
    renderer.Follow(120, 0, 0);
    // The end is 24001 so that the tick at frame 24000 is still rendered; the next one, number 25,
    // is then pending when the grid changes.
    ASSERT_EQ(RenderTicks(renderer, 0, 24001, 256).back(), 24000);
    ASSERT_EQ(renderer.NextTick(), 25);
    const double fpt = 48000.0 * 60 / (c.Bpm * 24);
    const double beat1 = 24000 + c.MoveFrames;
    renderer.Follow(c.Bpm, beat1, 1);
    // In the renumbered case beat 1 lies at -90000, so the new grid's beat 6 is at 30000, the one
    // nearest to the count. The numbers jump by 5 beats, 25 to 145, and only 6000 frames are left
    // to bend.
    EXPECT_EQ(renderer.NextTick(), 25 + 24 * c.Renumbered) << "no tick dropped or added, only renumbered";
    std::vector<int64_t> ticks;
    std::vector<int64_t> numbers;
    // 24064 is the next multiple of 256 after the frames already rendered. No tick is missed
    // between, as the shortest interval in the table is over 600 frames. The loop goes two beats
    // past the landing to see that the count stays on the new grid.
    for (int64_t first = 24064; ticks.size() < static_cast<size_t>(c.Ticks + 48); first += 256) {
        std::array<uint32_t, 64> offsets{};
        std::array<int64_t, 64> n{};
        const size_t count = renderer.Render(first, 256, offsets.data(), offsets.size(), n.data());
        for (size_t i = 0; i < count; ++i) {
            ticks.push_back(first + offsets[i]);
            numbers.push_back(n[i]);
        }
    }
    for (size_t i = 0; i < ticks.size(); ++i) {
        const auto k = static_cast<int64_t>(i) + 1; // ticks after the change
        ASSERT_EQ(numbers[i], 24 + k + 24 * c.Renumbered) << c.Name << ": the count goes on one by one";
        // Bending, evenly from the last tick; landed, each tick on the new grid.
        const double expected = k <= c.Ticks ? 24000 + static_cast<double>(k) * (fpt + c.Bend)
                                             : beat1 + static_cast<double>(numbers[i] - 24) * fpt;
        ASSERT_EQ(ticks[i], std::llround(expected)) << c.Name << ": tick " << k << " after the change";
    }
    EXPECT_FALSE(renderer.Gliding()) << c.Name;
}

// Ticks times Bend is the distance to make up. At 120 BPM an eighth of a beat is 3000 frames: a
// move of 8000 takes 2.67 beats, or 64 ticks of 125. A move of 480 would need less than a beat and
// is spread over 24 ticks of 20. A whole beat would need eight beats, so the limit of four doubles
// the bend to 250. At 150 BPM a beat is 19200 frames, so 4800 takes two beats at 100 a tick.
INSTANTIATE_TEST_SUITE_P(
    Moves, MidiClockBendTest,
    ::testing::Values(
        // A tempo alone: the count goes on from its last tick at the new rate.
        TBendCase{"aTempoAloneGoesOnFromTheLastTick", 180, 0, 0, 0},
        // An eighth of a beat per beat, over one beat at least and four at most.
        TBendCase{"aSmallMoveTakesABeat", 120, 480, 24, 20},
        TBendCase{"aQuarterBeatLateTakesTwoBeats", 120, 6000, 48, 125},
        TBendCase{"aThirdEarlyTakesTwoAndAThird", 120, -8000, 64, -125},
        TBendCase{"halfABeatTakesFourBeatsAnEighthFaster", 120, -12000, 96, -125},
        TBendCase{"aWholeBeatTakesFourBeatsAQuarterSlower", 120, 24000, 96, 250},
        TBendCase{"aNewTempoAndAMovedBeat", 150, 4800, 48, 100},
        // Numbered five beats apart from the count (a grid from elsewhere): the
        // count takes its numbers and bends the quarter beat that is left.
        TBendCase{"aGridNumberedApartIsRenumbered", 120, 6000 - 5 * 24000, 48, 125, 5},
        // With no receiver started, a quarter of a beat per beat.
        TBendCase{"stoppedAQuarterBeatTakesOneBeat", 120, 6000, 24, 250, 0, false},
        TBendCase{"stoppedHalfABeatTakesTwo", 120, -12000, 48, -250, 0, false}),
    [](const auto& param) { return std::string(param.param.Name); });

struct TRangeCase {
    double Bpm;
    bool Sends;
};

class MidiClockRangeTest : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(MidiClockRangeTest, sendsOnlyTemposWithinTheGridsRange)
{
    TMidiClockRenderer renderer(48000);
    renderer.Follow(GetParam().Bpm, 0);
    // Even at 20 BPM ticks are only 6000 frames apart, so four seconds hold many of them and an
    // empty result can only mean that the tempo was refused.
    EXPECT_EQ(RenderTicks(renderer, 0, 48000 * 4, 256).empty(), !GetParam().Sends) << GetParam().Bpm;
}

// Both ends, 20 and 999, belong to the range. NAN compares false with any bound, so a check for
// "below 20 or above 999" alone would let it through.
INSTANTIATE_TEST_SUITE_P(Range, MidiClockRangeTest,
                         ::testing::Values(TRangeCase{0, false}, TRangeCase{19.99, false}, TRangeCase{20, true},
                                           TRangeCase{999, true}, TRangeCase{999.01, false},
                                           TRangeCase{NAN, false}));

TEST(MidiClockRenderer, aTempoOutOfRangeStopsTheTicksAndAValidOneResumes)
{
    TMidiClockRenderer renderer(48000);
    renderer.Follow(120, 0);
    EXPECT_EQ(RenderTicks(renderer, 0, 4096, 256).size(), 5u);
    renderer.Follow(1500, 0);
    EXPECT_TRUE(RenderTicks(renderer, 4096, 8192, 256).empty());
    renderer.Follow(120, 0);
    // The valid tempo takes up its grid at the present frame: the first tick is 9000, the first
    // multiple of 1000 after 8192, and those that passed during the pause are not sent late.
    EXPECT_EQ(RenderTicks(renderer, 8192, 12288, 256), (std::vector<int64_t>{9000, 10000, 11000, 12000}));
}

TEST(MidiClockRenderer, aFullBufferStopsAtItsCapacity)
{
    TMidiClockRenderer renderer(48000);
    renderer.Follow(999, 0);
    std::vector<uint32_t> offsets(3);
    // At 999 BPM a tick is 120.12 frames, so 8192 frames hold 69 ticks. Render must stop at the
    // three slots given, or it would write past the array.
    EXPECT_EQ(renderer.Render(0, 8192, offsets.data(), offsets.size()), 3u);
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 120, 240}));
}

TEST(FrameTapClock, tapsOfASequenceAreTimedByTheirFramesFromTheFirst)
{
    struct TCase {
        double Rate;
        int64_t Frames; // between taps
        int64_t Nanos;
    };
    for (const TCase c : {TCase{48000, 24000, 500'000'000}, TCase{44100, 22050, 500'000'000},
                          TCase{96000, 48000, 500'000'000}}) {
        TFrameTapClock clock(c.Rate);
        // The false marks the first tap of a sequence. It gets the time stamp passed in, and the
        // later taps are counted from its frame and time.
        const int64_t first = clock.TapNanos(1'000'000, 7'000'000'123, false);
        EXPECT_EQ(first, 7'000'000'123);
        // The cycles' own time stamps wander by some microseconds; the frames decide.
        for (int64_t tap = 1; tap < 5; ++tap) {
            const int64_t jitter = (tap % 2 ? 1 : -1) * 37'000;
            // Stamps are off by 37 microseconds, by turns late and early, yet the result must be
            // exact: at 44100 Hz, tap 2 is 44100 frames after the first and so exactly one second.
            const int64_t nanos =
                clock.TapNanos(1'000'000 + tap * c.Frames, first + tap * c.Nanos + jitter, true);
            EXPECT_EQ(nanos - first, tap * c.Nanos) << c.Rate << " tap " << tap;
        }
    }
}

TEST(FrameTapClock, aNewSequenceTakesItsOwnCyclesTime)
{
    TFrameTapClock clock(48000);
    clock.TapNanos(0, 1'000'000'000, false);
    EXPECT_EQ(clock.TapNanos(48000, 2'000'000'500, false), 2'000'000'500);
    // The stamp 9 is far off on purpose and must be ignored: 72000 is 24000 frames, half a second,
    // after the tap at 48000, which gives 2000000500 + 500000000.
    EXPECT_EQ(clock.TapNanos(72000, 9, true), 2'500'000'500);
    // After this the next tap begins a sequence even though it is passed as a continuing one, so
    // it takes its own stamp.
    clock.EndSequence();
    EXPECT_EQ(clock.TapNanos(96000, 3'000'000'700, true), 3'000'000'700);
}

TEST(ChordFilter, theNotesOfAChordTapOnce)
{
    // One filter sees all the taps in order, as each answer depends on the last accepted one. The
    // 1440 frames count from that note and not from the refused ones: 11439 is 1439 after 10000
    // and refused, 11440 is accepted only one frame later. Counting from refused notes would let a
    // steady stream of them block taps for good.
    TChordFilter filter(48000); // 1440 frames: 30 ms
    const struct {
        int64_t Frame;
        bool Accepted;
    } taps[] = {{10000, true},  {10000, false}, {10005, false}, {11439, false}, // one chord, spread
                {11440, true},  {11441, false},                                 // 30 ms after the chord
                {35000, true},  {36439, false}, {36440, true}};
    for (const auto& tap : taps)
        EXPECT_EQ(filter.Accept(tap.Frame), tap.Accepted) << tap.Frame;
}

} // namespace
} // namespace pulsino
