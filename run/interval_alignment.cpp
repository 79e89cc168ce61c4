// The estimate fitted to the reference's span and both cut into common pieces.
#include "run/interval_alignment.h"

#include <algorithm>
#include <numeric>

namespace tonalyx {

namespace {

// The interval in force at time t: the last one starting at or before it.
size_t inForce(const std::vector<double>& starts, double t) {
    // Needs sorted starts. With starts 0, 2, 5 and t = 2, the first start after t is 5, so the
    // result is index 1. Of equal starts the last one wins, and a time before every start gives
    // index 0.
    const auto after = std::upper_bound(starts.begin(), starts.end(), t);
    return after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
}

// Returns indexes rather than sorted spans, so that pieces can name the caller's own intervals;
// spans with equal starts keep their given order.
std::vector<size_t> orderByStart(const std::vector<TimeSpan>& spans) {
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return spans[a].start < spans[b].start; });
    return order;
}

} // namespace

IntervalAlignment alignIntervals(const std::vector<TimeSpan>& reference,
                                 const std::vector<TimeSpan>& estimate) {
    IntervalAlignment alignment;
    if (reference.empty())
        return alignment;
    double tMin = reference.front().start;
    double tMax = reference.front().end;
    for (const TimeSpan& span : reference) {
        tMin = std::min(tMin, span.start);
        tMax = std::max(tMax, span.end);
    }

    std::vector<FittedSpan>& fitted = alignment.fitted;
    std::vector<double> boundaries = {tMin, tMax};
    double fittedEnd = tMin;
    for (size_t index : orderByStart(estimate)) {
        const TimeSpan& span = estimate[index];
        if (span.end < tMin || span.start > tMax)
            continue;
        const double start = std::max(span.start, tMin);
        const double end = std::min(span.end, tMax);
        // Only the gap before the first interval is padded here. For a reference of 0 to 10 and
        // estimates 2 to 4 and 6 to 8, padding covers 0 to 2 and, further down, 8 to 10, while 4
        // to 6 stays with the first estimate.
        if (fitted.empty() && start > tMin)
            fitted.push_back({tMin, start, paddingSpan});
        fitted.push_back({start, end, index});
        boundaries.push_back(start);
        boundaries.push_back(end);
        // Intervals may overlap, so the one that starts last need not end last.
        fittedEnd = std::max(fittedEnd, end);
    }
    // With no estimate inside the span, a single padding covers all of it.
    if (fitted.empty() || fittedEnd < tMax) {
        fitted.push_back({fitted.empty() ? tMin : fittedEnd, tMax, paddingSpan});
        boundaries.push_back(fitted.back().start);
    }
    for (const TimeSpan& span : reference) {
        boundaries.push_back(span.start);
        boundaries.push_back(span.end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    // unique removes only neighbouring duplicates, hence the sort before it.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    const std::vector<size_t> order = orderByStart(reference);
    std::vector<double> referenceStarts;
    for (size_t i : order)
        referenceStarts.push_back(reference[i].start);
    // Already in order: the estimates were visited by start, cutting them to the span keeps that
    // order, and closing padding starts at the latest end.
    std::vector<double> fittedStarts;
    for (const FittedSpan& span : fitted)
        fittedStarts.push_back(span.start);

    // No boundary lies inside a piece, so the intervals in force at its start hold for its whole
    // length.
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double t0 = boundaries[i];
        const double duration = boundaries[i + 1] - t0;
        if (t0 < tMin || t0 >= tMax || duration <= 0.0)
            continue;
        alignment.pieces.push_back(
            {duration, order[inForce(referenceStarts, t0)], fitted[inForce(fittedStarts, t0)].source});
    }
    return alignment;
}

} // namespace tonalyx
