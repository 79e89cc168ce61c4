// Pitch-class shares of a block, their ranked order and their weights.
#include "engine/note_list_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/chord_map.h"
#include "engine/int_math.h"

namespace tonalyx {

// Gives a pointer into the builder's own array, which holds until a later call recomputes it. A
// table of more than 128 rows gets null, and build then calls pow for each row itself.
const double* NoteListBuilder::registerFactors(const MidiReference& table, double exponent) const {
    const size_t rows = table.rows.size();
    if (rows > cachedRows)
        return nullptr;
    // Compared bit for bit, so that a factor is reused only where pow would give it again.
    bool same =
        rows == factorCount && std::bit_cast<uint64_t>(exponent) == std::bit_cast<uint64_t>(factorExponent);
    for (size_t i = 0; same && i < rows; ++i)
        same = std::bit_cast<uint64_t>(table.rows[i].registerWeight) == std::bit_cast<uint64_t>(weights[i]);
    if (!same) {
        for (size_t i = 0; i < rows; ++i) {
            weights[i] = table.rows[i].registerWeight;
            factors[i] = std::pow(weights[i], exponent);
        }
        factorCount = rows;
        factorExponent = exponent;
    }
    return factors.data();
}

void NoteListBuilder::build(const MidiReference& table, int32_t key, NoteList& notes,
                            int32_t& topCount) const {
    const int32_t scaleMask = scaleMaskOfKey(key);
    const double bassBiasExp = parameters[Param::midiref_BassBiasExp];
    const double noteKeyBias = parameters[Param::midiref_NoteKeyBias];

    const double* factor = registerFactors(table, bassBiasExp);
    std::array<double, 12> e{};
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const MidiNote& row = table.rows[i];
        const int32_t p = row.pitchClass;
        if (p < 0 || p > 11)
            throwBadSubscript();
        const double weight = factor ? factor[i] : std::pow(row.registerWeight, bassBiasExp);
        double v = weight * (row.current + row.history);
        // A zero mask leaves every pitch class alone. Otherwise a note outside the scale loses the
        // bias share: at 0.266667 an energy of 3 counts as about 2.2.
        if (scaleMask != 0 && (scaleMask & (1 << p)) == 0)
            v = v - v * noteKeyBias;
        // The comparison is also false for NaN, so one bad row cannot spoil the total.
        if (v > 0)
            e[p] = e[p] + v;
    }
    double total = 0.0;
    for (double v : e)
        total += v;
    // A silent block keeps twelve zero shares instead of dividing by zero.
    if (total != 0.0)
        for (double& v : e)
            v /= total;

    notes.clear();
    notes.reserve(12);
    topCount = noteListTopCount;
    if (table.rows.empty())
        throwBadSubscript();
    // Counted from the first row's note: with a table from 21 this is row 39, so rows 39 to 50
    // carry pitch classes 0 to 11 and match e[i].
    const int32_t middleC = 60 - table.rows.front().note;
    for (int32_t i = 0; i < 12; ++i) {
        const int32_t index = middleC + i;
        if (index < 0 || static_cast<size_t>(index) >= table.rows.size())
            throwBadSubscript();
        notes.emplace_back(e[i], table.rows[index].frequency, index, 0);
    }
    // Ranking has to come before the cut, or resize would drop the highest pitch classes instead
    // of the weakest ones.
    rankOrder(notes);
    notes.resize(static_cast<size_t>(std::clamp<int32_t>(topCount, 0, 12)));

    double kept = 0.0;
    for (const FrequencyEntry& entry : notes)
        kept += entry.energy;
    // Each weight is rounded on its own, so the sum can miss 1000: three equal entries get 333
    // each, 999 together.
    for (FrequencyEntry& entry : notes)
        entry.weight = kept == 0.0 ? 0 : truncToInt(entry.energy / kept * 1000 + 0.5);
}

} // namespace tonalyx
