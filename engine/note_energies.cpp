// The per-block note energies: ageing of every note, one pass over the bins with a
// row cursor that only moves up, and the tuning estimate from the spectral centroid
// of the strongest note.
#include <cmath>

#include "engine/detector.h"

namespace tonalyx {

void Detector::accumulateNoteEnergies() {
    std::vector<MidiNote>& rows = noteTable.rows;
    const int32_t rowCount = static_cast<int32_t>(rows.size());

    const double age = paramValue(Param::midiref_AgeFactor);
    for (MidiNote& row : rows) {
        row.history = (row.history + row.current) * age;
        row.current = 0.0;
    }

    const int32_t half = fftLength / 2;
    const double lowFrequency = noteTable.lowFrequency;
    const double highFrequency = noteTable.highFrequency;
    const double* bins = spectrum.data();

    int32_t i = 0;
    bool boundsReady = false;
    double lo = 0.0;
    double hi = 0.0;
    double tunedFrequency = 0.0;
    double magnitudeSum = 0.0;
    double weightedSum = 0.0;
    double largest = 0.0;
    int32_t strongest = -1;

    double f = 0.0;
    for (int32_t b = 0; b < half && f < highFrequency && rowCount > 0; ++b, f += binWidth) {
        if (f < lowFrequency)
            continue;
        bool passedTop = false;
        for (;;) {
            if (!boundsReady) {
                // The top row keeps the bounds of the row below it.
                if (i + 1 < rowCount) {
                    lo = rows[i].frequency;
                    hi = rows[i + 1].frequency;
                    if (tuningOffset != 0) {
                        const double d = (hi - lo) * tuningOffset;
                        lo += d;
                        hi += d;
                    }
                }
                if (i == tuningNote)
                    tunedFrequency = lo;
                boundsReady = true;
            }
            if (std::fabs(hi - f) > std::fabs(f - lo))
                break;
            // Row i is finished for this block; ties keep the lower row.
            if (rows[i].current > largest) {
                largest = rows[i].current;
                strongest = i;
            }
            ++i;
            boundsReady = false;
            if (i >= rowCount) {
                passedTop = true;
                break;
            }
        }
        if (passedTop)
            break;

        const double re = bins[2 * b];
        const double im = bins[2 * b + 1];
        const double m = std::sqrt(re * re + im * im);
        rows[i].current += m;
        if (i == tuningNote) {
            magnitudeSum += m;
            weightedSum += m * f;
        }
    }

    // Without any magnitude on the tuning note its centroid is undefined: no change.
    if (tunedFrequency > 0 && magnitudeSum > 0) {
        const double centroid = weightedSum / magnitudeSum;
        if (std::fabs(tunedFrequency - centroid) / tunedFrequency >= tuningThreshold) {
            if (centroid > tunedFrequency)
                tuningOffset += tuningStep;
            else
                tuningOffset -= tuningStep;
            if (std::fabs(tuningOffset) < 1e-6)
                tuningOffset = 0.0;
        }
    }

    if (autoTuning && tuningInterval > 0 && blockCount % tuningInterval == 0)
        tuningNote = strongest;
    else
        tuningNote = -1;
}

} // namespace tonalyx
