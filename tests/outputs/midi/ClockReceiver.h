#pragma once
// A receiver of MIDI clock as a drum machine is one, and sequences of notes as
// a musician plays them, to judge a clock by what a receiver makes of it.
//
// The receiver has nothing but the count: at Start it counts the tick that
// follows as its tick 0, and its beat is the ticks it counted since, 24 a
// beat; between two ticks it lies that share of the way to the next.
//
// A sequence says where each note lies and which beat the musician means it
// to be, counted from the first note. The judge compares, at each note, the
// receiver's beat with the note's, counted from the beat the Start went out
// on. The rig cannot know a change before its second note: a note that the
// rules leave out when it comes (the first of a slower tempo, the first on a
// moved beat) is not judged, and the note that confirms a change may be off
// by what it moved; the beats after it must then come back within a quarter
// beat as the count catches up (evenly over up to four beats), and four beats
// after a change, lie on their notes within a frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pulsino::test {

class TClockReceiver {
public:
    // Start (FA) came: the next tick is tick 0, on the first beat of a bar.
    void Start()
    {
        FStarted = true;
        FTicks.clear();
    }
    void Tick(int64_t frame)
    {
        if (FStarted)
            FTicks.push_back(frame);
    }
    bool Started() const { return FStarted; }
    const std::vector<int64_t>& Ticks() const { return FTicks; }

    // The receiver's beat at `frame`, counted from the Start's tick (a little
    // before it: negative); none past the last tick received.
    std::optional<double> BeatAt(double frame) const
    {
        if (FTicks.size() < 2 || frame > static_cast<double>(FTicks.back()))
            return std::nullopt;
        if (frame < static_cast<double>(FTicks.front())) // just before the Start's tick
            return (frame - static_cast<double>(FTicks[0])) / static_cast<double>(FTicks[1] - FTicks[0]) / 24;
        const auto after = std::upper_bound(FTicks.begin(), FTicks.end(), frame,
                                            [](double f, int64_t tick) { return f < static_cast<double>(tick); });
        const auto k = static_cast<double>(after - FTicks.begin() - 1);
        if (after == FTicks.end())
            return k / 24;
        const auto from = static_cast<double>(*(after - 1));
        return (k + (frame - from) / (static_cast<double>(*after) - from)) / 24;
    }

private:
    bool FStarted = false;
    std::vector<int64_t> FTicks;
};

struct TNote {
    enum class TKind {
        nkBeat,      // a beat the rig takes as it comes
        nkStray,     // not a beat: the receiver's place there means nothing
        nkUnknown,   // a beat that the rules leave out when it comes (the first of a change)
        nkChange,    // the beat that confirms a change; off by at most Allowed beats
    };
    double Seconds = 0; // since the first note
    int64_t Beat = -1;  // counted from the first note
    TKind Kind = TKind::nkBeat;
    double Allowed = 0.25;
    bool RunStart = false; // the rig's rules start a new run here
    bool Skip = false;     // not judged (the server was late there), its change noted all the same
};

// Builds a sequence note by note: each step places the next note after the
// last beat played, at the tempo in force.
class TSequence {
public:
    // `notes` notes one beat apart at `bpm` (the first one beat after the last beat).
    TSequence& Steady(double bpm, int notes)
    {
        FBpm = bpm;
        for (int i = 0; i < notes; ++i)
            Beat(1, TNote::TKind::nkBeat);
        return *this;
    }
    // A note `share` of a beat after the last beat, meant as no beat at all.
    TSequence& Stray(double share)
    {
        FNotes.push_back({FLastSeconds + share * 60 / FBpm, -1, TNote::TKind::nkStray});
        return *this;
    }
    // A beat skipped: the next note two beats after the last.
    TSequence& Skip()
    {
        Beat(2, TNote::TKind::nkBeat);
        return *this;
    }
    // The beat moves `share` of a beat later (negative: earlier) from the
    // next note on: that note is not taken when it comes, the one after
    // confirms the move, off by it.
    TSequence& Move(double share)
    {
        FLastSeconds += share * 60 / FBpm;
        if (std::abs(share) <= 0.25) { // within a tap's leeway: taken as it comes
            Beat(1, TNote::TKind::nkChange, std::abs(share) + 0.02);
            return *this;
        }
        Beat(1, TNote::TKind::nkUnknown);
        FNotes.back().RunStart = true; // the rules start again from it
        Beat(1, TNote::TKind::nkChange, std::abs(share) * 1.1 + 0.02);
        return *this;
    }
    // A new tempo from the next note on. A first interval within a quarter of
    // the old beat is taken as it comes; a longer one is not. The note that
    // confirms it may be off by `allowed` beats.
    TSequence& Change(double bpm, double allowed)
    {
        const double ratio = FBpm / bpm; // the new beat in old beats
        FBpm = bpm;
        // The rules start the new run at the last beat of the old tempo.
        for (auto note = FNotes.rbegin(); note != FNotes.rend(); ++note)
            if (note->Beat >= 0) {
                note->RunStart = true;
                break;
            }
        if (std::abs(ratio - 1) <= 0.25)
            Beat(1, TNote::TKind::nkChange, std::abs(ratio - 1) + 0.02);
        else
            Beat(1, TNote::TKind::nkUnknown);
        Beat(1, TNote::TKind::nkChange, allowed);
        return *this;
    }

