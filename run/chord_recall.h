// Chord symbol recall of detected chords against a reference, time-weighted, at the root
// and the major/minor level, computed as the field's common evaluation (MIREX's audio
// chord estimation task, and mir_eval's chord module) computes it:
//
// - The estimate is fitted to the reference's span (first start to last end): cut where
//   it reaches beyond, padded with "N" where it falls short.
// - Both are cut at every boundary of either; each piece takes the label of the last
//   segment that starts at or before it (so a gap in the reference keeps the label before
//   it), and weighs its duration.
// - root: a piece counts when both roots are equal; "N" has no root, so "N" matches "N".
//   Reference pieces labelled "X" are left out of the duration.
// - majmin: a piece counts when the roots are equal and the first eight semitones of the
//   interval sets (bass included) are equal, so C:maj7 reads as C:maj and C:min7 as
//   C:min. Only reference pieces whose first eight semitones are those of maj or min, or
//   "N", are weighed; every other reference chord (dim, aug, sus, "X", ...) is left out.
// - recall = matched duration / weighed duration (0 when nothing is weighed).
//
// A corpus figure sums the matched and weighed durations of its files.
#pragma once

#include <string>
#include <vector>

#include "engine/reference/lab_annotations.h"

namespace tonalyx {

struct ChordRecall {
    double rootMatched = 0.0; // seconds
    double rootWeighed = 0.0;
    double majminMatched = 0.0;
    double majminWeighed = 0.0;

    double root() const { return rootWeighed > 0.0 ? rootMatched / rootWeighed : 0.0; }
    double majmin() const { return majminWeighed > 0.0 ? majminMatched / majminWeighed : 0.0; }
    void add(const ChordRecall& other);
};

// Reference labels that are not in Harte's notation are left out like "X", each adding a
// warning that names the reference file and line (or raising MultimediaException 25 with
// that text when strict). Estimate labels that do not read count as "X".
ChordRecall chordRecall(const std::vector<LabSegment>& reference, const std::vector<LabSegment>& estimate,
                        const std::string& referenceName, bool strict, std::vector<std::string>& warnings);

} // namespace tonalyx
