// The second stage of the block analysis: the note table with its per-block
// energies. Each block ages every note's energy, credits every bin of the spectrum
// to its nearest note (bounds shifted by the tuning offset), and moves the tuning
// offset towards the spectral centroid of the note it is tracking.
#pragma once

#include <cstdint>

#include "engine/midi_reference.h"
#include "engine/parameters.h"

namespace tonalyx {

class NoteEnergies {
public:
    // The parameters give the age factor, read at every block; not owned. Builds the
    // note table.
    explicit NoteEnergies(const ParameterValues& parameters);

    // Before every run: the bin spacing of the run, and the tuning tracker back to the
    // preset tuning. The energies in the table stay.
    void startRun(int32_t fftLength, int32_t sampleRate, const TuningSettings& tuning);

    // Ages the energies, credits bins 0 .. N/2-1 of the spectrum (bins: 2N doubles, re and
    // im interleaved) to their notes and moves the tuning estimate. blockCount is the
    // number of blocks of the run before this one.
    void accumulate(const double* bins, int32_t blockCount);

    const MidiReference& table() const { return noteTable; }
    // The table for putting energies in by hand.
    MidiReference& table() { return noteTable; }

    double binWidth() const { return width; }
    // Offset of the note bounds, in semitones.
    double tuningOffset() const { return offset; }
    double tuningStep() const { return step; }
    double tuningThreshold() const { return threshold; }
    // Row whose centroid the next block measures, or -1.
    int32_t tuningNote() const { return note; }
    // Every how many blocks the strongest note becomes the tuning note.
    int32_t tuningInterval() const { return interval; }

    // Puts the tracker at an offset and a tuning note, as a run would have left it.
    void setTuning(double tuningOffset, int32_t tuningNote);

private:
    const ParameterValues& parameters;
    MidiReference noteTable;
    bool followsMusic = true;
    int32_t fftLength = 0;
    double width = 0.0;
    double offset = 0.0;
    double step = 0.05;
    double threshold = 0.005;
    int32_t note = -1;
    int32_t interval = 0;
};

} // namespace tonalyx
