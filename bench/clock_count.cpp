// The MIDI clock of the real program as a drum machine counts it. A JACK
// client, "keys", plays notes at exact frames from keys:notes into
// pulsino:tap_in and starts and stops the program with its learned start/stop
// message (Note On 61, channel 1); another, "drums", records what
// pulsino:clock_out sends at drums:clock. (One client doing both would close
// a loop in JACK's graph, which delays one direction by a period.) A model receiver counts the ticks from each Start, 24 a beat,
// and is compared at every note with the beat the note is meant to be
// (tests/outputs/midi/ClockReceiver.h judges both).
//
//   clock_count set
//     four notes at 120 and Start, eight creeping up 5 %, 150 BPM, a stray
//     halfway, the beat moved a third late, 100 BPM; prints each note's beat,
//     the receiver's, and the error in ms.
//   clock_count soak SECONDS SEED
//     songs of musical taps for SECONDS: a pause, four notes and Start, then
//     steady stretches, creeping tempos, changes up to half again or a third
//     down, strays, moved and skipped beats, then Stop. Prints a summary: the
//     notes judged, the largest error, the ticks counted against the beats
//     (lost or doubled), faults.
//
// Where the server was late so that this client's frame count jumped (an
// xrun; its notes there go out late), the next four beats are not judged.
// The program must have STARTMSG=NOTE 1 61, MIDITAP=1 and MIDICLOCK=1.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ClockReceiver.h"

using pulsino::test::JudgeCount;
using pulsino::test::JudgeIntervals;
using pulsino::test::RandomSong;
using pulsino::test::TClockReceiver;
using pulsino::test::TNote;
using pulsino::test::TSequence;

namespace {

constexpr double kRate = 48000;
constexpr uint8_t kStartKey = 61;

struct TOut {
    int64_t Frame;
    uint8_t Bytes[3];
};
struct TIn {
    int64_t Frame;
    uint8_t Byte; // F8, FA, FC, F2 (first byte)
};

// What the process callback works on: fixed arrays, no allocation there.
std::vector<TOut> gOut;
std::atomic<size_t> gSent{0};
std::vector<TIn> gIn;
std::atomic<size_t> gReceived{0};
std::vector<int64_t> gJumps; // frames where this client's count jumped
std::atomic<size_t> gJumpCount{0};
std::atomic<int64_t> gFrame{-1};
jack_client_t* gKeys = nullptr;
jack_client_t* gDrums = nullptr;
jack_port_t* gNotes = nullptr;
jack_port_t* gClock = nullptr;

// A frame count that does not wrap, kept by each client from JACK's.
struct TFrames {
    jack_nframes_t LastRaw = 0;
    jack_nframes_t LastSize = 0;
    int64_t Count = -1;

    // This cycle's first frame; notes where the count jumped (an xrun).
    int64_t Cycle(jack_client_t* client, jack_nframes_t frames) noexcept
    {
        const jack_nframes_t raw = jack_last_frame_time(client);
        if (Count < 0) {
            Count = raw;
        } else {
            const auto step = static_cast<int32_t>(raw - LastRaw);
            if (step != static_cast<int32_t>(LastSize)) {
                // Both clients note it: the count is of notes, not of jumps.
                const size_t j = gJumpCount.fetch_add(1, std::memory_order_acq_rel);
                if (j < gJumps.size())
                    gJumps[j] = Count + step;
            }
            Count += step;
        }
        LastRaw = raw;
        LastSize = frames;
        return Count;
    }
};
TFrames gKeysFrames;
TFrames gDrumsFrames;

int PlayNotes(jack_nframes_t frames, void*)
{
    const int64_t first = gKeysFrames.Cycle(gKeys, frames);
    void* out = jack_port_get_buffer(gNotes, frames);
    jack_midi_clear_buffer(out);
    size_t sent = gSent.load(std::memory_order_relaxed);
    while (sent < gOut.size() && gOut[sent].Frame < first + frames) {
        const int64_t at = std::max(gOut[sent].Frame, first); // late after a jump: at once
        jack_midi_event_write(out, static_cast<jack_nframes_t>(at - first), gOut[sent].Bytes, 3);
        ++sent;
    }
    gSent.store(sent, std::memory_order_release);
    gFrame.store(first + frames, std::memory_order_release);
    return 0;
}

int RecordClock(jack_nframes_t frames, void*)
{
    const int64_t first = gDrumsFrames.Cycle(gDrums, frames);
    void* in = jack_port_get_buffer(gClock, frames);
    const uint32_t events = jack_midi_get_event_count(in);
    size_t received = gReceived.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < events && received < gIn.size(); ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) == 0 && event.size >= 1)
            gIn[received++] = {first + event.time, event.buffer[0]};
    }
    gReceived.store(received, std::memory_order_release);
    return 0;
}

