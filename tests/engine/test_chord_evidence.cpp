// The improved mode's chord scores: which chord an index stands for, the cosine between a
// chroma and every chord's tones, the bass note that tells chords of the same tones apart
// without moving the root of an inversion, the type priors, a silent chroma, and scores
// that grow with the hop and not with the loudness; no chord against a clear chord, a
// flat chroma and silence; a loud lead limited.
#include "engine/improved/chord_evidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace tonalyx {
namespace {

constexpr int32_t chords = ChordEvidence::chordCount;
// A hop of the default design at 44100 Hz.
constexpr double hopSeconds = 4096.0 / 44100;

// The binary templates alone: the learned ones have tests of their own below.
ImprovedValues binaryOnly() {
    ImprovedValues values;
    values.set(ImprovedParam::improved_LearnedWeight, 0.0);
    return values;
}

ImprovedValues weights(double bassWeight, double typeWeight) {
    ImprovedValues values = binaryOnly();
    values.set(ImprovedParam::improved_BassWeight, bassWeight);
    values.set(ImprovedParam::improved_TypeWeight, typeWeight);
    return values;
}

std::vector<double> scoresOf(const ChordEvidence& evidence, const Chroma& chroma) {
    std::vector<double> scores(static_cast<size_t>(ChordEvidence::stateCount), -1e300);
    evidence.score(chroma, scores.data());
    return scores;
}

// Pitch classes of a chord as a 12-bit set.
int32_t tonesOf(const ChordValue& chord) {
    int32_t tones = 0;
    for (int32_t i = 0; i < 12; ++i)
        if ((chord.mask >> i) & 1)
            tones |= 1 << ((chord.root + i) % 12);
    return tones;
}

int32_t countOf(int32_t tones) {
    return maskBitCount(tones);
}

double priorOf(const ChordValue& chord) {
    return std::log(processChordMap().find(chord.mask)->weight / 85.0);
}

Chroma trebleOf(std::initializer_list<int32_t> pitchClasses) {
    Chroma chroma;
    for (int32_t p : pitchClasses)
        chroma.treble[static_cast<size_t>(p)] = 1.0;
    return chroma;
}

TEST(ChordEvidence, AnIndexIsARootAndATypeInTheTablesOrder) {
    const ChordEvidence evidence;
    struct Case {
        int32_t index;
        ChordValue chord;
        const char* name;
    };
    // Types by ascending mask: m, major, +, m6, 6, dim, m7b5, 7b5, m7, m9, 7, 9, 7#5, M7, M9.
    for (const Case& c :
         {Case{0, {0, 137}, "Cm"}, Case{13, {1, 145}, "C#"}, Case{2 * 12 + 8, {8, 273}, "G#+"},
          Case{5 * 12 + 11, {11, 585}, "Bdim"}, Case{8 * 12 + 9, {9, 1161}, "Am7"},
          Case{10 * 12 + 7, {7, 1169}, "G7"}, Case{14 * 12 + 11, {11, 2197}, "BM9"}}) {
        EXPECT_EQ(evidence.chordOf(c.index), c.chord) << c.index;
        EXPECT_EQ(chordName(evidence.chordOf(c.index), false), c.name) << c.index;
    }

    // Every chord of the table once, types in the table's order, twelve roots each.
    std::vector<int32_t> tableMasks;
    for (const auto& [mask, type] : processChordMap())
        tableMasks.push_back(mask);
    ASSERT_EQ(tableMasks.size(), static_cast<size_t>(ChordEvidence::typeCount));
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t c = 0; c < chords; ++c) {
        const ChordValue chord = evidence.chordOf(c);
        EXPECT_EQ(chord.root, c % 12) << c;
        EXPECT_EQ(chord.mask, tableMasks[static_cast<size_t>(c / 12)]) << c;
        seen.insert({chord.root, chord.mask});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(chords));
}

