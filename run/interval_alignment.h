// The time grid on which the field's evaluation (mir_eval's util.adjust_intervals, then
// util.merge_labeled_intervals) scores labelled intervals against a reference:
//
// - The estimate is fitted to the reference's span (first start to last end): cut where
//   it reaches beyond, padded where it falls short (the padding is "no chord" or "no key"
//   to the caller).
// - Both are cut at every boundary of either; each piece takes the label of the last
//   interval that starts at or before it, so a gap keeps the label before it.
//
// The chord recall and the key score both weigh these pieces by their duration.
#pragma once

#include <cstddef>
#include <vector>

namespace tonalyx {

struct TimeSpan {
    double start = 0.0; // seconds
    double end = 0.0;
};

// The index of the padding, where an index into the estimate would be.
inline constexpr size_t paddingSpan = static_cast<size_t>(-1);

// One interval of the fitted estimate: its times within the span and the estimate's
// interval it comes from (paddingSpan for the padding).
struct FittedSpan {
    double start = 0.0;
    double end = 0.0;
    size_t source = paddingSpan;
};

// One piece of the grid: its duration, the reference's interval in force and the
// estimate's (paddingSpan where the padding is).
struct AlignedPiece {
    double duration = 0.0;
    size_t reference = 0;
    size_t estimate = paddingSpan;
};

struct IntervalAlignment {
    std::vector<FittedSpan> fitted; // in time order
    std::vector<AlignedPiece> pieces;
};

// Nothing when the reference is empty. The estimate may come in any order; a reference out
// of order is looked up sorted by start.
IntervalAlignment alignIntervals(const std::vector<TimeSpan>& reference,
                                 const std::vector<TimeSpan>& estimate);

// Seconds that count of seconds weighed, summed over pieces (and over files for a corpus).
struct WeighedSeconds {
    double matched = 0.0;
    double weighed = 0.0;
    double share() const { return weighed > 0.0 ? matched / weighed : 0.0; }
    void add(const WeighedSeconds& other) {
        matched += other.matched;
        weighed += other.weighed;
    }
};

// The spans of any list of segments with start and end.
template <typename Segment> std::vector<TimeSpan> timeSpansOf(const std::vector<Segment>& segments) {
    std::vector<TimeSpan> spans;
    spans.reserve(segments.size());
    for (const Segment& segment : segments)
        spans.push_back({segment.start, segment.end});
    return spans;
}

} // namespace tonalyx
