#pragma once
// A few numbers written together by one thread at a time and read whole by any
// thread without a lock or an allocation, so a real-time callback may read them:
// a write marks itself under way, and a read that overlapped one is tried again.

#include <atomic>
#include <cstdint>
#include <tuple>
#include <utility>

namespace pulsino {

template <class... T>
class TSeqLocked {
public:
    // Writers must not overlap: callers with more than one writing thread serialise them.
    void Write(T... values) noexcept
    {
        const uint64_t sequence = FSequence.load(std::memory_order_relaxed);
        FSequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        Store(std::index_sequence_for<T...>{}, values...);
        FSequence.store(sequence + 2, std::memory_order_release);
    }

    // One attempt: false when a write overlapped it. `writes` counts the writes
    // the values were read after (0: never written).
    bool TryRead(uint64_t& writes, T&... values) const noexcept
    {
        const uint64_t before = FSequence.load(std::memory_order_acquire);
        Load(std::index_sequence_for<T...>{}, values...);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 != 0 || before != FSequence.load(std::memory_order_relaxed))
            return false;
        writes = before / 2;
        return true;
    }

    // Tries until a read sees no write under way.
    void Read(uint64_t& writes, T&... values) const noexcept
    {
        while (!TryRead(writes, values...)) {
        }
    }

    // Back to never written; not while a write may run.
    void Forget() noexcept { FSequence.store(0, std::memory_order_release); }

private:
    template <size_t... I>
    void Store(std::index_sequence<I...>, T... values) noexcept
    {
        (std::get<I>(FValues).store(values, std::memory_order_relaxed), ...);
    }
    template <size_t... I>
    void Load(std::index_sequence<I...>, T&... values) const noexcept
    {
        ((values = std::get<I>(FValues).load(std::memory_order_relaxed)), ...);
    }

    std::atomic<uint64_t> FSequence{0}; // odd while a write is under way
    std::tuple<std::atomic<T>...> FValues{};
};

} // namespace pulsino