TEST(ChordEvidence, AChordsTonesScoreTheCosineWithEveryChordsTones) {
    // Without bass and priors a score is |A and B| / sqrt(|A| |B|): 1 for the chord played and
    // for any other name of the same tones (C6 and Am, the three roots of an augmented triad,
    // the four of a diminished seventh), less for every other chord.
    ChordEvidence evidence;
    evidence.prepare(weights(0.2, 0), hopSeconds);
    for (int32_t c = 0; c < chords; ++c) {
        const ChordValue played = evidence.chordOf(c);
        const int32_t tones = tonesOf(played);
        Chroma chroma;
        for (size_t p = 0; p < 12; ++p)
            chroma.treble[p] = (tones >> p) & 1;
        const std::vector<double> scores = scoresOf(evidence, chroma);
        for (int32_t d = 0; d < chords; ++d) {
            const int32_t other = tonesOf(evidence.chordOf(d));
            const double cosine =
                countOf(tones & other) / std::sqrt(static_cast<double>(countOf(tones) * countOf(other)));
            ASSERT_NEAR(scores[static_cast<size_t>(d)], cosine * hopSeconds, 1e-12)
                << chordName(played, false) << " played, " << chordName(evidence.chordOf(d), false)
                << " scored";
            if (other != tones) {
                ASSERT_LT(scores[static_cast<size_t>(d)], scores[static_cast<size_t>(c)] - 0.05 * hopSeconds);
            }
        }
        EXPECT_NEAR(scores[static_cast<size_t>(c)], hopSeconds, 1e-12) << chordName(played, false);
    }
}

TEST(ChordEvidence, TheBassNamesTheRootOfSharedTonesAndLeavesAnInversionsRoot) {
    struct Case {
        const char* what;
        Chroma chroma;
        int32_t bass; // pitch class of the bass note, -1 for none
        double typeWeight;
        ChordValue best;
        double score; // before the hop
    };
    const double bass = 0.2;
    const std::vector<Case> cases = {
        {"C E G", trebleOf({0, 4, 7}), -1, 0.5, {0, 145}, 1.0},
        {"A C E", trebleOf({9, 0, 4}), -1, 0.5, {9, 137}, 1.0},
        // The table's sixth has no fifth: A C E is Am or, with a lower prior, C6, and a bass on
        // C makes it C6. The roots of a diminished seventh chord and of an augmented triad are
        // told apart the same way.
        {"A C E over A", trebleOf({9, 0, 4}), 9, 0.5, {9, 137}, 1.0 + bass},
        {"A C E over C", trebleOf({9, 0, 4}), 0, 0.5, {0, 529}, 1.0 + bass + 0.5 * std::log(80.0 / 85)},
        {"C Eb F# A over Eb",
         trebleOf({0, 3, 6, 9}),
         3,
         0.5,
         {3, 585},
         1.0 + bass + 0.5 * std::log(65.0 / 85)},
        {"C E G# over E", trebleOf({0, 4, 8}), 4, 0.5, {4, 273}, 1.0 + bass + 0.5 * std::log(70.0 / 85)},
        // An inverted chord keeps its root: over E, Em has the bass but only two of its three tones.
        {"C E G over E", trebleOf({0, 4, 7}), 4, 0.5, {0, 145}, 1.0},
        {"C E G over G", trebleOf({0, 4, 7}), 7, 0.5, {0, 145}, 1.0},
        {"G B D F over B", trebleOf({7, 11, 2, 5}), 11, 0.5, {7, 1169}, 1.0 + 0.5 * std::log(80.0 / 85)},
        {"G B D F over G",
         trebleOf({7, 11, 2, 5}),
         7,
         0.5,
         {7, 1169},
         1.0 + bass + 0.5 * std::log(80.0 / 85)},
        {"C E G A over A", trebleOf({0, 4, 7, 9}), 9, 0.5, {9, 1161}, 1.0 + bass + 0.5 * std::log(80.0 / 85)},
        // Five tones: the rarer ninth chord loses to its seventh chord (4 / sqrt 20 of the
        // tones) under the priors, and wins without them.
        {"C E G B D over C",
         trebleOf({0, 4, 7, 11, 2}),
         0,
         0.5,
         {0, 2193},
         4 / std::sqrt(20.0) + bass + 0.5 * std::log(80.0 / 85)},
        {"C E G B D over C, no priors", trebleOf({0, 4, 7, 11, 2}), 0, 0, {0, 2197}, 1.0 + bass},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bass >= 0)
            c.chroma.bass[static_cast<size_t>(c.bass)] = 1.0;
        ChordEvidence evidence;
        evidence.prepare(weights(bass, c.typeWeight), hopSeconds);
        const std::vector<double> scores = scoresOf(evidence, c.chroma);
        const auto best = std::max_element(scores.begin(), scores.end());
        const auto index = static_cast<int32_t>(best - scores.begin());
        EXPECT_EQ(chordName(evidence.chordOf(index), false), chordName(c.best, false));
        EXPECT_NEAR(*best, c.score * hopSeconds, 1e-12);
        for (int32_t d = 0; d < chords; ++d) {
            if (d != index) {
                EXPECT_LT(scores[static_cast<size_t>(d)], *best - 0.01 * hopSeconds)
                    << chordName(evidence.chordOf(d), false) << " ties";
            }
        }
    }
}

