// Time-weighted chord symbol recall at the program's own levels and at mir_eval's.
#include "run/chord_recall.h"

#include <algorithm>
#include <bit>

#include "core/errors.h"
#include "engine/reference/harte_chord.h"
#include "run/chord_encoding.h"
#include "run/chord_segmentation.h"
#include "run/interval_alignment.h"

namespace tonalyx {

namespace {

// Whether a reference label is in Harte's notation (the warning names those that are not).
bool readsAsHarte(const std::string& label) {
    HarteChord chord;
    std::string why;
    return parseHarteChord(label, chord, why);
}

// Bit n of a chord's bitmap stands for the tone n semitones above the root. This mask keeps bits 0
// to 7, so sevenths and sixths drop out of a comparison made through it.
constexpr int32_t firstEight = 0xFF;
constexpr int32_t allTwelve = 0xFFF;
constexpr int32_t thirdBit = 1 << 3;
constexpr int32_t majorTriad = 0x91; // 0, 4, 7
constexpr int32_t minorTriad = 0x89; // 0, 3, 7
// Semitones 0, 4, 7, 10; the two below are 0, 4, 7, 11 and 0, 3, 7, 10.
constexpr int32_t dominantSeventh = 0x491;
constexpr int32_t majorSeventh = 0x891;
constexpr int32_t minorSeventh = 0x489;

// mir_eval keeps an "X" as twelve -1: equal to no set of tones, and (rotated to its root of
// -1) all twelve pitch classes in the MIREX comparison.
bool equalTones(const EncodedChord& a, const EncodedChord& b, int32_t mask) {
    // The flags are tested before the bits, so an unknown chord equals nothing, not even another
    // unknown one.
    return !a.unknown && !b.unknown && (a.bitmap & mask) == (b.bitmap & mask);
}

// Turns tones above the root into absolute pitch classes by rotating the twelve bits up by the
// root. A minor triad (0x89) on root 9 gives bit 9 from the left shift, bits 0 and 4 from the
// right shift by 3, and the mask drops what ran past bit 11: 0x211.
int32_t pitchClasses(const EncodedChord& chord) {
    if (chord.unknown)
        return allTwelve;
    // A chord without a root has nothing to rotate, and shifting by a negative count would be
    // undefined.
    if (chord.root < 0)
        return 0;
    return ((chord.bitmap << chord.root) | (chord.bitmap >> (12 - chord.root))) & allTwelve;
}

bool isNoChord(const EncodedChord& chord) {
    return !chord.unknown && chord.root < 0 && chord.bitmap == 0;
}

// The reference's bass is a tone of its chord (always so once encoded, as in mir_eval).
bool bassInChord(const EncodedChord& chord) {
    // A negative bass must be accepted before the shift, which needs a count of 0 or more.
    return chord.bass < 0 || (chord.bitmap >> chord.bass) & 1;
}

// Looks at semitones 0 to 7 only, so a major seventh (0x891) is cut to 0x91 and counts as major. A
// major triad with /2 in the bass has bit 2 as well, 0x95, and counts as neither.
bool isMajmin(const EncodedChord& chord) {
    const int32_t triad = chord.bitmap & firstEight;
    return isNoChord(chord) || (!chord.unknown && (triad == majorTriad || triad == minorTriad));
}

// Unlike isMajmin this compares the whole bitmap: a major sixth (0x291) passes there and fails
// here. The 0 at the end of the list lets "N" in, which is why unknown chords have to be turned
// away first.
bool isSevenths(const EncodedChord& chord) {
    if (chord.unknown)
        return false;
    for (int32_t set : {majorTriad, minorTriad, majorSeventh, dominantSeventh, minorSeventh, 0})
        if (chord.bitmap == set)
            return true;
    return false;
}

// Which reference chords a level weighs (mir_eval's comparison gives -1 for the others).
enum class Gamut { Any, Majmin, Sevenths, ThreeTones };

// A level: the tones it compares besides the root (none, the minor third, semitones 0-7 or
// all twelve), whether it compares the bass, which references it weighs.
struct LevelRule {
    // Mask handed to equalTones; 0 makes matches() skip the tones. The ThreeTones rule also has 0,
    // because matches() returns for it before reading this field.
    int32_t tones;
    bool bass;
    Gamut gamut;
};

// In ChordLevel's order.
constexpr std::array<LevelRule, chordLevelCount> levelRules = {{
    {0, false, Gamut::Any},
    {thirdBit, false, Gamut::Any},
    {thirdBit, true, Gamut::Any},
    {firstEight, false, Gamut::Any},
    {firstEight, true, Gamut::Any},
    {allTwelve, false, Gamut::Any},
    {allTwelve, true, Gamut::Any},
    {firstEight, false, Gamut::Majmin},
    {firstEight, true, Gamut::Majmin},
    {allTwelve, false, Gamut::Sevenths},
    {allTwelve, true, Gamut::Sevenths},
    {0, false, Gamut::ThreeTones},
}};

// Decides from the reference alone, so the weighed seconds of a level do not depend on what was
// estimated.
bool weighs(const LevelRule& rule, const EncodedChord& ref) {
    if (ref.unknown)
        return false;
    switch (rule.gamut) {
    case Gamut::Any:
        return true;
    case Gamut::Majmin:
        return isMajmin(ref) && (!rule.bass || bassInChord(ref));
    case Gamut::Sevenths:
        return isSevenths(ref) && (!rule.bass || bassInChord(ref));
    case Gamut::ThreeTones: {
        // A reference of one or two tones could never share three pitch classes with an estimate,
        // so it is left out instead of counting as a miss.
        const int count = std::popcount(static_cast<uint32_t>(ref.bitmap));
        return count == 0 || count >= 3;
    }
    }
    return false;
}

// Expects a reference that weighs() has let through. The ThreeTones rule ignores roots and basses:
// C:maj (0, 4, 7) matches A:min7 (9, 0, 4, 7), but not A:min (9, 0, 4), which shares only two.
bool matches(const LevelRule& rule, const EncodedChord& ref, const EncodedChord& est) {
    if (rule.gamut == Gamut::ThreeTones)
        return (ref.root < 0 && est.root < 0) ||
               std::popcount(static_cast<uint32_t>(pitchClasses(ref) & pitchClasses(est))) >= 3;
    // C:maj against C:maj7 shows the masks at work: under firstEight both are 0x91 and match,
    // under allTwelve 0x91 differs from 0x891.
    return ref.root == est.root && (!rule.bass || ref.bass == est.bass) &&
           (rule.tones == 0 || equalTones(ref, est, rule.tones));
}

// Over- and under-segmentation of one file, on the reference as given and the fitted estimate.
void addSegmentation(const std::vector<LabSegment>& reference, const std::vector<LabSegment>& estimate,
                     const std::vector<FittedSpan>& fitted, ChordRecall& recall) {
    std::vector<std::string> referenceLabels;
    for (const LabSegment& segment : reference)
        referenceLabels.push_back(segment.label);
    std::vector<TimeSpan> estimateSpans;
    std::vector<std::string> estimateLabels;
    for (const FittedSpan& span : fitted) {
        estimateSpans.push_back({span.start, span.end});
        // paddingSpan marks a span that no estimate segment stands behind, so it must be caught
        // before source is used as an index.
        estimateLabels.push_back(span.source == paddingSpan ? "N" : estimate[span.source].label);
    }
    const std::vector<TimeSpan> referenceMerged = mergedChordSpans(timeSpansOf(reference), referenceLabels);
    const std::vector<TimeSpan> estimateMerged = mergedChordSpans(estimateSpans, estimateLabels);
    // Leaving here keeps the three scores at their defaults, so the file adds nothing to them.
    if (referenceMerged.empty() || estimateMerged.empty())
        return;
    const double referenceSpan = referenceMerged.back().end - referenceMerged.front().start;
    const double estimateSpan = estimateMerged.back().end - estimateMerged.front().start;
    if (referenceSpan <= 0.0 || estimateSpan <= 0.0)
        return;
    // For a reference of one 10 s chord and an estimate that changes at 6 s, the distance is 10 -
    // 6 = 4 and over is 0.6. The other way round no estimated span is cut, so under is 1.
    const double over = 1.0 - directionalHammingDistance(referenceMerged, estimateMerged) / referenceSpan;
    const double under = 1.0 - directionalHammingDistance(estimateMerged, referenceMerged) / estimateSpan;
    // Both scores are multiplied by the reference's span, even under, which was divided by the
    // estimate's; add() can then sum files on one weight. The example above stores 6 of 10 s.
    recall.overSegmentation = {over * referenceSpan, referenceSpan};
    recall.underSegmentation = {under * referenceSpan, referenceSpan};
    // The smaller score is picked per file, before any summing, so a corpus value can lie below
    // both corpus totals.
    recall.segmentation = {std::min(over, under) * referenceSpan, referenceSpan};
}

} // namespace

const char* chordLevelName(ChordLevel level) {
    // The order must follow ChordLevel, as in levelRules: the same index reads both tables and
    // ChordRecall::levels. A level added without a name here would yield a null pointer.
    static constexpr std::array<const char*, chordLevelCount> names = {
        "root",        "thirds", "thirds_inv", "triads",   "triads_inv",   "tetrads",
        "tetrads_inv", "majmin", "majmin_inv", "sevenths", "sevenths_inv", "mirex"};
    return names[static_cast<size_t>(level)];
}

// Sums seconds, not ratios, so longer files weigh more. The root and majmin fields repeat two
// entries of levels and have to be added along with them to stay equal.
void ChordRecall::add(const ChordRecall& other) {
    rootMatched += other.rootMatched;
    rootWeighed += other.rootWeighed;
    majminMatched += other.majminMatched;
    majminWeighed += other.majminWeighed;
    for (size_t i = 0; i < chordLevelCount; ++i)
        levels[i].add(other.levels[i]);
    overSegmentation.add(other.overSegmentation);
    underSegmentation.add(other.underSegmentation);
    segmentation.add(other.segmentation);
}

ChordRecall chordRecall(const std::vector<LabSegment>& reference, const std::vector<LabSegment>& estimate,
                        const std::string& referenceName, bool strict, std::vector<std::string>& warnings) {
    ChordRecall recall;
    if (reference.empty())
        return recall;
    std::vector<EncodedChord> refChords(reference.size());
    for (size_t i = 0; i < reference.size(); ++i) {
        const LabSegment& segment = reference[i];
        // Encoded whether or not the label reads as Harte's; the check below only decides on the
        // warning or the exception.
        encodeChord(segment.label, false, refChords[i]);
        if (!readsAsHarte(segment.label)) {
            const std::string text = "chord label \"" + segment.label +
                                     "\" is not in Harte's notation: " + referenceName + ", line " +
                                     std::to_string(segment.line);
            // Strict mode stops at the first such label, before any recall is computed.
            if (strict)
                throw MultimediaException(25, text);
            warnings.push_back(text + " (left out like X)");
        }
    }
    std::vector<EncodedChord> estChords(estimate.size());
    for (size_t i = 0; i < estimate.size(); ++i)
        encodeChord(estimate[i].label, false, estChords[i]);

    // The padding is "N".
    const EncodedChord noChordEncoded;
    const IntervalAlignment alignment = alignIntervals(timeSpansOf(reference), timeSpansOf(estimate));
    for (const AlignedPiece& piece : alignment.pieces) {
        const double duration = piece.duration;
        // paddingSpan is no index into estChords, so padded pieces take the "N" chord instead.
        const bool padded = piece.estimate == paddingSpan;
        const EncodedChord& refChord = refChords[piece.reference];
        const EncodedChord& estChord = padded ? noChordEncoded : estChords[piece.estimate];
        for (size_t i = 0; i < chordLevelCount; ++i) {
            // A skipped piece adds to neither sum, so it does not lower the level's recall as a
            // miss would.
            if (!weighs(levelRules[i], refChord))
                continue;
            recall.levels[i].weighed += duration;
            if (matches(levelRules[i], refChord, estChord))
                recall.levels[i].matched += duration;
        }
    }
    // The figures --eval prints first and the score files keep.
    const WeighedSeconds& root = recall.at(ChordLevel::Root);
    const WeighedSeconds& majmin = recall.at(ChordLevel::Majmin);
    recall.rootMatched = root.matched;
    recall.rootWeighed = root.weighed;
    recall.majminMatched = majmin.matched;
    recall.majminWeighed = majmin.weighed;
    addSegmentation(reference, estimate, alignment.fitted, recall);
    return recall;
}

} // namespace tonalyx
