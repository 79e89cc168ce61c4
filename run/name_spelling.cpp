// The spelling of the improved mode's names by the key in force.
#include "run/name_spelling.h"

#include "engine/detection_result.h"
#include "run/harte_label.h"

namespace tonalyx {

bool spellsWithFlats(const MusicalKey& key) {
    // A minor key is judged through its relative major, so D minor follows F major and takes
    // flats. An invalid key gives false, which means sharps.
    return key.valid() && keyUsesFlats(key.relativeMajor());
}

std::string pitchClassName(int32_t pitchClass, const MusicalKey& key) {
    const auto& names = spellsWithFlats(key) ? flatNames : sharpNames;
    return names[static_cast<size_t>(mod12(pitchClass))];
}

std::string spelledNoteName(const FrequencyEntry& entry, const MidiReference& noteTable,
                            const MusicalKey& key) {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (entry.noteIndex < 0 || static_cast<size_t>(entry.noteIndex) >= noteTable.rows.size())
        return "";
    const MidiNote& row = noteTable.rows[static_cast<size_t>(entry.noteIndex)];
    if (!key.valid() || row.pitchClass < 0 || row.pitchClass > 11)
        return row.name + std::to_string(row.octave);
    return pitchClassName(row.pitchClass, key) + std::to_string(row.octave);
}

void ChordLabelSpeller::restart() {
    // Clearing the flag is enough: the next labelOf then ignores the old chord and spells afresh.
    any = false;
}

// The reference is to the speller's own string, which the next change of chord overwrites.
const std::string& ChordLabelSpeller::labelOf(const DetectionResult& result) {
    const ChordValue detected = result.detectedChord();
    if (!any || detected != chord) {
        chord = detected;
        label = harteLabel(detected, spellsWithFlats(result.localKey));
        any = true;
    }
    return label;
}

} // namespace tonalyx
