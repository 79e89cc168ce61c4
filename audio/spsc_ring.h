// Fixed-size single-producer/single-consumer ring of pointers. Neither side locks
// or allocates, so the real-time audio thread can use it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tonalyx {

template <typename T, std::size_t Capacity> class SpscRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer side; false when the ring is full.
    bool push(T value) noexcept {
        const std::size_t tail = tailIndex.load(std::memory_order_relaxed);
        if (tail - headIndex.load(std::memory_order_acquire) == Capacity) {
            return false;
        }
        slots[tail & (Capacity - 1)] = value;
        tailIndex.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side; false when the ring is empty.
    bool pop(T& value) noexcept {
        const std::size_t head = headIndex.load(std::memory_order_relaxed);
        if (head == tailIndex.load(std::memory_order_acquire)) {
            return false;
        }
        value = slots[head & (Capacity - 1)];
        headIndex.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> slots{};
    alignas(64) std::atomic<std::size_t> headIndex{0};
    alignas(64) std::atomic<std::size_t> tailIndex{0};
};

} // namespace tonalyx
