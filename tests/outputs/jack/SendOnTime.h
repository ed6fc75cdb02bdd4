#pragma once
// Messages sent by a peer at frames a little ahead of the server's, sent anew
// when the server was so late that some went out after their frame (the peer
// drops those): a busy machine delays the server, and a test must not take
// that for a wrong result.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "JackPeer.h"
#include "QtTestSupport.h"

namespace pulsino::test {

// Sends what `make` gives for a first frame `lead` frames ahead of the
// server's and waits until all is sent and `taken` holds (the window's events
// run meanwhile). Should any have gone late, the window takes what did come,
// `again` runs (a reset) and they go anew, up to five times. Answers the first
// frame, or nothing when every try went late or `taken` never held.
inline std::optional<uint32_t> SendOnTime(TJackPeer& peer, uint32_t lead,
                                          const std::function<std::vector<TJackPeer::TMessage>(uint32_t)>& make,
                                          const std::function<void()>& again, const std::function<bool()>& taken)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            again();
        peer.ForgetLate();
        const uint32_t first = peer.Now() + lead;
        peer.Send(make(first));
        if (!WaitFor([&] { return peer.AllSent(); }, 20000))
            return std::nullopt;
        if (peer.SentLate()) {
            WaitFor([] { return false; }, 100); // what came is taken before `again`
            continue;
        }
        return WaitFor(taken, 10000) ? std::optional<uint32_t>(first) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace pulsino::test
