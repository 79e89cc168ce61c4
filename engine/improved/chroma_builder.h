// The improved mode's note energies and chroma. Every bin goes to its nearest row of the
// note table, with the row bounds shifted linearly within each semitone by the tuning
// offset, as the default note-energy pass does, but without history: a frame's energies
// are its own. Before the chroma every note loses a share of the energy that the
// harmonics of stronger notes below it put on it (a bright or distorted sound puts its
// fifth and major third on other pitch classes). The treble chroma sums register-weighted
// energies per pitch class; the bass chroma sums the notes of a low range under a
// raised-cosine window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/midi_reference.h"
#include "engine/parameters.h"

namespace tonalyx {

struct Chroma {
    std::array<double, 12> treble{};
    std::array<double, 12> bass{};
};

class ChromaBuilder {
public:
    ChromaBuilder();

    // Before every run: the bin spacing and count and the bass window.
    void prepare(double binWidth, int32_t binCount, const ImprovedValues& values);

    // Rebuilds the bin-to-row table for a tuning offset in semitones.
    void setTuning(double offset);

    // One frame's magnitudes into its chroma.
    void build(const double* magnitudes, Chroma& chroma);

    const MidiReference& table() const { return noteTable; }
    // Row credited with each bin, -1 for none.
    const std::vector<int16_t>& rowOfBin() const { return binRows; }
    // The last frame's energy per row, as the chroma took it.
    const std::vector<double>& energies() const { return rowEnergy; }

private:
    void removeHarmonics();

    MidiReference noteTable;
    double width = 0.0;
    std::vector<int16_t> binRows;
    std::vector<double> rowEnergy;
    std::vector<double> rowScratch;         // the energies before the harmonics were taken off
    std::vector<double> rowDensity;         // those energies per bin
    std::vector<double> perBin;             // 1 / bins credited to each row, 0 for none
    std::vector<double> bassWindow;         // per row
    std::array<double, 8> harmonicShares{}; // share taken off for each harmonic used
    std::array<int32_t, 8> harmonicRows{};  // semitones from a note to that harmonic
    int32_t harmonicCount = 0;              // harmonics used
};

} // namespace tonalyx