TEST(ChordEvidence, ASilentChromaLeavesTheTypePriorsAndABassAloneItsRoot) {
    struct Case {
        const char* what;
        double bassWeight;
        double typeWeight;
        int32_t bassNote; // pitch class, -1 for silence
        double bassLevel;
    };
    for (const Case& c : {Case{"silence", 0.2, 0.5, -1, 0}, Case{"silence, no priors", 0.2, 0, -1, 0},
                          Case{"a quiet D in the bass", 0.2, 0.5, 2, 1e-9},
                          Case{"a loud F# in the bass", 0.7, 0.25, 6, 50}}) {
        SCOPED_TRACE(c.what);
        Chroma chroma;
        if (c.bassNote >= 0)
            chroma.bass[static_cast<size_t>(c.bassNote)] = c.bassLevel;
        ChordEvidence evidence;
        evidence.prepare(weights(c.bassWeight, c.typeWeight), hopSeconds);
        const std::vector<double> scores = scoresOf(evidence, chroma);
        for (int32_t d = 0; d < chords; ++d) {
            const ChordValue chord = evidence.chordOf(d);
            // The bass is measured against the loudest of both chromas: here itself.
            const double bassTerm = chord.root == c.bassNote ? c.bassWeight : 0.0;
            ASSERT_NEAR(scores[static_cast<size_t>(d)],
                        (c.typeWeight * priorOf(chord) + bassTerm) * hopSeconds, 1e-12)
                << chordName(chord, false);
        }
    }
}

// A chroma with no two values alike, the bass louder than the treble where louder is asked for.
Chroma unevenChroma(double bassLevel) {
    Chroma chroma;
    uint32_t seed = 2024;
    for (size_t p = 0; p < 12; ++p) {
        seed = seed * 1664525u + 1013904223u;
        chroma.treble[p] = 0.05 + (seed >> 8) / double(1 << 24);
        seed = seed * 1664525u + 1013904223u;
        chroma.bass[p] = bassLevel * (seed >> 8) / double(1 << 24);
    }
    return chroma;
}

TEST(ChordEvidence, EveryScoreIsTheCosineTheBassAndThePriorTimesTheHop) {
    struct Case {
        double bassWeight;
        double typeWeight;
        double bassLevel; // above 1: the bass is the loudest value
    };
    for (const Case& c :
         {Case{0.2, 0.5, 0.5}, Case{0.2, 0.5, 3.0}, Case{1.5, 0.0, 1.0}, Case{0.0, 2.0, 0.8}}) {
        SCOPED_TRACE(testing::Message() << "bass weight " << c.bassWeight << ", type weight " << c.typeWeight
                                        << ", bass level " << c.bassLevel);
        const Chroma chroma = unevenChroma(c.bassLevel);
        double norm = 0.0;
        double largest = 0.0;
        for (size_t p = 0; p < 12; ++p) {
            norm += chroma.treble[p] * chroma.treble[p];
            largest = std::max({largest, chroma.treble[p], chroma.bass[p]});
        }
        norm = std::sqrt(norm);
        ChordEvidence evidence;
        evidence.prepare(weights(c.bassWeight, c.typeWeight), hopSeconds);
        const std::vector<double> scores = scoresOf(evidence, chroma);
        for (int32_t d = 0; d < chords; ++d) {
            const ChordValue chord = evidence.chordOf(d);
            const int32_t tones = tonesOf(chord);
            double sum = 0.0;
            for (size_t p = 0; p < 12; ++p)
                sum += ((tones >> p) & 1) * chroma.treble[p];
            const double expected = sum / (norm * std::sqrt(static_cast<double>(countOf(tones)))) +
                                    c.bassWeight * chroma.bass[static_cast<size_t>(chord.root)] / largest +
                                    c.typeWeight * priorOf(chord);
            ASSERT_NEAR(scores[static_cast<size_t>(d)], expected * hopSeconds, 1e-12)
                << chordName(chord, false);
        }
    }
}

