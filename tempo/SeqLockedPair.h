#pragma once
// Two numbers written together by one thread at a time and read whole by any
// thread without a lock or an allocation, so a real-time callback may read them:
// a write marks itself under way, and a read that overlapped one is tried again.

#include <atomic>
#include <cstdint>

namespace pulsino {

template <class A, class B>
class TSeqLockedPair {
public:
    // Writers must not overlap: callers with more than one writing thread serialise them.
    void Write(A a, B b) noexcept
    {
        const uint64_t sequence = FSequence.load(std::memory_order_relaxed);
        FSequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        FA.store(a, std::memory_order_relaxed);
        FB.store(b, std::memory_order_relaxed);
        FSequence.store(sequence + 2, std::memory_order_release);
    }

    // One attempt: false when a write overlapped it. `writes` counts the writes
    // the pair was read after (0: never written).
    bool TryRead(A& a, B& b, uint64_t& writes) const noexcept
    {
        const uint64_t before = FSequence.load(std::memory_order_acquire);
        a = FA.load(std::memory_order_relaxed);
        b = FB.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 != 0 || before != FSequence.load(std::memory_order_relaxed))
            return false;
        writes = before / 2;
        return true;
    }

    // Tries until a read sees no write under way.
    void Read(A& a, B& b, uint64_t& writes) const noexcept
    {
        while (!TryRead(a, b, writes)) {
        }
    }

    // Back to never written; not while a write may run.
    void Forget() noexcept { FSequence.store(0, std::memory_order_release); }

private:
    std::atomic<uint64_t> FSequence{0}; // odd while a write is under way
    std::atomic<A> FA{};
    std::atomic<B> FB{};
};

} // namespace pulsino
