// The per-block note energies: ageing of every note, one pass over the bins with a
// row cursor that only moves up, and the tuning estimate from the spectral centroid
// of the strongest note.
#include "engine/note_energies.h"

#include <cmath>

#include "engine/parameters.h"

namespace tonalyx {

NoteEnergies::NoteEnergies(const ParameterValues& parameters) : parameters(parameters) {
    buildMidiReference(noteTable);
}

void NoteEnergies::startRun(int32_t length, int32_t sampleRate, const TuningSettings& tuning) {
    fftLength = length;
    width = static_cast<double>(sampleRate) / length;
    offset = tuning.presetOffset;
    followsMusic = tuning.followsMusic;
    step = 0.05;
    threshold = 0.005;
    note = -1;
    interval = 10;
}

void NoteEnergies::setTuning(double tuningOffset, int32_t tuningNote) {
    offset = tuningOffset;
    note = tuningNote;
}

void NoteEnergies::accumulate(const double* bins, int32_t blockCount) {
    std::vector<MidiNote>& rows = noteTable.rows;
    const int32_t rowCount = static_cast<int32_t>(rows.size());

    const double age = parameters[Param::midiref_AgeFactor];
    for (MidiNote& row : rows) {
        row.history = (row.history + row.current) * age;
        row.current = 0.0;
    }

    const int32_t half = fftLength / 2;
    const double lowFrequency = noteTable.lowFrequency;
    const double highFrequency = noteTable.highFrequency;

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
    for (int32_t b = 0; b < half && f < highFrequency && rowCount > 0; ++b, f += width) {
        if (f < lowFrequency)
            continue;
        bool passedTop = false;
        for (;;) {
            if (!boundsReady) {
                // The top row keeps the bounds of the row below it.
                if (i + 1 < rowCount) {
                    lo = rows[i].frequency;
                    hi = rows[i + 1].frequency;
                    if (offset != 0) {
                        const double d = (hi - lo) * offset;
                        lo += d;
                        hi += d;
                    }
                }
                if (i == note)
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
        if (i == note) {
            magnitudeSum += m;
            weightedSum += m * f;
        }
    }

    // Without any magnitude on the tuning note its centroid is undefined: no change.
    if (tunedFrequency > 0 && magnitudeSum > 0) {
        const double centroid = weightedSum / magnitudeSum;
        if (std::fabs(tunedFrequency - centroid) / tunedFrequency >= threshold) {
            if (centroid > tunedFrequency)
                offset += step;
            else
                offset -= step;
            if (std::fabs(offset) < 1e-6)
                offset = 0.0;
        }
    }

    if (followsMusic && interval > 0 && blockCount % interval == 0)
        note = strongest;
    else
        note = -1;
}

} // namespace tonalyx
