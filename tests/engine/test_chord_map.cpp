// Chord types, names, chord texts and mask rotations.
#include "engine/chord_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tonalyx;

namespace {

// One expected chord type. Bit k of a mask stands for the tone k semitones above the root, so 145
// = 1 + 16 + 128 is the root, the major third and the fifth. The rows drive both the table check
// and the round trip through names.
struct TypeRow {
    int32_t mask;
    const char* name;
    // Text that follows the root name. It is empty for Major, so a bare "C" parses as 145, and its
    // case counts: "m7" is 1161 while "M7" is 2193.
    const char* suffix;
    int32_t weight;
};

// Ascending mask order, which is the iteration order of the table.
const std::vector<TypeRow> expectedTypes = {
    {137, "Minor", "m", 85},
    {145, "Major", "", 85},
    {273, "Aug Fifth", "+", 70},
    {521, "Minor Sixth", "m6", 60},
    {529, "Sixth", "6", 80},
    {585, "Diminished", "dim", 65},
    {1097, "Minor Seventh Diminished Fifth", "m7b5", 35},
    {1105, "Seventh Diminished Fifth", "7b5", 35},
    {1161, "Minor Seventh", "m7", 80},
    {1165, "Minor Ninth", "m9", 50},
    {1169, "Seventh", "7", 80},
    {1173, "Ninth", "9", 65},
    {1297, "Seventh Aug Fifth", "7#5", 79},
    {2193, "Major Seventh", "M7", 80},
    {2197, "Major Ninth", "M9", 50},
};

// Walks the table and the expected rows in step, so a new chord type needs its row at the place
// where its mask sorts, not just at the end.
TEST(ChordMap, TableHoldsTheFifteenTypesInMaskOrder) {
    const ChordMap& table = processChordMap();
    // This has to be an ASSERT: the loop indexes expectedTypes by i without a bound check, so a
    // longer table must stop the test here.
    ASSERT_EQ(table.size(), expectedTypes.size());
    size_t i = 0;
    for (const auto& [mask, row] : table) {
        SCOPED_TRACE(expectedTypes[i].name);
        EXPECT_EQ(mask, expectedTypes[i].mask);
        EXPECT_EQ(row.mask, expectedTypes[i].mask);
        // A table entry describes a type without a place on the keyboard, hence root -1.
        EXPECT_EQ(row.root, -1);
        EXPECT_EQ(row.weight, expectedTypes[i].weight);
        EXPECT_EQ(row.name, expectedTypes[i].name);
        EXPECT_EQ(row.suffix, expectedTypes[i].suffix);
        EXPECT_EQ(row.mask & 1, 1) << "root bit";
        ++i;
    }
}

// Fifteen types on twelve roots in two spellings give 360 names. Both spellings must parse to the
// same value: "A#m7" and "Bbm7" are both root 10 with mask 1161.
TEST(ChordMap, EveryTypeNamesAndParsesBackOnEveryRoot) {
    ChordMap map;
    for (const TypeRow& type : expectedTypes) {
        for (int32_t root = 0; root < 12; ++root) {
            for (bool flats : {false, true}) {
                const std::string name = chordName({root, type.mask}, flats);
                const std::string expected =
                    std::string(flats ? flatNames[root] : sharpNames[root]) + type.suffix;
                EXPECT_EQ(name, expected);
                EXPECT_EQ(map.parseChord(name), (ChordValue{root, type.mask})) << name;
            }
        }
    }
}

TEST(ChordMap, DefaultConstructionIsAnIndependentCopy) {
    ChordMap copy;
    EXPECT_EQ(copy.size(), 15u);
    // The fields are root, mask, weight, name and suffix. 0x801 sets bits 0 and 11, a mask the
    // table does not hold, so the add succeeds and "x" becomes a suffix that this copy can parse.
    copy.safeAdd({-1, 0x801, 1, "Test", "x"});
    EXPECT_EQ(copy.size(), 16u);
    EXPECT_EQ(processChordMap().size(), 15u);
    EXPECT_EQ(processChordMap().find(0x801), nullptr);
    EXPECT_EQ(copy.parseChord("Cx"), (ChordValue{0, 0x801}));
    EXPECT_EQ(ChordMap{}.parseChord("Cx"), ChordValue{});
}

TEST(ChordMap, DuplicateMaskIsRefusedAndLeavesTheMapUnchanged) {
    ChordMap map;
    try {
        // Mask 145 is taken by Major, while the name and the suffix are new, so the mask alone
        // causes the refusal.
        map.safeAdd({-1, 145, 1, "Other", "zz"});
        // FAIL records the failure and returns from the test, so a missing exception cannot slip
        // through to the checks below.
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "CHORDMAP::BSafeAdd: duplicate chord type");
    }
    EXPECT_EQ(map.size(), 15u);
    // The first row keeps its suffix and weight; the refused "zz" and 1 must not overwrite them.
    EXPECT_EQ(map.find(145)->suffix, "");
    EXPECT_EQ(map.find(145)->weight, 85);
}

struct ParseCase {
    const char* text;
    int32_t root;
    int32_t mask;
};