// One song: its notes, played from frame `base`.
struct TSong {
    std::vector<TNote> Notes;
    int64_t Base = 0;
    double Frame(size_t i) const { return static_cast<double>(Base) + std::round(Notes[i].Seconds * kRate); }
    double End() const { return Frame(Notes.size() - 1); }
};

void AddNotes(TSong& song)
{
    for (size_t i = 0; i < song.Notes.size(); ++i)
        gOut.push_back({static_cast<int64_t>(song.Frame(i)), {0x90, 36, 100}});
    // Start half a beat before the fifth note, Stop a beat after the last.
    const auto start = static_cast<int64_t>((song.Frame(3) + song.Frame(4)) / 2);
    gOut.push_back({start, {0x90, kStartKey, 100}});
    gOut.push_back({static_cast<int64_t>(song.End()) + 24000, {0x90, kStartKey, 100}});
}

struct TResult {
    size_t Judged = 0;
    double Largest = 0; // beats
    std::string Faults;
};

// Judges one song against what came in between its Start and its Stop.
TResult Judge(const TSong& song, const std::vector<TIn>& in, bool table)
{
    TResult result;
    const int64_t from = static_cast<int64_t>(song.Frame(3));
    const int64_t to = static_cast<int64_t>(song.End()) + 48000;
    TClockReceiver receiver;
    std::vector<int64_t> ticks;
    int64_t startFrame = -1;
    for (const TIn& e : in) {
        if (e.Frame < from || e.Frame > to)
            continue;
        if (e.Byte == 0xFA && startFrame < 0) {
            startFrame = e.Frame;
            receiver.Start();
        } else if (e.Byte == 0xFC && startFrame >= 0) {
            break;
        } else if (e.Byte == 0xF8 && startFrame >= 0) {
            receiver.Tick(e.Frame);
            ticks.push_back(e.Frame);
        }
    }
    if (startFrame < 0) {
        result.Faults = "no Start\n";
        return result;
    }
    std::vector<double> frames;
    for (size_t i = 0; i < song.Notes.size(); ++i)
        frames.push_back(song.Frame(i));
    std::vector<TNote> judged = song.Notes;
    const size_t jumps = std::min(gJumpCount.load(), gJumps.size());
    for (size_t i = 0; i < judged.size(); ++i)
        for (size_t j = 0; j < jumps; ++j)
            if (frames[i] >= static_cast<double>(gJumps[j]) - 512 && frames[i] <= static_cast<double>(gJumps[j]) + 4 * 36000)
                judged[i].Skip = true;
    bool lateAtStart = false; // the server late before the Start: it may miss its bar
    for (size_t j = 0; j < jumps; ++j)
        lateAtStart = lateAtStart || (static_cast<double>(gJumps[j]) >= frames[0] - 48000 &&
                                      static_cast<double>(gJumps[j]) <= frames[5]);
    if (!lateAtStart && std::abs(static_cast<double>(startFrame) - frames[4]) > 1)
        result.Faults += "Start " + std::to_string(static_cast<double>(startFrame) - frames[4]) + " frames from the fifth note\n";
    result.Faults += JudgeCount(receiver, judged, frames, 4, true, &result.Largest);
    result.Faults += JudgeIntervals(ticks, judged, frames, 0.7, 1.45, [&](int64_t tick) {
        for (size_t j = 0; j < jumps; ++j)
            if (tick >= gJumps[j] - 512 && tick <= gJumps[j] + 4 * 36000)
                return false;
        return true;
    });
    for (size_t i = 4; i < judged.size(); ++i) {
        const bool isJudged = judged[i].Beat >= 0 && judged[i].Kind != TNote::TKind::nkStray &&
                              judged[i].Kind != TNote::TKind::nkUnknown && !judged[i].Skip;
        result.Judged += isJudged ? 1 : 0;
        const auto beat = receiver.BeatAt(frames[i]);
        if (!table || !beat)
            continue;
        if (song.Notes[i].Beat < 0) {
            std::printf("%5zu %6s %10.4f %9s\n", i, "stray", *beat, "-");
            continue;
        }
        // The error in ms at the tempo of the beat that ends at this note.
        size_t before = i;
        while (before-- > 0 && song.Notes[before].Beat < 0) {
        }
        const double beatMs = (frames[i] - frames[before]) /
                              static_cast<double>(song.Notes[i].Beat - song.Notes[before].Beat) / kRate * 1000;
        const double error = *beat - static_cast<double>(song.Notes[i].Beat - 4);
        std::printf("%5zu %6lld %10.4f %9.3f%s\n", i, static_cast<long long>(song.Notes[i].Beat - 4), *beat,
                    error * beatMs,
                    judged[i].Skip                                  ? "   (not judged: the server was late)"
                    : song.Notes[i].Kind == TNote::TKind::nkUnknown ? "   (not judged: the rig cannot know it yet)"
                                                                    : "");
    }
    return result;
}

