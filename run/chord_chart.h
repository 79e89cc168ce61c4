// The names of a song's chords as a musician reads them: moved by a transposition and
// a capo (the sound is not changed: a capo on fret c makes the sounding chord X read
// as the shape c semitones below X), in sharps or flats as the shown key suggests,
// and the plain-text chord chart made of them: by bars where the beats are known (four
// bars a line), else one line per phrase with each chord name at its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/beat.h"
#include "engine/chord_map.h"
#include "engine/musical_key.h"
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

inline constexpr size_t chartBarsPerLine = 4;

// What the chart says of the song besides its chords.
struct ChartHead {
    std::string title;
    // The recording's key with its mode (the improved mode's key stage); with none, the
    // key most of the song is in, named as a major key and its relative minor.
    MusicalKey key;
    double tempo = 0.0; // beats per minute; 0 when unknown
};

// "A minor", or "C major / A minor" for the key most of the song is in; moved by shift;
// empty when there is no key.
std::string chartKeyText(const SongChords& song, const MusicalKey& key, int32_t shift);

// One bar of the chart: where it starts, and the name shown on each of its beats ("."
// where the chord of the beat before goes on; a bar's first beat always names its
// chord). The chord of a beat is the one that sounds longest until the next beat.
struct ChartBar {
    double seconds = 0.0;
    std::vector<std::string> beats;
};
// The bars of the beats inside the audio; none without beats, or when the beats do not
// reach from the song's first chord to its last (within two beats at either end), since
// bars would then leave chords out.
std::vector<ChartBar> chartBars(const SongChords& song, const BeatTrack& beats,
                                const Transposition& transposition);

// One line of a chart without beats: the chords that start within chartPhraseSeconds
// of its first, each with its start frame and shown name.
struct ChartPhrase {
    struct Chord {
        int64_t start = 0;
        std::string name;
    };
    int64_t start = 0;
    std::vector<Chord> chords;
};
std::vector<ChartPhrase> chartPhrases(const SongChords& song, const Transposition& transposition);

// The chart: a heading with the title, the key, the tempo (when known) and the
// transposition, then the chords. With beats, four bars a line, "m:ss  | C  .  Am .  |
// F  .  G  .  |"; without, one line per phrase, "m:ss  " and the chord names placed at
// their times. Names and key are moved by the transposition.
std::string chordChartText(const SongChords& song, const BeatTrack& beats, const ChartHead& head,
                           const Transposition& transposition);

} // namespace tonalyx
