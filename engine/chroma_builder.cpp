// Bin-to-row table, per-frame note energies, treble and bass chroma.
#include "engine/chroma_builder.h"

#include <cmath>
#include <numbers>

namespace tonalyx {

// Turns one frame of spectrum magnitudes into treble and bass pitch-class profiles by way of one
// energy per note row. The constructor fills the note table; prepare then sizes the working arrays
// and must run before build. setTuning rewrites only the bin-to-row map, so it can be called
// between frames. build reads that map and needs a magnitude for each of its bins.
ChromaBuilder::ChromaBuilder() {
    buildMidiReference(noteTable);
}

void ChromaBuilder::prepare(double binWidth, int32_t binCount, const ImprovedValues& values) {
    width = binWidth;
    binRows.assign(static_cast<size_t>(binCount), -1);
    rowEnergy.assign(noteTable.rows.size(), 0.0);
    bassWindow.assign(noteTable.rows.size(), 0.0);
    const double low = values[ImprovedParam::improved_BassLowNote];
    const double high = values[ImprovedParam::improved_BassHighNote];
    for (size_t i = 0; i < noteTable.rows.size(); ++i) {
        const double note = noteTable.rows[i].note;
        // A raised cosine over the bass range: with low 28 and high 52, note 28 weighs 0, note 34
        // 0.5 and note 40 1. Without high > low the weights stay 0, which also avoids a division
        // by zero.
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
    // The cursor outlives each bin: frequencies rise with b, so it never has to step back.
    size_t i = 0;
    double lo = 0.0;
    double hi = 0.0;
    bool bounds = false;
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
                    // The offset is a fraction of the gap to the next row. Rows at 100 and 106
                    // with offset 0.5 become 103 and 109: a bin at 105 stays, one at 106 is a tie
                    // and moves on.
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
        if (i < count)
            binRows[b] = static_cast<int16_t>(i);
    }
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