int64_t Now() { return gFrame.load(std::memory_order_acquire); }

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "set";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0;
    std::mt19937 random(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1);
    gIn.resize(4'000'000);
    gJumps.resize(100'000);

    std::vector<TSong> songs;
    if (mode == "set") {
        TSequence s;
        s.Steady(120, 5).Steady(126, 8);
        s.Change(150, 0.35).Steady(150, 4).Stray(0.5).Steady(150, 4);
        s.Move(1.0 / 3).Steady(150, 4);
        s.Change(100, 1.02).Steady(100, 8);
        songs.push_back({s.Notes()});
    } else if (mode == "soak") {
        double total = 0;
        while (total < seconds) {
            songs.push_back({RandomSong(random, 40 + static_cast<int>(random() % 80))});
            total += songs.back().Notes.back().Seconds + 4;
        }
    } else {
        std::fprintf(stderr, "usage: clock_count set | soak SECONDS SEED\n");
        return 2;
    }

    gKeys = jack_client_open("keys", JackNoStartServer, nullptr);
    gDrums = jack_client_open("drums", JackNoStartServer, nullptr);
    if (!gKeys || !gDrums) {
        std::fprintf(stderr, "clock_count: no JACK server\n");
        return 1;
    }
    gNotes = jack_port_register(gKeys, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    gClock = jack_port_register(gDrums, "clock", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The whole schedule is laid out before the callback runs, a second on;
    // each song after a pause, so that it is a run of its own.
    int64_t base = jack_frame_time(gKeys) + 48000;
    for (TSong& song : songs) {
        base += 3 * 48000;
        song.Base = base;
        AddNotes(song);
        base = static_cast<int64_t>(song.End()) + 48000;
    }
    std::stable_sort(gOut.begin(), gOut.end(), [](const TOut& a, const TOut& b) { return a.Frame < b.Frame; });
    jack_set_process_callback(gKeys, PlayNotes, nullptr);
    jack_set_process_callback(gDrums, RecordClock, nullptr);
    jack_activate(gDrums);
    jack_activate(gKeys);
    if (jack_connect(gKeys, "keys:notes", "pulsino:tap_in") != 0 ||
        jack_connect(gDrums, "pulsino:clock_out", "drums:clock") != 0) {
        std::fprintf(stderr, "clock_count: cannot connect to pulsino\n");
        return 1;
    }
    while (Now() < base + 48000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack_deactivate(gKeys);
    jack_deactivate(gDrums);

    const std::vector<TIn> in(gIn.begin(), gIn.begin() + static_cast<std::ptrdiff_t>(gReceived.load()));
    if (mode == "set")
        std::printf("%5s %6s %10s %9s\n", "note", "beat", "receiver", "error ms");
    size_t judged = 0;
    size_t faults = 0;
    double largest = 0;
    size_t ticks = 0;
    for (const TIn& e : in)
        ticks += e.Byte == 0xF8 ? 1 : 0;
    for (size_t i = 0; i < songs.size(); ++i) {
        const TResult r = Judge(songs[i], in, mode == "set");
        judged += r.Judged;
        largest = std::max(largest, r.Largest);
        if (!r.Faults.empty()) {
            ++faults;
            std::printf("song %zu:\n%s", i + 1, r.Faults.c_str());
        }
    }
    if (getenv("CLOCK_COUNT_JUMPS"))
        for (size_t j = 0; j < std::min(gJumpCount.load(), gJumps.size()); ++j)
            std::printf("jump at %lld\n", static_cast<long long>(gJumps[j]));
    std::printf("songs %zu, notes judged %zu, ticks %zu, largest error at a judged note %.3f beats, "
                "songs with faults %zu, server jumps %zu\n",
                songs.size(), judged, ticks, largest, faults, gJumpCount.load());
    jack_client_close(gKeys);
    jack_client_close(gDrums);
    return faults == 0 ? 0 : 1;
}
