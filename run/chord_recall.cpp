// Time-weighted chord symbol recall at the root and major/minor levels.
#include "run/chord_recall.h"

#include <algorithm>

#include "core/errors.h"
#include "engine/reference/harte_chord.h"

namespace tonalyx {

namespace {

// A label as the evaluation compares it: root (-1 for none) and interval set, with "X"
// (and what does not read) as unknown.
struct Encoded {
    int32_t root = -1;
    int32_t intervals = 0;
    bool unknown = false;
};

Encoded encode(const std::string& label, bool& readable) {
    HarteChord chord;
    std::string why;
    readable = parseHarteChord(label, chord, why);
    Encoded encoded;
    if (!readable || chord.kind == HarteChord::Kind::Unknown) {
        encoded.unknown = true;
        return encoded;
    }
    if (chord.kind == HarteChord::Kind::Chord) {
        encoded.root = chord.root;
        encoded.intervals = chord.intervals;
    }
    return encoded;
}

constexpr int32_t firstEight = 0xFF;
constexpr int32_t majorTriad = 0x91; // 0, 4, 7
constexpr int32_t minorTriad = 0x89; // 0, 3, 7

// The label in force at time t: the last segment starting at or before it.
template <typename Labels>
const Encoded& inForce(const std::vector<double>& starts, const Labels& labels, double t) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), t);
    const size_t index = after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
    return labels[index];
}

} // namespace

void ChordRecall::add(const ChordRecall& other) {
    rootMatched += other.rootMatched;
    rootWeighed += other.rootWeighed;
    majminMatched += other.majminMatched;
    majminWeighed += other.majminWeighed;
}

ChordRecall chordRecall(const std::vector<LabSegment>& reference, const std::vector<LabSegment>& estimate,
                        const std::string& referenceName, bool strict, std::vector<std::string>& warnings) {
    ChordRecall recall;
    if (reference.empty())
        return recall;
    double tMin = reference.front().start;
    double tMax = reference.front().end;
    std::vector<double> refStarts;
    std::vector<Encoded> refLabels;
    for (const LabSegment& segment : reference) {
        tMin = std::min(tMin, segment.start);
        tMax = std::max(tMax, segment.end);
        bool readable = true;
        refLabels.push_back(encode(segment.label, readable));
        refStarts.push_back(segment.start);
        if (!readable) {
            const std::string text = "chord label \"" + segment.label +
                                     "\" is not in Harte's notation: " + referenceName + ", line " +
                                     std::to_string(segment.line);
            if (strict)
                throw MultimediaException(25, text);
            warnings.push_back(text + " (left out like X)");
        }
    }

    // The estimate fitted to [tMin, tMax], padded with "N"; in the order of its starts.
    std::vector<LabSegment> ordered = estimate;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const LabSegment& a, const LabSegment& b) { return a.start < b.start; });
    std::vector<double> estStarts;
    std::vector<Encoded> estLabels;
    std::vector<double> boundaries = {tMin, tMax};
    for (const LabSegment& segment : ordered) {
        if (segment.end < tMin || segment.start > tMax)
            continue;
        const double start = std::max(segment.start, tMin);
        const double end = std::min(segment.end, tMax);
        if (estStarts.empty() && start > tMin) {
            estStarts.push_back(tMin);
            estLabels.push_back(Encoded{});
        }
        bool readable = true;
        estStarts.push_back(start);
        estLabels.push_back(encode(segment.label, readable));
        boundaries.push_back(start);
        boundaries.push_back(end);
    }
    double estEnd = tMin;
    for (const LabSegment& segment : ordered)
        if (segment.start <= tMax)
            estEnd = std::max(estEnd, std::min(segment.end, tMax));
    if (estStarts.empty() || estEnd < tMax) {
        estStarts.push_back(estStarts.empty() ? tMin : estEnd);
        estLabels.push_back(Encoded{});
        boundaries.push_back(estStarts.back());
    }
    for (const LabSegment& segment : reference) {
        boundaries.push_back(segment.start);
        boundaries.push_back(segment.end);
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    // Starts must be in order for the look-up; a reference out of order is taken sorted.
    std::vector<size_t> order(refStarts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return refStarts[a] < refStarts[b]; });
    std::vector<double> sortedStarts;
    std::vector<Encoded> sortedLabels;
    for (size_t i : order) {
        sortedStarts.push_back(refStarts[i]);
        sortedLabels.push_back(refLabels[i]);
    }

    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double t0 = boundaries[i];
        const double duration = boundaries[i + 1] - t0;
        if (t0 < tMin || t0 >= tMax || duration <= 0.0)
            continue;
        const Encoded& ref = inForce(sortedStarts, sortedLabels, t0);
        const Encoded& est = inForce(estStarts, estLabels, t0);
        if (ref.unknown)
            continue;
        recall.rootWeighed += duration;
        if (ref.root == est.root)
            recall.rootMatched += duration;
        const int32_t refTriad = ref.intervals & firstEight;
        const bool none = ref.root < 0;
        if (!none && refTriad != majorTriad && refTriad != minorTriad)
            continue;
        recall.majminWeighed += duration;
        if (!est.unknown && ref.root == est.root && refTriad == (est.intervals & firstEight))
            recall.majminMatched += duration;
    }
    return recall;
}

} // namespace tonalyx
