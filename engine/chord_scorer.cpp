// Chord scoring: chord profile, candidates per root, key and tone-share adjustments.
#include "engine/chord_scorer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/chord_map.h"
#include "engine/int_math.h"

namespace tonalyx {

// Turns a block's notes into a ranked list of chords. profileOf gathers the notes into pitch class
// weights and a sounding set; score rotates that set to each sounding root, has rootCandidates
// list the types that fit, adjusts their scores for key and tone share, and ranks and trims the
// result. The parameters are read anew in each call, so a changed value takes effect at the next
// block.
ChordProfile ChordScorer::profileOf(const NoteList& notes, const MidiReference& table) const {
    ChordProfile profile;
    const int32_t threshold = truncToInt(parameters[Param::chordmap_MinimumToneWeight]);
    for (const FrequencyEntry& entry : notes) {
        if (entry.energy == 0.0)
            continue;
        const int32_t p = pitchClassOfRow(table, entry.noteIndex);
        // With a threshold of 0 or less a weightless note can pass, but it does not mark its pitch
        // class as sounding.
        if (entry.weight >= threshold) {
            profile.weights[p] = wrapAdd(profile.weights[p], entry.weight);
            if (entry.weight > 0)
                profile.sounding |= 1 << p;
        }
    }
    int32_t sum = 0;
    for (int32_t w : profile.weights)
        sum = wrapAdd(sum, w);
    if (sum != 0)
        for (int32_t& w : profile.weights)
            w = truncToInt(w * 1000.0 / sum + 0.5);
    return profile;
}

// For a D major triad (root 2, mask 145) in key 0 the scale is rotated up by 10. Its third, F#,
// falls outside, so the result is 1.
int32_t outOfKeyTones(const ChordScore& chord, int32_t key) {
    // The key's scale as seen from the chord's root.
    const int32_t scale = transposeMaskUp(keyScaleMask, mod12(key - chord.root));
    return maskBitCount(chord.mask & ~scale & 0xFFF);
}

// The list must already be ranked, since back() is taken as the lowest score. A chord already
// present keeps the higher of its two scores and never appears twice. A negative limit counts as 0
// and leaves the list empty.
void addCandidate(ChordList& list, const ChordScore& candidate) {
    for (ChordScore& record : list) {
        if (record.root == candidate.root && record.mask == candidate.mask) {
            if (record.score < candidate.score) {
                record.score = candidate.score;
                rankOrder(list);
            }
            return;
        }
    }
    if (!list.empty() && list.size() >= static_cast<size_t>(std::max(list.limit, 0)) &&
        candidate.score < list.back().score)
        return;
    list.push_back(candidate);
    rankOrder(list);
    // A candidate that ties the last score lands behind it and goes again here.
    while (list.size() > static_cast<size_t>(std::max(list.limit, 0))) {
        rankOrder(list);
        list.pop_back();
    }
}

void ChordScorer::rootCandidates(int32_t root, int32_t relative, ChordList& list) const {
    list.clear();
    list.limit = chordListLimit;
    const int32_t n = maskBitCount(relative);
    if (relative == 0 || n < 3)
        return;
    const double toneLoss = parameters[Param::chordmap_ToneLossFactor];
    for (const auto& [mask, row] : processChordMap()) {
        // Each tone of the type must sound. The relative set 1169 (0, 4, 7, 10) admits Major,
        // reduced by the tone loss for its extra tone, and Seventh at its full 80.
        if ((mask & relative) != mask)
            continue;
        int32_t s = row.weight;
        if (n > maskBitCount(mask))
            s = truncToInt(s * toneLoss); // other tones sound besides the chord's
        addCandidate(list, ChordScore(s, root, mask));
    }
}

void ChordScorer::score(const NoteList& notes, const MidiReference& table, int32_t key,
                        ChordList& result) const {
    // Cleared before the early returns, so a block with fewer than three sounding pitch classes
    // ends with an empty list.
    result.clear();
    result.limit = chordListLimit;
    if (notes.empty())
        return;
    const ChordProfile profile = profileOf(notes, table);
    if (profile.sounding == 0 || maskBitCount(profile.sounding) < 3)
        return;

    const double keyTonesFactor = parameters[Param::chordmap_KeyTonesFactor];
    const double boost = parameters[Param::chord_ToneWeightBoostFactor];
    // Summed again because rounding can miss 1000: three equal weights become 333 each, 999 in
    // all.
    int32_t total = 0;
    for (int32_t w : profile.weights)
        total = wrapAdd(total, w);

    const int32_t startRoot = std::countr_zero(static_cast<uint32_t>(profile.sounding));
    const int32_t startRelative = transposeMaskDown(profile.sounding, startRoot);
    int32_t r = startRoot;
    int32_t relative = startRelative;
    ChordList candidates;
    // The walk ends only when root and set are both back at the start. The set alone would stop
    // too soon: 273 (0, 4, 8) repeats after four steps, with two roots still untried.
    do {
        rootCandidates(r, relative, candidates);
        for (ChordScore record : candidates) {
            if (key != -1) {
                const int32_t f = outOfKeyTones(record, key);
                // A chord within the key gains by its tone count, any other loses by its outside
                // tones. With a factor of 10 a triad in key is multiplied by 1.3, one with a
                // single outside tone by 0.9.
                const int32_t m = f > 0 ? -f : maskBitCount(record.mask);
                if (m != 0)
                    record.score = truncToInt(record.score * ((m * keyTonesFactor + 100.0) / 100.0));
            }
            const int32_t tones = transposeMaskUp(record.mask, record.root);
            int32_t h = 0;
            for (int32_t p = 0; p < 12; ++p)
                if (tones & (1 << p))
                    h = wrapAdd(h, profile.weights[p]);
            // The boost is an exponent on the share: 85 with tones holding 600 of 1000 and a boost
            // of 1 gives 51.
            record.score = truncToInt(record.score * std::pow(static_cast<double>(h) / total, boost) + 0.5);
            result.push_back(record);
        }
        // On to the next sounding pitch class above.
        do {
            // Root and set move together, so bit 0 keeps standing for r. The loop ends because the
            // sounding set is not empty.
            relative = rotateMaskDown(relative);
            r = (r + 1) % 12;
        } while ((relative & 1) == 0);
    } while (!(relative == startRelative && r == startRoot));

    // Candidates of different roots were appended unranked, so they are ordered before the lowest
    // are dropped.
    rankOrder(result);
    while (result.size() > static_cast<size_t>(std::max(result.limit, 0))) {
        rankOrder(result);
        result.pop_back();
    }
    rankOrder(result);
}

} // namespace tonalyx
