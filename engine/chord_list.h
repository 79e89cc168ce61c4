// A ranked list of chord candidates with its limit. The records live inline, so
// building, copying and publishing a block's list never touches the heap; the
// capacity holds the longest list scoring can form (twelve roots of at most ten
// candidates each).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/chord_score.h"

namespace tonalyx {

inline constexpr int32_t chordListLimit = 10;

class ChordList {
public:
    static constexpr size_t capacity = 12 * chordListLimit + 1;

    int32_t limit = chordListLimit;

    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    const ChordScore& front() const { return records[0]; }
    const ChordScore& back() const { return records[count - 1]; }
    const ChordScore& operator[](size_t i) const { return records[i]; }
    ChordScore& operator[](size_t i) { return records[i]; }
    const ChordScore* begin() const { return records.data(); }
    const ChordScore* end() const { return records.data() + count; }
    ChordScore* begin() { return records.data(); }
    ChordScore* end() { return records.data() + count; }
    ChordScore* data() { return records.data(); }

    void clear() { count = 0; }
    void push_back(const ChordScore& record) {
        if (count == capacity)
            throw std::length_error("ChordList: too many candidates");
        records[count++] = record;
    }
    void pop_back() { --count; }

    // Same limit and the same (score, root, mask, bass) records in the same order.
    bool operator==(const ChordList& other) const;

private:
    std::array<ChordScore, capacity> records{};
    size_t count = 0;
};

} // namespace tonalyx
