// The pitch-class note list of a block: one FrequencyEntry per pitch class with its
// share of the block's energy and its weight in thousandths, strongest first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/heapable.h"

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

// Entries a note list keeps.
inline constexpr int32_t noteListTopCount = 7;

} // namespace tonalyx
