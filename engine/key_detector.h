// Key decision of a block: the pitch-class note list (FrequencyEntry records with
// weights in thousandths) built from the note table, and the KeyDetector that
// scores the twelve major keys against a fixed profile with history rules.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/wave_format.h"
#include "engine/heapable.h"
#include "engine/midi_reference.h"

namespace tonalyx {

// One pitch class of a block.
class FrequencyEntry final : public Heapable {
public:
    FrequencyEntry() = default;
    FrequencyEntry(double energy, double frequency, int32_t noteIndex, int32_t weight)
        : energy(energy), frequency(frequency), noteIndex(noteIndex), weight(weight) {}
    FrequencyEntry(const FrequencyEntry&) = default;
    FrequencyEntry& operator=(const FrequencyEntry&) = default;

    bool greaterThan(const Heapable& other) const override {
        return energy > static_cast<const FrequencyEntry&>(other).energy;
    }

    double energy = 0.0;    // share of the block's pitch-class energy, 0..1
    double frequency = 0.0; // Hz, of the row at noteIndex
    int32_t noteIndex = 0;  // row of this pitch class in the octave from middle C
    int32_t weight = 0;     // share among the kept entries, in thousandths
};

using NoteList = std::vector<FrequencyEntry>;

inline constexpr int32_t noteListTopCount = 7;
// Pitch classes of a key's scale: the major scale plus the raised seventh of its relative minor.
inline constexpr int32_t keyScaleMask = 0xBB5;
// Weight of a pitch class by its interval above the tonic.
inline constexpr std::array<int32_t, 12> keyProfile = {2, -3, 1, -2, 2, 1, -3, 2, 1, 1, -3, 1};

// Scale mask of key 0..11, or 0 for no key.
int32_t scaleMaskOfKey(int32_t key);

// Folds the 73 note energies into twelve pitch-class shares, biased against pitch
// classes outside the current key, and keeps the seven strongest with their weights.
void buildNoteList(const MidiReference& table, int32_t currentKey, NoteList& notes, int32_t& topCount);

// Pitch class of the note-table row at index; a bad index or pitch class raises out_of_range.
int32_t pitchClassOfRow(const MidiReference& table, int32_t noteIndex);

// L'Ecuyer's combined multiplicative congruential generator (1988), Schrage's method.
class RandomDraw {
public:
    RandomDraw() = default;
    RandomDraw(int32_t s1, int32_t s2) : s1(s1), s2(s2) {}
    double next();
    int32_t state1() const { return s1; }
    int32_t state2() const { return s2; }

private:
    int32_t s1 = 9360603;
    int32_t s2 = 3731712;
};

class KeyDetector {
public:
    KeyDetector() { reset(0, nullptr); }

    // Before every run: clears scores, counts and keys. The random state runs on.
    void reset(int32_t period, const MidiReference* table);

    // Key of the block at the given position, 0..11 or -1.
    int32_t detectKey(const MediaTime& position, const NoteList& notes);

    std::array<int32_t, 12> keyScores{};
    int32_t currentKey = -1;
    int32_t previousKey = -1;
    int32_t evaluations = 0;
    std::array<int32_t, 12> keyCounts{};
    const MidiReference* noteTable = nullptr;
    int32_t period = 0;
    RandomDraw random;

private:
    int32_t keptKey() const;
};

} // namespace tonalyx
