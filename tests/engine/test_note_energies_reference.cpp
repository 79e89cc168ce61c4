// A second reading of the per-block note energies, arranged differently from the
// engine's cursor loop: each bin in range is given the lowest row at or above the
// previous bin's row that it lies nearer to than to the row above; the finished rows
// are those below the final row; the strongest is the first of them with the largest
// energy. Run against the Detector on random spectra, offsets and tuning notes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/detector.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

struct Bounds {
    double lo;
    double hi;
};

// Bounds of row i: its own and the next row's frequency, shifted by the offset's share of
// the gap; the top row uses the bounds of the row below it.
Bounds boundsOf(const std::vector<MidiNote>& rows, size_t i, double offset) {
    const size_t base = i + 1 < rows.size() ? i : i - 1;
    double lo = rows[base].frequency;
    double hi = rows[base + 1].frequency;
    if (offset != 0) {
        const double d = (hi - lo) * offset;
        lo += d;
        hi += d;
    }
    return {lo, hi};
}

struct Expected {
    std::vector<double> history;
    std::vector<double> current;
    double tuningOffset;
    int32_t tuningNote;
};

Expected referenceBlock(const Detector& d, double age) {
    const std::vector<MidiNote>& rows = d.noteTable.rows;
    Expected out;
    for (const MidiNote& row : rows) {
        out.history.push_back((row.history + row.current) * age);
        out.current.push_back(0.0);
    }
    size_t row = 0;
    bool anyBin = false;
    bool passedTop = false;
    double magnitudes = 0;
    double weighted = 0;
    double f = 0;
    for (int32_t b = 0; b < d.fftLength / 2 && f < d.noteTable.highFrequency; ++b, f += d.binWidth) {
        if (f < d.noteTable.lowFrequency)
            continue;
        anyBin = true;
        while (row < rows.size()) {
            const Bounds r = boundsOf(rows, row, d.tuningOffset);
            if (std::fabs(r.hi - f) > std::fabs(f - r.lo))
                break;
            ++row;
        }
        if (row == rows.size()) {
            passedTop = true;
            break;
        }
        const double re = d.spectrum[2 * b];
        const double im = d.spectrum[2 * b + 1];
        const double m = std::sqrt(re * re + im * im);
        out.current[row] += m;
        if (static_cast<int32_t>(row) == d.tuningNote) {
            magnitudes += m;
            weighted += m * f;
        }
    }
    const size_t finished = passedTop ? rows.size() : row;

    out.tuningOffset = d.tuningOffset;
    const bool reached = anyBin && d.tuningNote >= 0 && static_cast<size_t>(d.tuningNote) <= finished &&
                         static_cast<size_t>(d.tuningNote) < rows.size();
    if (reached) {
        const double e = boundsOf(rows, static_cast<size_t>(d.tuningNote), d.tuningOffset).lo;
        if (e > 0 && magnitudes > 0) {
            const double centroid = weighted / magnitudes;
            if (std::fabs(e - centroid) / e >= d.tuningThreshold) {
                out.tuningOffset += centroid > e ? d.tuningStep : -d.tuningStep;
                if (std::fabs(out.tuningOffset) < 1e-6)
                    out.tuningOffset = 0;
            }
        }
    }

    int32_t strongest = -1;
    double largest = 0;
    for (size_t i = 0; i < finished; ++i)
        if (out.current[i] > largest) {
            largest = out.current[i];
            strongest = static_cast<int32_t>(i);
        }
    out.tuningNote = autoTuning && d.blockCount % d.tuningInterval == 0 ? strongest : -1;
    return out;
}

TEST(NoteEnergiesReference, EngineAgreesWithASecondReading) {
    std::mt19937 random(4410016);
    RunOptions options;
    options.paramSource = static_cast<int32_t>(ParameterSource::BuiltIn);
    const std::vector<int32_t> rates = {44100, 48000, 22050, 8000};
    const std::vector<double> offsets = {0.0, 0.25, -0.3, 0.05, -0.45, 0.5};
    const std::vector<double> levels = {0, 0, 1, 2, 3};
    int32_t moved = 0;
    for (int32_t rate : rates) {
        Detector d(&options);
        d.setUp(rate, 1, 16);
        const double age = paramValue(Param::midiref_AgeFactor);
        for (int32_t block = 0; block < 60; ++block) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " block " << block);
            d.blockCount = block % 3 == 0 ? 10 * block : block;
            d.tuningOffset = offsets[random() % offsets.size()];
            d.tuningNote = static_cast<int32_t>(random() % 80) - 4; // sometimes none or past the table
            if (d.tuningNote >= 73)
                d.tuningNote = -1;
            // A sparse spectrum of a few levels, so that equal row energies come up.
            std::fill(d.spectrum.begin(), d.spectrum.end(), 0.0);
            for (int32_t b = 0; b < d.fftLength / 2; ++b)
                if (random() % 4 == 0) {
                    d.spectrum[2 * b] = levels[random() % levels.size()];
                    d.spectrum[2 * b + 1] = (random() % 2) ? 0.0 : -levels[random() % levels.size()];
                }
            // A tone near the tuning note so that the centroid moves the offset now and then.
            if (d.tuningNote >= 0) {
                const double target = d.noteTable.rows[d.tuningNote].frequency * (1.0 + 0.3 / 12);
                const int32_t b = static_cast<int32_t>(target / d.binWidth + 0.5);
                if (b < d.fftLength / 2)
                    d.spectrum[2 * b] = 500;
            }
            const Expected expected = referenceBlock(d, age);
            const double before = d.tuningOffset;
            d.accumulateNoteEnergies();
            for (size_t i = 0; i < d.noteTable.rows.size(); ++i) {
                EXPECT_DOUBLE_EQ(d.noteTable.rows[i].history, expected.history[i]) << "row " << i;
                EXPECT_EQ(d.noteTable.rows[i].current, expected.current[i]) << "row " << i;
            }
            EXPECT_EQ(d.tuningOffset, expected.tuningOffset);
            EXPECT_EQ(d.tuningNote, expected.tuningNote);
            moved += d.tuningOffset != before;
        }
    }
    EXPECT_GT(moved, 5);
}

} // namespace