    const std::vector<TNote>& Notes() const { return FNotes; }
    double Bpm() const { return FBpm; }

private:
    void Beat(int beats, TNote::TKind kind, double allowed = 0.25)
    {
        if (!FNotes.empty() || FBeat >= 0) {
            FLastSeconds += beats * 60 / FBpm;
            FBeat += beats;
        } else {
            FBeat = 0;
        }
        FNotes.push_back({FLastSeconds, FBeat, kind, allowed});
    }

    double FBpm = 120;
    double FLastSeconds = 0;
    int64_t FBeat = -1;
    std::vector<TNote> FNotes;
};

// A song of musical taps, `beats` notes or a few more: four notes at a
// tempo from 80 to 160 BPM and the Start's note, then steady stretches,
// tempos creeping up or down, changes up to half again or a third down,
// strays, beats moved up to 0.4 of a beat and skipped beats.
inline std::vector<TNote> RandomSong(std::mt19937& random, int beats)
{
    std::uniform_real_distribution<double> unit(0, 1);
    double bpm = 80 + 80 * unit(random);
    TSequence s;
    s.Steady(bpm, 5);
    while (static_cast<int>(s.Notes().size()) < beats) {
        const double pick = unit(random);
        if (pick < 0.35) {
            s.Steady(bpm, 4);
        } else if (pick < 0.5) { // creeping up or down a little
            bpm = std::clamp(bpm * (unit(random) < 0.5 ? 1.04 : 0.96), 60.0, 200.0);
            s.Steady(bpm, 8);
        } else if (pick < 0.65) { // a change of tempo
            const double ratios[] = {0.67, 0.8, 0.87, 1.15, 1.25, 1.5};
            const double ratio = ratios[random() % 6]; // the new beat in old beats
            const double next = bpm / ratio;
            if (next < 50 || next > 240)
                continue;
            const double off = std::abs(ratio - 1);
            s.Change(next, 2 * off + 0.1);
            bpm = next;
            s.Steady(bpm, 6);
        } else if (pick < 0.75) {
            const double shares[] = {0.5, 1.0 / 3, 2.0 / 3, 0.25 - 0.01};
            s.Stray(shares[random() % 4]).Steady(bpm, 2);
        } else if (pick < 0.88) {
            const double shares[] = {0.2, -0.2, 0.3, -0.3, 0.4, -0.4};
            s.Move(shares[random() % 6]).Steady(bpm, 6);
        } else {
            s.Skip().Steady(bpm, 2);
        }
    }
    return s.Notes();
}

