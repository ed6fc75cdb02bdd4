#pragma once
// Tells the press that begins holding a key from the presses its holding
// repeats. A held key repeats with presses marked as repeats, or, on X11, with
// release and press pairs that carry one time and that Qt leaves unmarked when
// the press is not yet queued behind the release. So a press is a repeat when
// it is marked, when it comes while the key is down, or when it has the time of
// the last release.

#include <cstdint>

namespace pulsino {

class TKeyHold {
public:
    // A press of the key at event time `time` (0: none): true when it begins a hold.
    bool Press(bool autoRepeat, uint64_t time);
    // A release of the key at event time `time`; releases marked as repeats change nothing.
    void Release(bool autoRepeat, uint64_t time);
    // The key's release went elsewhere (the focus or the window was left): the
    // next press begins a hold.
    void Forget() { FDown = false; }

private:
    bool FDown = false;        // a press seen and its release not yet
    uint64_t FReleaseTime = 0; // event time of the last release
};

} // namespace pulsino
