// How well the estimate's chord changes fall on the reference's, as mir_eval.chord
// computes it: neighbours holding the same chord (root, tones with the extended ones
// reduced into the octave, bass) are merged first, then the directional Hamming distance
// of one list of intervals against the other gives the over-segmentation (estimate
// against reference) and the under-segmentation (reference against estimate).
#pragma once

#include <string>
#include <vector>

#include "run/interval_alignment.h"

namespace tonalyx {

// Neighbours (in the list's order, a gap between them or not) with the same chord as one
// interval. Labels mir_eval does not read merge as "X"; intervals without duration are
// left out (mir_eval refuses them).
std::vector<TimeSpan> mergedChordSpans(const std::vector<TimeSpan>& spans,
                                       const std::vector<std::string>& labels);

// For every reference interval, its length less the longest stretch of it that no
// estimated boundary cuts; summed, in seconds. Divided by the reference's span (its
// first start to its last end) and taken from 1, the over-segmentation score (the
// under-segmentation one with the lists swapped).
double directionalHammingDistance(const std::vector<TimeSpan>& reference,
                                  const std::vector<TimeSpan>& estimate);

} // namespace tonalyx
