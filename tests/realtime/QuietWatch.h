#pragma once
// Watches the program's real-time callbacks for calls that may block: linked
// into a test binary (exported, so that it comes first for every library and
// module of the process), it stands in front of the allocator (malloc and its
// kin, operator new and delete), pthread's mutex and condition calls, the file
// and socket calls and stdio's writing, and of jack_set_process_callback and
// pa_stream_set_write_callback. A callback handed to those from one of
// Pulsino's modules (pulsino-*.so) runs inside a wrapper that marks its thread
// while it runs; any watched call made meanwhile is noted, lock-free and
// without allocating. The libraries' own work is not judged: the JACK and
// libpulse calls our callbacks make lift the mark while they run. One write is
// allowed: 8 bytes to an eventfd, the wake-up of the window's thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pulsino::test {

enum class TWatchedCallback { wcJackProcess, wcPulseWrite, wcTest };

struct TForbiddenCall {
    std::string Name;   // "malloc", "pthread_mutex_lock", "operator new"...
    std::string Caller; // where it was called from: "pulsino-jack.so+0x1a2b (symbol)"
    TWatchedCallback In = TWatchedCallback::wcTest;
};

// Times each kind of callback ran wrapped since the process began.
uint64_t WatchedRuns(TWatchedCallback callback);
// Calls made so far inside a wrapped callback; the first few in detail.
uint64_t ForbiddenCount();
std::vector<TForbiddenCall> ForbiddenCalls();
// The calls above, one a line, for a failure's message.
std::string DescribeForbidden();
// Forgets the calls noted so far.
void ForgetForbidden();
// Runs `body` on this thread as if a callback ran (to prove the watch sees).
void RunAsCallback(const std::function<void()>& body);

} // namespace pulsino::test
