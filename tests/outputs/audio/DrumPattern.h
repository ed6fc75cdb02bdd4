#pragma once
// A drum kit's sound as a kick drum's microphone hears it, made to measure:
// kicks (a sine swept from 150 to 50 Hz, a 1 ms attack, 200 ms long), with
// the snare and the hi-hat bleeding in between them 12 dB down and noise
// 40 dB down. Every hit's first frame is known, so a detector's taps can be
// judged to the frame.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace pulsino::test {

struct TDrumHit {
    enum class TKind { Kick, Snare, Hat };
    int64_t Frame = 0; // its first sample
    TKind Kind = TKind::Kick;
    double Gain = 1;   // against the kit's own level for the kind
};

struct TDrumKit {
    double SampleRate = 48000;
    double KickPeak = 0.7;        // -3 dBFS
    double BleedDb = -12;         // the snare's and hi-hat's peaks against the kick's
    double NoiseDb = -40;         // the noise's RMS against the kick's peak
    uint32_t Seed = 1;
};

// Beats of a pattern: a tempo from a beat on, for `beats` beats, with a kick
// on every beat or on 1 and 3 only (of four), the snare halfway between beats
// 2 and 3 and 4 and 1, the hi-hat on each beat's other sixteenths; with
// `Ghosts`, a ghost note on the kick 6 dB down halfway between beats 1 and 2
// and 3 and 4 (where the hi-hat was).
struct TDrumBars {
    double Bpm = 120;
    int Beats = 16;
    bool OneAndThree = false;
    bool Ghosts = false;
};

// The ghost notes' gain against a kick's.
inline constexpr double kGhostGain = 0.5;

// The hits of bars played one after another from `first`; `kicks` gets the
// kicks' frames, `ghosts` (when given) the ghost notes'. Answers the frame
// after the last beat.
inline int64_t PlayBars(std::vector<TDrumHit>& hits, std::vector<int64_t>& kicks, const TDrumBars& bars,
                        int64_t first, double sampleRate, std::vector<int64_t>* ghosts = nullptr)
{
    const double beat = 60.0 * sampleRate / bars.Bpm;
    const auto at = [&](double beats) { return first + std::llround(beats * beat); };
    for (int b = 0; b < bars.Beats; ++b) {
        if (!bars.OneAndThree || b % 2 == 0) {
            hits.push_back({at(b), TDrumHit::TKind::Kick, 1});
            kicks.push_back(at(b));
        }
        hits.push_back({at(b + 0.25), TDrumHit::TKind::Hat, 1});
        if (b % 2 == 1) {
            hits.push_back({at(b + 0.5), TDrumHit::TKind::Snare, 1});
        } else if (bars.Ghosts) {
            hits.push_back({at(b + 0.5), TDrumHit::TKind::Kick, kGhostGain});
            if (ghosts)
                ghosts->push_back(at(b + 0.5));
        } else {
            hits.push_back({at(b + 0.5), TDrumHit::TKind::Hat, 1});
        }
        hits.push_back({at(b + 0.75), TDrumHit::TKind::Hat, 1});
    }
    return at(bars.Beats);
}

// The sound of `hits` over `frames` samples from frame 0, noise throughout.
inline std::vector<float> RenderDrums(const std::vector<TDrumHit>& hits, int64_t frames, const TDrumKit& kit)
{
    std::vector<double> sound(static_cast<size_t>(frames), 0.0);
    std::mt19937 random(kit.Seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double rate = kit.SampleRate;
    const double bleed = kit.KickPeak * std::pow(10.0, kit.BleedDb / 20);
    const auto add = [&](int64_t frame, double value) {
        if (frame >= 0 && frame < frames)
            sound[static_cast<size_t>(frame)] += value;
    };
    for (const TDrumHit& hit : hits) {
        switch (hit.Kind) {
        case TDrumHit::TKind::Kick: {
            // 150 Hz falling to 50 Hz, 1 ms rising, gone 200 ms in.
            const int64_t length = std::llround(0.2 * rate);
            double phase = 0;
            for (int64_t i = 0; i < length; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double hertz = 50 + 100 * std::exp(-t / 0.03);
                const double rise = std::min(1.0, t / 0.001);
                const double fade = std::exp(-t / 0.045) * std::min(1.0, (0.2 - t) / 0.01);
                add(hit.Frame + i, kit.KickPeak * hit.Gain * rise * fade * std::sin(phase));
                phase += 2 * std::numbers::pi * hertz / rate;
            }
            break;
        }
        case TDrumHit::TKind::Snare: {
            // A 190 Hz body and its rattle's noise, 150 ms.
            const int64_t length = std::llround(0.15 * rate);
            for (int64_t i = 0; i < length; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double fade = std::exp(-t / 0.03) * std::min(1.0, t / 0.0005);
                const double body = std::sin(2 * std::numbers::pi * 190 * t);
                add(hit.Frame + i, bleed * hit.Gain * fade * (0.6 * body + 0.4 * std::clamp(gauss(random) / 2.5, -1.0, 1.0)));
            }
            break;
        }
        case TDrumHit::TKind::Hat: {
            // Noise with its lows taken out, 60 ms.
            const int64_t length = std::llround(0.06 * rate);
            double last = 0;
            for (int64_t i = 0; i < length; ++i) {
                const double t = static_cast<double>(i) / rate;
                const double noise = std::clamp(gauss(random) / 2.5, -1.0, 1.0);
                add(hit.Frame + i, bleed * hit.Gain * std::exp(-t / 0.01) * (noise - last) / 2);
                last = noise;
            }
            break;
        }
        }
    }
    const double noise = kit.KickPeak * std::pow(10.0, kit.NoiseDb / 20);
    std::vector<float> out(sound.size());
    for (size_t i = 0; i < sound.size(); ++i)
        out[i] = static_cast<float>(sound[i] + noise * gauss(random));
    return out;
}

} // namespace pulsino::test
