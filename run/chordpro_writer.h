// The song's chords as a ChordPro file (.chordpro, .crd) for songbook programs: the
// title, a subtitle with the key and tempo, a {define:} with a guitar shape for every
// chord outside the few every renderer knows by name, then the chords by bars as the
// chart has them (four bars a line), or one line per phrase without beats.
#pragma once

#include <functional>
#include <string>

#include "core/beat.h"
#include "engine/chord_map.h"
#include "run/chord_chart.h"
#include "run/chord_segment.h"

namespace tonalyx {

// The shape part of a {define:} for a chord (as shown, already moved), "base-fret 1
// frets x 0 2 2 1 0" (strings low E to high E, x not played, frets counted from the base
// fret, 0 open); empty when the source has none.
using ChordShapeSource = std::function<std::string(const ChordValue& chord)>;

// The guitar grip the diagrams show (run/guitar_fingering) as a {define:} shape: the
// lowest note its bass, every note the chord's, within one hand's four frets. Empty for
// no chord or a set of tones that is no chord type.
std::string movableShapeText(const ChordValue& chord);

// Major, minor, seventh, minor seventh, augmented and diminished chords in root position:
// known by name to every ChordPro renderer, so written without a {define:}.
bool knownByName(const ChordValue& chord);

// The file's text. Shapes come from the source, and from movableShapeText where it has
// none (or where no source is given).
std::string chordProText(const SongChords& song, const BeatTrack& beats, const ChartHead& head,
                         const Transposition& transposition, const ChordShapeSource& shapes = {});

} // namespace tonalyx
