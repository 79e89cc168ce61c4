// Bin-to-row table, per-frame note energies, treble and bass chroma.
#include "engine/improved/chroma_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

ChromaBuilder::ChromaBuilder() {
    buildMidiReference(noteTable);
}

void ChromaBuilder::prepare(double binWidth, int32_t binCount, const ImprovedValues& values) {
    width = binWidth;
    binRows.assign(static_cast<size_t>(binCount), -1);
    const size_t rowCount = noteTable.rows.size();
    rowEnergy.assign(rowCount, 0.0);
    rowScratch.assign(rowCount, 0.0);
    rowDensity.assign(rowCount, 0.0);
    perBin.assign(rowCount, 0.0);
    bassWindow.assign(rowCount, 0.0);
    const double low = values[ImprovedParam::improved_BassLowNote];
    const double high = values[ImprovedParam::improved_BassHighNote];

    // Octaves (harmonics 2, 4, 8) leave the pitch class as it is; the others move energy
    // to the fifth, the major third, the minor seventh and the second above the note.
    static constexpr std::array<int32_t, 8> nonOctave = {3, 5, 6, 7, 9, 10, 11, 12};
    static_assert(improvedParameterRanges[static_cast<size_t>(ImprovedParam::improved_HarmonicCount)].high ==
                  nonOctave.size());
    const int32_t used = values.wholeNumber(ImprovedParam::improved_HarmonicCount);
    values.check(ImprovedParam::improved_HarmonicShare);
    values.check(ImprovedParam::improved_HarmonicDecay);
    double share = values[ImprovedParam::improved_HarmonicShare];
    const double decay = values[ImprovedParam::improved_HarmonicDecay];
    harmonicCount = share > 0 ? used : 0;
    for (size_t k = 0; k < nonOctave.size(); ++k) {
        harmonicRows[k] = static_cast<int32_t>(std::lround(12 * std::log2(nonOctave[k])));
        harmonicShares[k] = share;
        share *= decay;
    }
    for (size_t i = 0; i < noteTable.rows.size(); ++i) {
        const double note = noteTable.rows[i].note;
        if (high > low && note >= low && note <= high)
            bassWindow[i] = 0.5 * (1 - std::cos(2 * std::numbers::pi * (note - low) / (high - low)));
    }
    setTuning(0.0);
}

void ChromaBuilder::setTuning(double offset) {
    // The cursor walk of the default pass: a bin belongs to row i while it is nearer to
    // row i than to row i + 1; the top row only bounds the row below it.
    const auto& rows = noteTable.rows;
    const size_t count = rows.size();
    size_t i = 0;
    double lo = 0.0;
    double hi = 0.0;
    bool bounds = false;
    std::fill(perBin.begin(), perBin.end(), 0.0);
    for (size_t b = 0; b < binRows.size(); ++b) {
        binRows[b] = -1;
        const double f = static_cast<double>(b) * width;
        if (f < noteTable.lowFrequency)
            continue;
        if (f >= noteTable.highFrequency || i >= count)
            continue;
        while (i < count) {
            if (!bounds) {
                if (i + 1 < count) {
                    lo = rows[i].frequency;
                    hi = rows[i + 1].frequency;
                    const double shift = (hi - lo) * offset;
                    lo += shift;
                    hi += shift;
                }
                bounds = true;
            }
            if (std::fabs(hi - f) > std::fabs(f - lo))
                break;
            ++i;
            bounds = false;
        }
        if (i < count) {
            binRows[b] = static_cast<int16_t>(i);
            perBin[i] += 1.0;
        }
    }
    for (double& p : perBin)
        p = p > 0 ? 1.0 / p : 0.0;
}

void ChromaBuilder::removeHarmonics() {
    // Every note whose energy per bin stands above its neighbours' takes shares of its
    // energy off the notes of its harmonics; a broad spread of energy, as a drum or rumble
    // puts on the low notes, takes nothing. Per bin, because the low rows hold one bin or
    // two and their plain sums rise and fall with that count. The shares come from the
    // energies before this step, so no energy is removed twice.
    const size_t count = rowEnergy.size();
    for (size_t i = 0; i < count; ++i) {
        rowScratch[i] = rowEnergy[i];
        rowDensity[i] = rowEnergy[i] * perBin[i];
    }
    for (size_t j = 1; j + 1 < count; ++j) {
        if (!(rowDensity[j] > rowDensity[j - 1] && rowDensity[j] >= rowDensity[j + 1]))
            continue;
        const double e = rowScratch[j];
        for (int32_t k = 0; k < harmonicCount; ++k) {
            const size_t i = j + static_cast<size_t>(harmonicRows[static_cast<size_t>(k)]);
            if (i >= count)
                break;
            rowEnergy[i] -= harmonicShares[static_cast<size_t>(k)] * e;
        }
    }
    for (double& e : rowEnergy)
        e = std::max(0.0, e);
}

void ChromaBuilder::build(const double* magnitudes, Chroma& chroma) {
    for (double& e : rowEnergy)
        e = 0.0;
    const size_t bins = binRows.size();
    for (size_t b = 0; b < bins; ++b) {
        const int16_t row = binRows[b];
        if (row >= 0)
            rowEnergy[static_cast<size_t>(row)] += magnitudes[b];
    }
    if (harmonicCount > 0)
        removeHarmonics();
    chroma.treble.fill(0.0);
    chroma.bass.fill(0.0);
    const auto& rows = noteTable.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto p = static_cast<size_t>(rows[i].pitchClass);
        chroma.treble[p] += rows[i].registerWeight * rowEnergy[i];
        chroma.bass[p] += bassWindow[i] * rowEnergy[i];
    }
}

} // namespace tonalyx
