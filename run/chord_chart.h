// The names of a song's chords as a musician reads them: moved by a transposition and
// a capo (the sound is not changed: a capo on fret c makes the sounding chord X read
// as the shape c semitones below X), in sharps or flats as the shown key suggests,
// and the plain-text chord chart made of them: one line per phrase, each chord name
// at its time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/chord_map.h"
#include "run/chord_segment.h"

namespace tonalyx {

struct Transposition {
    static constexpr int32_t largest = 11; // semitones either way
    static constexpr int32_t highestCapo = 11;

    int32_t semitones = 0; // -11..+11
    int32_t capo = 0;      // 0..11
    int32_t pitch = 0;     // the sound played higher by -12..12 semitones: the names move with it

    // What the shown names are moved by, in semitones (mod 12).
    int32_t shift() const { return mod12(semitones + pitch - capo); }
    bool isNone() const { return shift() == 0; }
    // "Transpose +2, capo 3, sound +1"; empty when none is set.
    std::string text() const;
};

// A key (-1: none) or chord moved by shift semitones.
int32_t transposedKey(int32_t key, int32_t shift);
ChordValue transposedChord(const ChordValue& chord, int32_t shift);
// The chord's name as shown in the key (already moved); "N.C." for no chord.
std::string shownChordName(const ChordValue& chord, int32_t key);

// Longest stretch of the song one line of the chart covers, and how many characters
// one second takes on a line.
inline constexpr double chartPhraseSeconds = 8.0;
inline constexpr int32_t chartColumnsPerSecond = 4;

// The chart: a heading with the title, the key most of the song is in and the
// transposition, then the phrases, each line "m:ss  " followed by the chord names
// placed at their times. Names and key are moved by the transposition.
std::string chordChartText(const SongChords& song, const std::string& title,
                           const Transposition& transposition);

} // namespace tonalyx
