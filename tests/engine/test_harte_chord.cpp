// Harte chord labels: how each form reads (root, tones, bass), what is refused, and
// which chord type of the chord map a label is scored as.
#include "engine/reference/harte_chord.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace tonalyx;

namespace {

// Bit s is set for a tone s semitones above the root: {0, 4, 7} gives 1 + 16 + 128 = 145. A
// repeated step changes nothing.
int32_t set(std::initializer_list<int> steps) {
    int32_t bits = 0;
    for (int s : steps)
        bits |= 1 << s;
    return bits;
}

TEST(HarteChord, LabelsReadAsTheEvaluationToolsReadThem) {
    // The root is a pitch class from C = 0; tones and bass are counted in semitones above that
    // root, so the bass of G:7/3 is 4 (B), not 11.
    struct Case {
        const char* label;
        int32_t root;
        int32_t tones;
        int32_t bass;
    };
    // A bare degree list still includes the root: Bb:(3,5,b7) has bit 0 set without naming it.
    // Roots wrap around the octave, so Cb is 11 and B# is 0.
    const Case cases[] = {
        {"C", 0, set({0, 4, 7}), 0},
        {"C:maj", 0, set({0, 4, 7}), 0},
        {"C:", 0, set({0, 4, 7}), 0},
        {"C:Maj", 0, set({0, 4, 7}), 0},
        {"Db:min7", 1, set({0, 3, 7, 10}), 0},
        {"C#:hdim7", 1, set({0, 3, 6, 10}), 0},
        {"Bb:(3,5,b7)", 10, set({0, 4, 7, 10}), 0},
        {"Bb:(3, 5, b7)", 10, set({0, 4, 7, 10}), 0},
        {"C:maj(*3)", 0, set({0, 7}), 0},
        {"C:maj(*3,3)", 0, set({0, 4, 7}), 0}, // the quality's third, removed and added back
        {"C:(1)", 0, set({0}), 0},
        {"C:maj(9)", 0, set({0, 4, 7}), 0}, // degrees beyond the octave add nothing
        {"C:maj(b6)", 0, set({0, 4, 7, 8}), 0},
        {"G:7/3", 7, set({0, 4, 7, 10}), 4},
        {"C:min/b7", 0, set({0, 3, 7}), 10},
        {"Cb:maj", 11, set({0, 4, 7}), 0},
        {"B#:min", 0, set({0, 3, 7}), 0},
        {"C##:5", 2, set({0, 7}), 0},
        {"A:sus4", 9, set({0, 5, 7}), 0},
    };
    for (const Case& c : cases) {
        HarteChord chord;
        std::string why;
        ASSERT_TRUE(parseHarteChord(c.label, chord, why)) << c.label << ": " << why;
        EXPECT_EQ(chord.kind, HarteChord::Kind::Chord) << c.label;
        EXPECT_EQ(chord.root, c.root) << c.label;
        EXPECT_EQ(chord.tones, c.tones) << c.label;
        EXPECT_EQ(chord.bass, c.bass) << c.label;
        // The bass joins the intervals even when it is no chord tone: C:min/b7 has tones 137 and
        // bass 10, giving 137 + 1024 = 1161. In root position bit 0 is already there.
        EXPECT_EQ(chord.intervals, c.tones | (1 << c.bass)) << c.label;
    }
    HarteChord none;
    std::string why;
    ASSERT_TRUE(parseHarteChord("N", none, why));
    EXPECT_EQ(none.kind, HarteChord::Kind::NoChord);
    // Parses into the same object as before, so the kind left by "N" has to be overwritten.
    ASSERT_TRUE(parseHarteChord("X", none, why));
    EXPECT_EQ(none.kind, HarteChord::Kind::Unknown);
}

TEST(HarteChord, MalformedLabelsAreRefusedWithAReason) {
    // Near misses of labels accepted above: C:(*3) has no quality whose third could be removed,
    // unlike C:maj(*3), and Cmaj lacks the colon. Case matters for the root and for N, and sharps
    // and flats do not mix.
    for (const char* label : {"", "c:maj", "H", "n", "C:foo", "C:(*3)", "C:maj(3", "C:maj(x)", "C:maj(14)",
                              "C:maj/", "C:maj/h", "Cmaj", "C#b:maj", "C:min(3,,5)"}) {
        HarteChord chord;
        std::string why;
        EXPECT_FALSE(parseHarteChord(label, chord, why)) << label;
        EXPECT_FALSE(why.empty()) << label;
    }
}

TEST(HarteChord, LabelsMapOntoTheChordTypesOfTheMap) {
    struct Case {
        const char* label;
        int32_t root;
        int32_t mask; // 0: outside the vocabulary
    };
    // Spelling does not matter, only the tones: C:maj6 and C:(3,6) both give 529. The bass stays
    // out of the mask, so C:maj/2 is 145 although its intervals include bit 2.
    const Case cases[] = {
        {"C:maj", 0, 145},        {"C", 0, 145},       {"A:min", 9, 137},   {"C:maj7", 0, 2193},
        {"C:7", 0, 1169},         {"A:min7", 9, 1161}, {"C:maj6", 0, 529},  {"C:(3,6)", 0, 529},
        {"C:(3,#5,b7)", 0, 1297}, {"C:aug", 0, 273},   {"C:dim7", 0, 585},  {"C:9", 0, 1173},
        {"C:min6", 0, 521},       {"C:maj9", 0, 2197}, {"C:min9", 0, 1165}, {"C:(3,b5,b7)", 0, 1105},
        {"B:hdim7", 11, 1097},    {"C:maj/3", 0, 145}, {"G:7/b7", 7, 1169}, {"C:maj/2", 0, 145},
        {"C:dim", 0, 0},          {"C:sus4", 0, 0},    {"C:sus2", 0, 0},    {"C:minmaj7", 0, 0},
        {"C:11", 0, 0},           {"C:13", 0, 0},      {"C:5", 0, 0},       {"C:maj(*5)", 0, 0},
    };
    for (const Case& c : cases) {
        HarteChord chord;
        std::string why;
        ASSERT_TRUE(parseHarteChord(c.label, chord, why)) << c.label;
        const ChordValue type = chordTypeOf(chord);
        // These labels parse without error but have no type in the map, so a default ChordValue
        // comes back, without even the root.
        if (c.mask == 0) {
            EXPECT_EQ(type, ChordValue{}) << c.label;
        } else {
            EXPECT_EQ(type, (ChordValue{c.root, c.mask})) << c.label;
        }
    }
    HarteChord none;
    std::string why;
    ASSERT_TRUE(parseHarteChord("N", none, why));
    // A label with no chord gives the same default value as a chord outside the vocabulary.
    EXPECT_EQ(chordTypeOf(none), ChordValue{});
}

} // namespace