// How the receiver fared at each note (`frames`: each note's frame), the
// receiver's beat 0 being the notes' beat `startBeat`. `exact`: the notes lie
// on exact frames, so that four beats after a change the receiver's beat is
// the note's within a frame. Answers the
// faults, one a line; empty when there are none. `largest`, when given,
// receives the largest error at a judged note, in beats.
inline std::string JudgeCount(const TClockReceiver& receiver, const std::vector<TNote>& notes,
                              const std::vector<double>& frames, int64_t startBeat, bool exact,
                              double* largest = nullptr)
{
    std::ostringstream faults;
    int64_t changeBeat = 0;
    double changeAllowed = 0;
    double worst = 0;
    const auto beatFrames = [&](size_t i) {
        // The notes' beat around note i, from its neighbours that are beats.
        for (size_t j = i; j-- > 0;)
            if (notes[j].Beat >= 0)
                return (frames[i] - frames[j]) / static_cast<double>(notes[i].Beat - notes[j].Beat);
        return 24000.0;
    };
    // Whether the rig's tempo is the notes' exactly at note i: its fit (the
    // run's last eight taps) holds evenly spaced beats only.
    std::vector<bool> settled(notes.size(), false);
    std::vector<size_t> beats; // the indices of the run's beat notes so far
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].Beat < 0)
            continue;
        if (notes[i].RunStart)
            beats.clear();
        beats.push_back(i);
        const size_t from = beats.size() > 8 ? beats.size() - 8 : 0;
        bool even = beats.size() - from >= 2;
        for (size_t k = from + 1; even && k < beats.size(); ++k) {
            const auto perBeat = [&](size_t a, size_t b) {
                return (frames[b] - frames[a]) / static_cast<double>(notes[b].Beat - notes[a].Beat);
            };
            even = std::abs(perBeat(beats[k - 1], beats[k]) - perBeat(beats[from], beats[from + 1])) < 0.5;
        }
        settled[i] = even;
    }
    // The fit was exact for the last `back` beats before note i.
    const auto settledFor = [&](size_t i, int64_t back) {
        for (size_t j = i + 1; j-- > 0;) {
            if (notes[j].Beat < 0)
                continue;
            if (!settled[j])
                return false;
            if (notes[j].Beat <= notes[i].Beat - back)
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        const TNote& note = notes[i];
        if (note.Beat < startBeat || note.Kind == TNote::TKind::nkStray || note.Kind == TNote::TKind::nkUnknown)
            continue;
        if (note.Kind == TNote::TKind::nkChange) {
            changeBeat = note.Beat;
            changeAllowed = note.Allowed;
        }
        if (note.Skip)
            continue;
        const std::optional<double> beat = receiver.BeatAt(frames[i]);
        if (!beat) {
            faults << "note " << i << " (beat " << note.Beat << "): the receiver has no beat there\n";
            continue;
        }
        const double error = *beat - static_cast<double>(note.Beat - startBeat);
        const double since = static_cast<double>(note.Beat - changeBeat);
        // The catch-up after a change, evenly over at most four beats, with
        // a little slack for the tap's way to the clock (a few periods).
        const double allowed = std::max(0.25, changeAllowed * (1 - since / 4)) + (since > 0 ? 0.05 : 0);
        worst = std::max(worst, std::abs(error));
        if (std::abs(error) > allowed)
            faults << "note " << i << " (beat " << note.Beat << "): the receiver is at " << *beat + static_cast<double>(startBeat)
                   << ", " << error << " beats off (allowed " << allowed << ")\n";
        else if (exact && since >= 4 && settledFor(i, 4) && std::abs(error) * beatFrames(i) > 1.0)
            faults << "note " << i << " (beat " << note.Beat << "): " << error * beatFrames(i)
                   << " frames off, four beats after a change\n";
    }
    if (largest)
        *largest = worst;
    return faults.str();
}

// The intervals between ticks against the notes' tempo around them: none
// outside `low` .. `high` times the beat's 24th, taking the tempos of the
// notes before and after the tick; only the ticks that `judged` lets (all
// when not given). Answers the faults.
inline std::string JudgeIntervals(const std::vector<int64_t>& ticks, const std::vector<TNote>& notes,
                                  const std::vector<double>& frames, double low, double high,
                                  const std::function<bool(int64_t)>& judged = {})
{
    std::ostringstream faults;
    int count = 0;
    std::vector<std::pair<double, double>> beats; // (frame, frames a beat from the last beat note)
    for (size_t i = 0, last = SIZE_MAX; i < notes.size(); ++i) {
        if (notes[i].Beat < 0)
            continue;
        if (last != SIZE_MAX)
            beats.emplace_back(frames[i], (frames[i] - frames[last]) / static_cast<double>(notes[i].Beat - notes[last].Beat));
        last = i;
    }
    for (size_t i = 1; i < ticks.size() && !beats.empty(); ++i) {
        if (judged && !judged(ticks[i]))
            continue;
        const auto at = static_cast<double>(ticks[i]);
        // The beats of the intervals that hold this tick, or the nearest ones.
        auto next = std::lower_bound(beats.begin(), beats.end(), at,
                                     [](const auto& b, double f) { return b.first < f; });
        // The tempos the notes had up to two beats before count too: a change
        // shows only at its second note, and reaches the clock a little later.
        const double after = next == beats.end() ? beats.back().second : next->second;
        const double before = next == beats.begin() ? after : (next - 1)->second;
        const double earlier = next - beats.begin() < 2 ? before : (next - 2)->second;
        const double earliest = next - beats.begin() < 3 ? earlier : (next - 3)->second;
        const double interval = static_cast<double>(ticks[i] - ticks[i - 1]) * 24;
        const double slowest = std::max({before, after, earlier, earliest});
        const double fastest = std::min({before, after, earlier, earliest});
        if (interval < low * fastest - 24 || interval > high * slowest + 24) {
            if (++count <= 10)
                faults << "tick " << i << " at " << ticks[i] << ": " << interval / 24 << " frames after the one before, beats "
                       << before << " and " << after << " frames\n";
        }
    }
    if (count > 10)
        faults << "and " << count - 10 << " more\n";
    return faults.str();
}

} // namespace pulsino::test