TEST(ChordEvidence, ScoresGrowWithTheHopAndNotWithTheLoudness) {
    const Chroma chroma = unevenChroma(2.0);
    ChordEvidence evidence;
    evidence.prepare(binaryOnly(), hopSeconds);
    const std::vector<double> scores = scoresOf(evidence, chroma);

    struct Case {
        double hop;
        double loudness;
    };
    for (const Case& c : {Case{2 * hopSeconds, 1}, Case{0.5 * hopSeconds, 1}, Case{0, 1},
                          Case{hopSeconds, 1e-6}, Case{hopSeconds, 1e4}, Case{3 * hopSeconds, 250}}) {
        SCOPED_TRACE(testing::Message() << "hop " << c.hop << " s, loudness " << c.loudness);
        Chroma louder = chroma;
        for (size_t p = 0; p < 12; ++p) {
            louder.treble[p] *= c.loudness;
            louder.bass[p] *= c.loudness;
        }
        ChordEvidence other;
        other.prepare(binaryOnly(), c.hop);
        const std::vector<double> scaled = scoresOf(other, louder);
        for (size_t d = 0; d < scores.size(); ++d)
            ASSERT_NEAR(scaled[d], scores[d] * c.hop / hopSeconds, 1e-12) << d;
    }
}

TEST(ChordEvidence, ALoudLeadIsLimitedToTwiceTheThirdStrongestPitchClass) {
    // C at 1, E and G at 0.5, with a lead on F#: with the limit every chord scores as if the lead
    // stood at twice the third strongest value (0.5 here, so 1), as long as it stands above
    // that; below it nothing changes. The bass term keeps the scale of the unlimited chroma.
    const auto chromaWith = [](double lead, double bass) {
        Chroma chroma = trebleOf({0});
        chroma.treble[4] = 0.5;
        chroma.treble[7] = 0.5;
        chroma.treble[6] = lead;
        chroma.bass[0] = bass;
        return chroma;
    };
    ImprovedValues limited = binaryOnly();
    limited.set(ImprovedParam::improved_ChromaLimit, 2.0);
    ImprovedValues unlimited = binaryOnly();
    unlimited.set(ImprovedParam::improved_ChromaLimit, 0.0);
    unlimited.set(ImprovedParam::improved_BassWeight, 0.0);
    limited.set(ImprovedParam::improved_BassWeight, 0.0);
    struct Case {
        double lead;
        double asIf;
    };
    for (const Case& c : {Case{6.0, 1.0}, Case{1.5, 1.0}, Case{0.8, 0.8}, Case{0.0, 0.0}}) {
        ChordEvidence withLimit;
        withLimit.prepare(limited, hopSeconds);
        ChordEvidence without;
        without.prepare(unlimited, hopSeconds);
        const std::vector<double> got = scoresOf(withLimit, chromaWith(c.lead, 0.0));
        const std::vector<double> expected = scoresOf(without, chromaWith(c.asIf, 0.0));
        for (int32_t d = 0; d < chords; ++d)
            ASSERT_NEAR(got[static_cast<size_t>(d)], expected[static_cast<size_t>(d)], 1e-12)
                << "lead " << c.lead << ", " << chordName(withLimit.chordOf(d), false);
    }
    // The bass is measured against the largest value of both unlimited chromas (the lead).
    ImprovedValues withBass = limited;
    withBass.set(ImprovedParam::improved_BassWeight, 0.2);
    ChordEvidence evidence;
    evidence.prepare(withBass, hopSeconds);
    const int32_t cMajor = 12; // type 1 (major), root 0
    ASSERT_EQ(evidence.chordOf(cMajor), (ChordValue{0, 145}));
    EXPECT_NEAR(scoresOf(evidence, chromaWith(6.0, 1.0))[cMajor] -
                    scoresOf(evidence, chromaWith(6.0, 0.0))[cMajor],
                0.2 / 6.0 * hopSeconds, 1e-12);
}

