// Where the fingers go for a chord on a six-string guitar in standard tuning: the fret
// of each string (or muted), the barre, the first fret a diagram shows and the finger
// on each string. Frets count from the nut, or from a capo: with a capo the shape of
// the chord the capo's names show is found here, and sounds that many frets higher.
// The shape is searched for, not looked up, so every chord type, root and bass has one:
// of all the grips within a four-fret reach (open strings aside) that sound exactly the
// chord's tones, all of them (no fifth is left out, not even of the five-tone chords),
// with its bass on the lowest sounding string, the one with the fewest muted strings,
// fingers and stretch, nearest the nut, wins.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chord_map.h"

namespace tonalyx {

struct GuitarFingering {
    static constexpr int32_t strings = 6;
    static constexpr int32_t muted = -1;
    // The open strings from the low E up, as MIDI notes: E2 A2 D3 G3 B3 E4.
    static constexpr std::array<int32_t, strings> openNotes = {40, 45, 50, 55, 59, 64};
    // Highest fret a shape uses, counted from the nut or the capo.
    static constexpr int32_t highestFret = 12;
    // Frets a hand reaches without moving: the lowest and highest fretted note lie at
    // most reach - 1 frets apart.
    static constexpr int32_t reach = 4;
    static constexpr int32_t fingerCount = 4;

    // Per string, index 0 the low E: fret 1.. , 0 open, muted (-1).
    std::array<int32_t, strings> frets{muted, muted, muted, muted, muted, muted};
    // Per string the finger (1 index .. 4 little), 0 for an open or muted string.
    std::array<int32_t, strings> fingers{};
    // A finger laid across the strings barreFrom..barreTo (string indexes) at barreFret;
    // barreFret 0: none.
    int32_t barreFret = 0;
    int32_t barreFrom = 0;
    int32_t barreTo = 0;
    int32_t barreFinger = 0;
    // Frets a diagram shows, and the first of them: 1 when the shape reaches no higher
    // than that, else its lowest fretted fret.
    static constexpr int32_t diagramFrets = 5;
    int32_t baseFret = 1;

    // False for no chord.
    bool found() const {
        return frets != std::array<int32_t, strings>{muted, muted, muted, muted, muted, muted};
    }
    // MIDI note of a string, -1 when it is muted (capo: frets the capo is on).
    int32_t noteOf(int32_t string, int32_t capo = 0) const;
    // The sounding pitch classes as a 12-bit mask (capo as above).
    int32_t soundingMask(int32_t capo = 0) const;
    // Pitch class of the lowest sounding string; -1 when none sounds.
    int32_t bassPitchClass(int32_t capo = 0) const;
};

// The grip of the chord; not found() for no chord.
GuitarFingering guitarFingering(const ChordValue& chord);

// The pitch classes a chord sounds, as a 12-bit mask, and its bass pitch class.
int32_t chordPitchClasses(const ChordValue& chord);
int32_t chordBassPitchClass(const ChordValue& chord);

} // namespace tonalyx
