// A chord's close voicing on the keyboard.
#include "run/piano_voicing.h"

#include <algorithm>

#include "run/guitar_fingering.h"

namespace tonalyx {

bool PianoVoicing::lit(int32_t note) const {
    return std::find(keys.begin(), keys.end(), note) != keys.end();
}

PianoVoicing pianoVoicing(const ChordValue& chord) {
    PianoVoicing voicing;
    const int32_t tones = chordPitchClasses(chord);
    if (tones == 0)
        return voicing;
    const int32_t bass = PianoVoicing::lowestShown + chordBassPitchClass(chord);
    // Upwards from the bass, each tone the first time its pitch class comes.
    for (int32_t note = bass; note < bass + 12; ++note)
        if ((tones >> mod12(note) & 1) != 0)
            voicing.keys.push_back(note);
    return voicing;
}

} // namespace tonalyx
