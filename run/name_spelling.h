// One spelling rule for the names the improved mode's reports give: a note, a chord's root
// and bass, and a key are written with sharps or flats as the signature of the key in force
// writes them (Bb in F major and D minor, A# in F# major); where no key sounds, the names
// stay as the default chain gives them. The default chain's results carry no key with its
// mode, so its names are unchanged.
#pragma once

#include <string>

#include "engine/chord_map.h"
#include "engine/midi_reference.h"
#include "engine/musical_key.h"
#include "engine/note_list.h"

namespace tonalyx {

class DetectionResult;

bool spellsWithFlats(const MusicalKey& key);

// A pitch class (0 = C) spelled by the key; with sharps where no key sounds.
std::string pitchClassName(int32_t pitchClass, const MusicalKey& key);

// The note entry's name with its octave, spelled by the key ("Bb3"); without a key as the
// note table names it ("Bb/A#3"); "" outside the table.
std::string spelledNoteName(const FrequencyEntry& entry, const MidiReference& noteTable,
                            const MusicalKey& key);

// The Harte labels of the detected chords of a stream of results, each spelled by its
// result's key. A chord that goes on keeps the spelling it began with, so that a key change
// within one chord does not cut its stretch in two.
class ChordLabelSpeller {
public:
    void restart();
    const std::string& labelOf(const DetectionResult& result);

private:
    bool any = false;
    ChordValue chord;
    std::string label;
};

} // namespace tonalyx
