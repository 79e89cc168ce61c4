// Chord scoring of a block: every sounding pitch class is tried as a root, every
// chord type whose tones all sound above it becomes a candidate starting from its
// prior weight, and the ranked list of the best ten candidates is the block's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/chord_map.h"
#include "engine/heapable.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"

namespace tonalyx {

// One candidate chord with its score.
class ChordScore final : public Heapable {
public:
    ChordScore() = default;
    ChordScore(int32_t score, int32_t root, int32_t mask) : score(score), root(root), mask(mask) {}
    ChordScore(const ChordScore&) = default;
    ChordScore& operator=(const ChordScore&) = default;

    bool greaterThan(const Heapable& other) const override {
        return score > static_cast<const ChordScore&>(other).score;
    }

    ChordValue chord() const { return {root, mask}; }

    int32_t score = 0;
    int32_t root = -1;
    int32_t mask = 0;
};

inline constexpr int32_t chordListLimit = 10;

// A list of candidates with its limit. The records live inline, so building,
// copying and publishing a block's list never touches the heap; the capacity holds
// the longest list scoring can form (twelve roots of at most ten candidates each).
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

    bool operator==(const ChordList& other) const;

private:
    std::array<ChordScore, capacity> records{};
    size_t count = 0;
};

// Twelve weights in thousandths of the block's note weight, and the sounding set.
struct ChordProfile {
    std::array<int32_t, 12> weights{};
    int32_t sounding = 0; // 12-bit set of pitch classes
};

ChordProfile makeChordProfile(const NoteList& notes, const MidiReference& table);

// How many tones of the chord lie outside the key's scale mask.
int32_t outOfKeyTones(const ChordScore& chord, int32_t key);

// Keeps the best `limit` candidates in ranked order.
void addCandidate(ChordList& list, const ChordScore& candidate);

// Candidates for one root, given the sounding pitch classes relative to it.
void rootCandidates(int32_t root, int32_t relative, ChordList& list);

// The ranked candidates of a block; key -1 scores without a key.
void scoreChords(const NoteList& notes, const MidiReference& table, int32_t key, ChordList& result);

} // namespace tonalyx
