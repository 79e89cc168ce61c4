// Chord symbol recall of detected chords against a reference, time-weighted, computed as
// the field's common evaluation (MIREX's audio chord estimation task, and mir_eval's
// chord module, mir_eval.chord.evaluate) computes it:
//
// - The estimate is fitted to the reference's span and both are cut into common pieces,
//   each weighing its duration (run/interval_alignment); the padding is "N".
// - recall = matched duration / weighed duration (0 when nothing is weighed).
//
// The labels are read as mir_eval reads them (run/chord_encoding) and compared at each of its
// levels (ChordLevel), with its over- and under-segmentation: every level leaves reference
// "X" out and counts "N" as a chord of its own. root() and majmin(), the figures --eval
// prints first and the score files keep, are the Root and Majmin levels.
//
// A corpus figure sums the matched and weighed durations of its files; the segmentation
// scores weigh each file by its reference's span.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/reference/lab_annotations.h"
#include "run/interval_alignment.h"

namespace tonalyx {

// mir_eval.chord's comparison functions. The tones compared are the twelve-tone sets above
// each chord's root with the bass added; each _inv level is the one before it with equal
// basses as well. Every level leaves reference "X" out.
enum class ChordLevel {
    Root,   // equal roots ("N" has none, so "N" matches "N")
    Thirds, // equal roots, both with or both without the minor third
    ThirdsInv,
    Triads, // equal roots, equal tones up to the augmented fifth (semitones 0-7)
    TriadsInv,
    Tetrads, // equal roots, all twelve tones equal
    TetradsInv,
    Majmin, // as Triads; only references that are maj or min up to semitone 7, or N, are
            // weighed (a bass such as /2 joins the tones and makes a reference neither)
    MajminInv,
    Sevenths, // as Tetrads; only references whose tones are maj, min, 7, maj7, min7 or N
    SeventhsInv,
    Mirex, // three or more pitch classes shared, or both without a root; references of
           // one or two pitch classes are left out
};
inline constexpr size_t chordLevelCount = 12;

// mir_eval's name of the level ("root", "majmin_inv", ...).
const char* chordLevelName(ChordLevel level);

struct ChordRecall {
    double rootMatched = 0.0; // seconds
    double rootWeighed = 0.0;
    double majminMatched = 0.0;
    double majminWeighed = 0.0;
    std::array<WeighedSeconds, chordLevelCount> levels{};
    // 1 - the directional Hamming distance over the span, times the span: the estimate
    // against the reference (over), the reference against the estimate (under), and the
    // smaller of the two (seg).
    WeighedSeconds overSegmentation;
    WeighedSeconds underSegmentation;
    WeighedSeconds segmentation;

    double root() const { return rootWeighed > 0.0 ? rootMatched / rootWeighed : 0.0; }
    double majmin() const { return majminWeighed > 0.0 ? majminMatched / majminWeighed : 0.0; }
    const WeighedSeconds& at(ChordLevel level) const { return levels[static_cast<size_t>(level)]; }
    double level(ChordLevel level) const { return at(level).share(); }
    double overseg() const { return overSegmentation.share(); }
    double underseg() const { return underSegmentation.share(); }
    double seg() const { return segmentation.share(); }
    void add(const ChordRecall& other);
};

// Reference labels that are not in Harte's notation are left out like "X", each adding a
// warning that names the reference file and line (or raising MultimediaException 25 with
// that text when strict). Estimate labels that do not read count as "X". At mir_eval's
// levels, a label mir_eval would refuse (C:Maj, C:b9, C(3,5)) is "X" as well.
ChordRecall chordRecall(const std::vector<LabSegment>& reference, const std::vector<LabSegment>& estimate,
                        const std::string& referenceName, bool strict, std::vector<std::string>& warnings);

} // namespace tonalyx
