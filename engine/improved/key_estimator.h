// The improved mode's key stage: 24 keys (twelve tonics, major and minor) from each hop's
// treble and bass chroma. The chroma is summed with a leak of a few seconds, and the sum is
// correlated with Temperley's major and minor key profiles in every transposition. A key
// change costs as much as a few seconds of clearly better correlation, so that a
// modulation is followed and a cadence or a secondary dominant is not. A scan decides
// along the whole path, as the chord decoder does: its sums reach both ways from each hop,
// and a Viterbi decoder over the 24 keys with that cost is traced back at the end. A play
// or live run decides each hop as it comes: the key stays until another key's lead over it,
// summed over the hops since it began, passes a cost of its own. A silent hop adds nothing
// and shows no key, and the key's history stays. The key of the whole recording is the one
// that correlates best with the chroma of all of it, its first and last seconds of music
// counting twice (the key a piece starts in and returns to).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/improved/chroma_builder.h"
#include "engine/improved/switch_decoder.h"
#include "engine/musical_key.h"

namespace tonalyx {

class KeyEstimator {
public:
    static constexpr int32_t keyCount = 24; // 0..11 major on tonic k, 12..23 minor on tonic k - 12

    KeyEstimator();

    // Before every run: the whole path (room for expectedHops reserved), or each hop at once.
    void prepare(double hopSeconds, bool wholePath, int64_t expectedHops);

    // The next hop's chroma and whether the analyser found it silent.
    void observe(const Chroma& chroma, bool silent);
    // After the last hop: a whole path is decoded.
    void finish();

    // Deciding each hop at once: the key state of the hop observed last, -1 before any
    // sounding hop.
    int32_t currentKey() const { return current; }
    // The whole path, after finish: the key states of hops first .. on, traced back from
    // the best last key.
    void traceBack(int64_t first, std::vector<int16_t>& out) const { decoder.traceBack(first, out); }

    // The last sounding hop's scores of the twelve major keys, each with its relative minor
    // (the better of the two), in thousandths of the correlation of the running sum.
    const std::array<int32_t, 12>& pairScores() const { return pairs; }

    // The key of the recording from the hops so far; no key when none sounded.
    MusicalKey recordingKey() const;

    static MusicalKey keyOf(int32_t state);

    // Each key's profile, its mean taken off and of unit length, by semitones above the tonic.
    struct Profiles {
        std::array<double, 12> major{};
        std::array<double, 12> minor{};
    };

private:
    struct StoredHop {
        std::array<float, 12> chroma{}; // the hop's share of the sums; after finish, the sum from it on
        bool silent = true;
    };

    // Correlations of a chroma sum with the 24 keys; all 0 for a flat one.
    void correlate(const std::array<double, 12>& chroma, std::array<double, keyCount>& out) const;
    // Steps the whole path's decoder with the keys' correlations with a chroma sum.
    void stepWith(const std::array<double, 12>& chroma);
    // The key of a hop decided at once from its correlations.
    void decideAtOnce(const std::array<double, keyCount>& correlations);

    Profiles profiles;
    SwitchDecoder decoder;
    bool wholePath = false;
    double hop = 0.0;                      // seconds
    double decay = 0.0;                    // of the leaky chroma sum, per sounding hop
    double changeCost = 0.0;               // deciding at once
    std::array<double, 12> sum{};          // the leaky sum of the sounding hops' chroma
    std::array<double, keyCount> scores{}; // the whole path's step
    std::array<int32_t, 12> pairs{};
    std::vector<StoredHop> stored;        // whole path: every hop, decoded at finish
    int32_t current = -1;                 // deciding at once: the key in force
    std::array<double, keyCount> leads{}; // each key's summed lead over it since it began
    // The recording's chroma: all of it, its opening section and its closing one (the last
    // hops' shares in a ring).
    std::array<double, 12> total{};
    std::array<double, 12> opening{};
    std::array<double, 12> closing{};
    std::vector<std::array<float, 12>> closingHops;
    int64_t sectionHops = 1;
    int64_t soundingHops = 0;
};

} // namespace tonalyx
