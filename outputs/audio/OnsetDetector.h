#pragma once
// Attacks in sound, as taps: a kick drum close-miked or a piezo trigger on it.
// Each attack is reported at the frame where its sound began, not where it was
// recognised: the detector notices a hit a millisecond or two into it (its
// level must first rise), waits a few milliseconds more to know how loud it
// is, then walks back through the samples it keeps to the end of the quiet
// before it. So the tap lies on the attack within a few frames, whatever the
// detector's own delay.
//
// A hit is recognised in the kick's own band (a low-pass at kBandHertz, which
// leaves a hi-hat's bleed far below and a snare's some decibels down) when its
// level both passes the sensitivity (dBFS, a sine's peak reading as itself)
// and rises to kRise times the loudest it was kRiseSeconds before (that
// loudness falling away slowly); after a tap nothing taps for
// kHoldOffSeconds, so that a kick's ring or a flam taps once. After a jump in
// the frames (and at the start), nothing taps for twice kRiseSeconds: a
// sound that was already there has no attack here.
//
// Real-time safe: Process neither allocates nor locks; the sensitivity is an
// atomic, set from any thread. Everything else belongs to the one thread that
// calls Process (JACK's).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pulsino {

class TOnsetDetector {
public:
    static constexpr double kBandHertz = 200;
    static constexpr double kRise = 2;              // 6 dB above the level before
    static constexpr double kRiseSeconds = 0.01;    // an attack rises this fast
    static constexpr double kHoldOffSeconds = 0.06; // the grid's shortest beat (999 BPM)
    static constexpr int kDefaultSensitivity = -24; // dBFS
    static constexpr int kMinSensitivity = -60;
    static constexpr int kMaxSensitivity = 0;

    explicit TOnsetDetector(double sampleRate) noexcept;

    // Hits quieter than `dbfs` in the kick's band do not tap.
    void SetSensitivity(int dbfs) noexcept;
    int Sensitivity() const noexcept { return FSensitivity.load(std::memory_order_relaxed); }

    // Feeds `count` samples whose first is frame `first`; when `first` is not
    // where the last call ended (frames skipped), the sound so far is
    // forgotten. Writes the
    // frames of the attacks it placed during this call to `onsets` (at most
    // `capacity`, oldest first) and answers how many; an attack is placed a
    // few milliseconds after it began, so it may come a call later.
    size_t Process(const float* samples, size_t count, int64_t first, int64_t* onsets, size_t capacity) noexcept;

    // Forgets the sound so far (the frames jumped, the input was off).
    void Restart() noexcept;

private:
    static constexpr size_t kHistory = 8192; // a power of two; 42 ms at 192 kHz
    float& History(int64_t frame) noexcept { return FHistory[static_cast<size_t>(frame) & (kHistory - 1)]; }
    float& Before(int64_t frame) noexcept { return FBefore[static_cast<size_t>(frame) & (kHistory - 1)]; }
    // Where the attack that was recognised at FTrigger began.
    int64_t PlaceAttack() noexcept;

    std::atomic<int> FSensitivity{kDefaultSensitivity};
    double FSampleRate;
    // The kick's band: a second-order Butterworth low-pass (direct form I).
    double FB0 = 0, FB1 = 0, FB2 = 0, FA1 = 0, FA2 = 0;
    double FX1 = 0, FX2 = 0, FY1 = 0, FY2 = 0;
    double FFastRelease = 0; // per sample, of the level's peak follower
    double FLoudestRelease = 0; // per sample, of the loudest level's fall
    double FLevel = 0;          // the band's level now (peak follower)
    double FLoudest = 0;        // the loudest level, falling away slowly
    int64_t FRiseFrames = 0;
    int64_t FHoldOffFrames = 0;
    int64_t FLookFrames = 0;   // how long after the trigger the hit's peak is looked for
    int64_t FSearchFrames = 0; // how far back from the trigger its beginning may lie
    int64_t FQuietFrames = 0;  // the quiet that must go before an attack
    int64_t FLastTrigger = 0;
    bool FTriggered = false;   // a hit was recognised at FTrigger and waits to be placed
    bool FEverTriggered = false;
    int64_t FTrigger = 0;
    int64_t FSeen = 0;         // samples kept since the start (the history's fill)
    int64_t FNext = 0;         // the frame the next sample is
    std::array<float, kHistory> FHistory{}; // the raw samples' magnitudes, by frame
    std::array<float, kHistory> FBefore{};  // the loudest level, by frame
};

} // namespace pulsino
