// The key decision of a block: the twelve major keys scored against a fixed profile
// from the block's note list, with the score history, the related-key and the
// key-share rules, evaluated less and less often as the piece goes on.
#pragma once

#include <array>
#include <cstdint>

#include "core/wave_format.h"
#include "engine/midi_reference.h"
#include "engine/note_list.h"
#include "engine/parameters.h"
#include "engine/random_draw.h"

namespace tonalyx {

// Weight of a pitch class by its interval above the tonic.
inline constexpr std::array<int32_t, 12> keyProfile = {2, -3, 1, -2, 2, 1, -3, 2, 1, 1, -3, 1};

class KeyDetector {
public:
    // The values are not owned; they must outlive the detector. Read at every decision.
    explicit KeyDetector(const ParameterValues& parameters) : parameters(parameters) { reset(0, nullptr); }

    // Before every run: clears scores, counts and keys. The random state runs on.
    // period: the run's sample rate (0 evaluates every block); table: the note table
    // whose rows the note lists index, not owned.
    void reset(int32_t period, const MidiReference* table);

    // Key of the block at the given position, 0..11 or -1.
    int32_t detectKey(const MediaTime& position, const NoteList& notes);

    const std::array<int32_t, 12>& keyScores() const { return scores; }
    const std::array<int32_t, 12>& keyCounts() const { return counts; }
    int32_t currentKey() const { return current; }
    int32_t previousKey() const { return previous; }
    int32_t evaluations() const { return evaluationCount; }
    int32_t period() const { return drawPeriod; }
    const MidiReference* noteTable() const { return table; }
    const RandomDraw& random() const { return draws; }

private:
    // The current key when its score passes the threshold, else -1.
    int32_t keptKey() const;

    const ParameterValues& parameters;
    std::array<int32_t, 12> scores{};
    int32_t current = -1;
    int32_t previous = -1;
    int32_t evaluationCount = 0;
    std::array<int32_t, 12> counts{};
    const MidiReference* table = nullptr;
    int32_t drawPeriod = 0;
    RandomDraw draws;
};

} // namespace tonalyx
