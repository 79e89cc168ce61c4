// Records held in ranked lists, and the ranked order itself: a stable sort that
// puts a record before another whenever it ranks above it, highest first.
#pragma once

#include <cstddef>
#include <utility>

namespace tonalyx {

class Heapable {
public:
    // True when this record ranks above the other (a record of the same class).
    virtual bool greaterThan(const Heapable& other) const = 0;

protected:
    Heapable() = default;
    Heapable(const Heapable&) = default;
    Heapable& operator=(const Heapable&) = default;
    ~Heapable() = default;
};

// Stable insertion sort: the lists are short (at most some tens of records) and
// it needs no scratch memory, so ranking a block's lists allocates nothing.
template <typename Record> void rankOrder(Record* first, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        if (!first[i].greaterThan(first[i - 1]))
            continue;
        Record moving = std::move(first[i]);
        std::size_t j = i;
        while (j > 0 && moving.greaterThan(first[j - 1])) {
            first[j] = std::move(first[j - 1]);
            --j;
        }
        first[j] = std::move(moving);
    }
}

template <typename List> void rankOrder(List& list) {
    rankOrder(list.data(), list.size());
}

} // namespace tonalyx