// The root letter is read in either case, but the suffix is case-sensitive and the whole text must
// match, so "Am " with its trailing space is refused. Accidentals count only where the note name
// tables have them: "ab" is root 8, while "Cb" and "E#" give the refused value, root -1 with mask
// 0.
TEST(ChordMap, ParseChordTable) {
    const std::vector<ParseCase> cases = {
        {"Am7", 9, 1161},   {"Bbm7b5", 10, 1097}, {"F#", 6, 145},   {"A#", 10, 145},      {"ab", 8, 145},
        {"B7b5", 11, 1105}, {"C7#5", 0, 1297},    {"C+", 0, 273},   {"cM7", 0, 2193},     {"Cm7", 0, 1161},
        {"c#m", 1, 137},    {"C", 0, 145},        {"bb", 10, 145},  {"Bdim", 11, 585},    {"Gm6", 7, 521},
        {"", -1, 0},        {"H", -1, 0},         {"Cb", -1, 0},    {"E#", -1, 0},        {"B#", -1, 0},
        {"AB", -1, 0},      {"Gmaj7", -1, 0},     {"Am ", -1, 0},   {"cM7 ", -1, 0},      {" C", -1, 0},
        {"Cmin", -1, 0},    {"#", -1, 0},         {"C#M7x", -1, 0}, {"\xc3\xa9m", -1, 0},
    };
    ChordMap map;
    for (const ParseCase& c : cases)
        EXPECT_EQ(map.parseChord(c.text), (ChordValue{c.root, c.mask})) << '"' << c.text << '"';
}

TEST(ChordMap, ChordNameExamples) {
    // The optional third number of a chord is its bass as an interval above the root, not a pitch
    // class: root 8 with bass 4 makes 12, which wraps to 0 and gives "Ab/C". A bass of 12 wraps
    // onto the root itself, so no slash part appears. Masks outside the table, such as 146, give
    // "?chord?" whatever the root.
    struct Case {
        ChordValue chord;
        bool flats;
        const char* name;
    };
    const std::vector<Case> cases = {
        {{9, 137}, false, "Am"},
        {{9, 137}, true, "Am"},
        {{10, 1169}, true, "Bb7"},
        {{10, 1169}, false, "A#7"},
        {{0, 145}, false, "C"},
        {{6, 1097}, true, "Gbm7b5"},
        {{6, 1097}, false, "F#m7b5"},
        {{1, 137}, true, "Dbm"},
        {{1, 137}, false, "C#m"},
        {{-1, 0}, true, "?chord?"},
        {{-1, 0}, false, "?chord?"},
        {{0, 0}, false, "?chord?"},
        {{3, 146}, true, "?chord?"},
        {{11, 0xFFF}, false, "?chord?"},
        {{13, 145}, false, "C#"},
        // A negative root still names a pitch class instead of reading outside the table.
        {{-3, 145}, false, "A"},
        {{-1, 1169}, true, "B7"},
        // An inversion names its bass in the same spelling as the root.
        {{0, 145, 4}, false, "C/E"},
        {{8, 145, 4}, true, "Ab/C"},
        {{8, 145, 7}, false, "G#/D#"},
        {{7, 1169, 10}, false, "G7/F"},
        {{9, 137, 3}, true, "Am/C"},
        {{0, 145, 12}, false, "C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chordName(c.chord, c.flats), c.name)
            << c.chord.root << "," << c.chord.mask << "/" << c.chord.bass;
}

TEST(ChordMap, KeyNamingRule) {
    const bool expected[12] = {false, true, false, true, false, true, false, false, true, false, true, false};
    for (int32_t key = 0; key < 12; ++key)
        EXPECT_EQ(keyUsesFlats(key), expected[key]) << key;
    // Keys outside 0 to 11 are not wrapped: 12 uses flats although key 0 does not. The value -1 is
    // also what the key detector holds before it has found a key.
    for (int32_t key : {-1, -12, 12, 13, 1000})
        EXPECT_TRUE(keyUsesFlats(key)) << key;
}

TEST(ChordMap, NoteNameTables) {
    const char* sharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const char* flats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_STREQ(sharpNames[i], sharps[i]);
        EXPECT_STREQ(flatNames[i], flats[i]);
    }
}

TEST(ChordMap, MaskRotations) {
    struct Case {
        int32_t mask;
        int32_t up;
        int32_t down;
    };
    const std::vector<Case> cases = {
        {0x001, 0x002, 0x800}, {0x800, 0x001, 0x400}, {0x891, 0x123, 0xC48},
        {0xFFF, 0xFFF, 0xFFF}, {0x000, 0x000, 0x000}, {0xBB5, 0x76B, 0xDDA},
    };
    // Rotation stays within twelve bits. For 0x891, up moves bit 11 round to bit 0 and gives
    // 0x123, and down moves bit 0 round to bit 11 and gives 0xC48.
    for (const Case& c : cases) {
        EXPECT_EQ(rotateMaskUp(c.mask), c.up) << c.mask;
        EXPECT_EQ(rotateMaskDown(c.mask), c.down) << c.mask;
        EXPECT_EQ(rotateMaskDown(rotateMaskUp(c.mask)), c.mask);
    }
    // The scale of G is the C scale seven steps up.
    EXPECT_EQ(transposeMaskUp(0xBB5, 7), 0xADD);
    // No shift and a full octave must both return the mask unchanged.
    EXPECT_EQ(transposeMaskUp(0xBB5, 0), 0xBB5);
    EXPECT_EQ(transposeMaskUp(0xBB5, 12), 0xBB5);
    // Bits 0, 4 and 7 go up to 5, 9 and 12, which wraps to 0, so the way back has to wrap in the
    // other direction.
    EXPECT_EQ(transposeMaskDown(transposeMaskUp(0x91, 5), 5), 0x91);
    // A major chord on E sounds E G# B.
    EXPECT_EQ(transposeMaskUp(145, 4), (1 << 4) | (1 << 8) | (1 << 11));
    EXPECT_EQ(maskBitCount(1173), 5);
    EXPECT_EQ(maskBitCount(0), 0);
}

} // namespace