TEST(ChordEvidence, NoChordWinsOnlyWhereNoChordsTonesStandOut) {
    struct Case {
        const char* what;
        Chroma chroma;
        bool noChord;
    };
    Chroma flat;
    flat.treble.fill(1.0);
    flat.bass.fill(0.2);
    Chroma triad = trebleOf({0, 4, 7});
    triad.bass[0] = 1.0;
    Chroma seventh = trebleOf({7, 11, 2, 5});
    seventh.bass[7] = 0.5;
    // A triad half drowned in an even floor of noise still stands out.
    Chroma noisyTriad = flat;
    for (size_t p : {0U, 4U, 7U})
        noisyTriad.treble[p] += 1.5;
    for (const Case& c : {Case{"silence", Chroma{}, true}, Case{"a flat chroma", flat, true},
                          Case{"C major over C", triad, false}, Case{"G7 over G", seventh, false},
                          Case{"C major over a floor of noise", noisyTriad, false}}) {
        ChordEvidence evidence;
        evidence.prepare(binaryOnly(), hopSeconds);
        const std::vector<double> scores = scoresOf(evidence, c.chroma);
        const auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
        EXPECT_EQ(best == ChordEvidence::noChord, c.noChord)
            << c.what << ": "
            << (best == ChordEvidence::noChord
                    ? "no chord"
                    : chordName(evidence.chordOf(static_cast<int32_t>(best)), false));
        EXPECT_NEAR(scores[ChordEvidence::noChord],
                    ImprovedValues{}[ImprovedParam::improved_NoChordScore] * hopSeconds, 1e-12);
    }
    EXPECT_EQ(ChordEvidence{}.chordOf(ChordEvidence::noChord), ChordValue{});
}

// With the learned templates in (the defaults): the same chords win on clear chroma, in
// every key alike, and the learned part never lifts no chord above what it gives the best
// chord, so a quiet, thin chroma is not shown as no chord on their word alone.
TEST(ChordEvidence, LearnedTemplatesKeepClearChordsAndNeverSpeakForNoChord) {
    ChordEvidence learned;
    learned.prepare(ImprovedValues{}, hopSeconds);
    ChordEvidence binary;
    binary.prepare(binaryOnly(), hopSeconds);
    ASSERT_GT(ImprovedValues{}[ImprovedParam::improved_LearnedWeight], 0.0);
    struct Case {
        const char* what;
        std::initializer_list<int32_t> treble;
        int32_t bass;
        const char* chord;
    };
    for (const Case& c :
         {Case{"C major over C", {0, 4, 7}, 0, "C"}, Case{"A minor over A", {9, 0, 4}, 9, "Am"},
          Case{"G7 over G", {7, 11, 2, 5}, 7, "G7"}}) {
        for (int32_t shift = 0; shift < 12; ++shift) {
            Chroma chroma;
            for (int32_t p : c.treble)
                chroma.treble[static_cast<size_t>((p + shift) % 12)] = 1.0;
            chroma.bass[static_cast<size_t>((c.bass + shift) % 12)] = 1.0;
            const std::vector<double> scores = scoresOf(learned, chroma);
            const auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
            ASSERT_NE(best, ChordEvidence::noChord) << c.what << " up " << shift;
            const ChordValue chord = learned.chordOf(static_cast<int32_t>(best));
            EXPECT_EQ(chord.root, (c.bass + shift) % 12) << c.what << " up " << shift;
            if (shift == 0) {
                EXPECT_EQ(chordName(chord, false), c.chord) << c.what;
            }
        }
    }
    // The learned part of no chord is at most the learned part of the best chord.
    Chroma thin;
    thin.treble = {0.02, 0.01, 0.03, 0.0, 0.05, 0.01, 0.0, 0.04, 0.0, 0.02, 0.01, 0.0};
    for (const Chroma& chroma : {thin, Chroma{}, trebleOf({0, 4, 7})}) {
        const std::vector<double> withLearned = scoresOf(learned, chroma);
        const std::vector<double> without = scoresOf(binary, chroma);
        double bestGain = -1e300;
        for (int32_t i = 0; i < chords; ++i)
            bestGain =
                std::max(bestGain, withLearned[static_cast<size_t>(i)] - without[static_cast<size_t>(i)]);
        EXPECT_LE(withLearned[ChordEvidence::noChord] - without[ChordEvidence::noChord], bestGain + 1e-12);
    }
}

} // namespace
} // namespace tonalyx
