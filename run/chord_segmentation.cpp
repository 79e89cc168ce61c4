// Over- and under-segmentation of chord intervals.
#include "run/chord_segmentation.h"

#include <algorithm>

#include "run/chord_encoding.h"

namespace tonalyx {

std::vector<TimeSpan> mergedChordSpans(const std::vector<TimeSpan>& spans,
                                       const std::vector<std::string>& labels) {
    std::vector<TimeSpan> merged;
    EncodedChord previous;
    for (size_t i = 0; i < spans.size() && i < labels.size(); ++i) {
        if (spans[i].end <= spans[i].start)
            continue;
        EncodedChord chord;
        encodeChord(labels[i], true, chord);
        // Tones are compared as encoded with the flag true, where chordRecall passes false, so
        // labels that differ at a level there may still merge here.
        const bool same = !merged.empty() && chord.root == previous.root && chord.bitmap == previous.bitmap &&
                          chord.bass == previous.bass && chord.unknown == previous.unknown;
        if (same) {
            // Only the end moves, so a gap between two equal neighbours becomes part of the merged
            // interval.
            merged.back().end = spans[i].end;
        } else {
            merged.push_back(spans[i]);
            previous = chord;
        }
    }
    return merged;
}

// A reference interval from 0 to 10 with cuts at 3 and 7 has stretches of 3, 4 and 3, so it adds
// 10 - 4 = 6.
double directionalHammingDistance(const std::vector<TimeSpan>& reference,
                                  const std::vector<TimeSpan>& estimate) {
    std::vector<double> cuts;
    for (const TimeSpan& span : estimate) {
        cuts.push_back(span.start);
        cuts.push_back(span.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    double distance = 0.0;
    for (const TimeSpan& span : reference) {
        double longest = 0.0;
        double from = span.start;
        // A cut exactly on the start gives a stretch of 0, and one on the end is not visited.
        for (auto cut = std::lower_bound(cuts.begin(), cuts.end(), span.start);
             cut != cuts.end() && *cut < span.end; ++cut) {
            longest = std::max(longest, *cut - from);
            from = *cut;
        }
        // The stretch after the last cut; without a cut inside it is the whole interval, which
        // then adds 0.
        longest = std::max(longest, span.end - from);
        distance += (span.end - span.start) - longest;
    }
    return distance;
}

} // namespace tonalyx
