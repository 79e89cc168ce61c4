// Chord profile, candidate lists and the scores of whole blocks.
#include "engine/chord_scorer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_fixtures.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

struct Expected {
    const char* name;
    int32_t score;
};

// Names in sharp names with their scores, in list order.
std::vector<std::pair<std::string, int32_t>> named(const ChordList& list) {
    // Keeps the order of the list, so a comparison checks the ranking as well as the scores. With
    // sharp spelling, root 10 appears as "A#" in the tables below.
    std::vector<std::pair<std::string, int32_t>> out;
    for (const ChordScore& record : list)
        out.emplace_back(chordName(record.chord(), false), record.score);
    return out;
}

// Turns the expected rows into the same pair type as the overload above, so one EXPECT_EQ compares
// length, order, names and scores, and a failure prints readable chords.
std::vector<std::pair<std::string, int32_t>> named(const std::vector<Expected>& expected) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (const Expected& e : expected)
        out.emplace_back(e.name, e.score);
    return out;
}

// A key of -1 means that no key is known; keyTonesFactor then has no effect on the scores.
struct BlockCase {
    const char* what;
    NoteList notes;
    int32_t key;
    double keyTonesFactor;
    std::vector<Expected> chords;
};

// Each case gets its own parameters, scorer and list, so nothing carries over from one case to the
// next. A chord missing from the expected list must be missing from the result too.
TEST(ScoreChords, Blocks) {
    // The weights add up to 1000, so they can be read directly as thousandths of the block.
    const NoteList sevenTones =
        noteList({{0, 200}, {2, 150}, {4, 150}, {5, 120}, {7, 150}, {9, 130}, {11, 100}});
    // The triads show the key factor. C major scores 85 without a key and 97 in C with factor 5; D
    // major has F# outside the key and falls to 80; with factor 0 it keeps its 85. Two tones or an
    // empty list give no candidates. Where scores tie, the lower root comes first, and for one
    // root the lower mask, as with C+, E+ and G#+ at 70 each.
    const std::vector<BlockCase> cases = {
        {"C major triad",
         noteList({{0, 400}, {4, 300}, {7, 300}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}),
         -1,
         0,
         {{"C", 85}}},
        {"C major with D", noteList({{0, 360}, {4, 270}, {7, 270}, {2, 100}}), -1, 0, {{"C", 61}}},
        {"two tones", noteList({{0, 500}, {7, 500}}), -1, 0, {}},
        {"empty list", NoteList{}, -1, 0, {}},
        {"augmented", noteList({{0, 334}, {4, 333}, {8, 333}}), -1, 0, {{"C+", 70}, {"E+", 70}, {"G#+", 70}}},
        {"C E G A even",
         noteList({{0, 250}, {4, 250}, {7, 250}, {9, 250}}),
         -1,
         0,
         {{"Am7", 80}, {"C", 58}, {"Am", 58}, {"C6", 55}}},
        {"C E G A, A weak",
         noteList({{0, 300}, {4, 300}, {7, 300}, {9, 100}}),
         -1,
         0,
         {{"Am7", 80}, {"C", 61}, {"Am", 57}, {"C6", 54}}},
        {"key factor unused without key", noteList({{0, 400}, {4, 300}, {7, 300}}), -1, 5, {{"C", 85}}},
        {"C in C", noteList({{0, 400}, {4, 300}, {7, 300}}), 0, 5, {{"C", 97}}},
        {"E in C (G# in the scale)", noteList({{4, 400}, {8, 300}, {11, 300}}), 0, 5, {{"E", 97}}},
        {"D in C (F# outside)", noteList({{2, 400}, {6, 300}, {9, 300}}), 0, 5, {{"D", 80}}},
        {"key with factor 0", noteList({{2, 400}, {6, 300}, {9, 300}}), 0, 0, {{"D", 85}}},
        {"seven tones cut to ten",
         sevenTones,
         -1,
         0,
         {{"Am7", 52},
          {"C", 51},
          {"CM7", 51},
          {"Dm7", 51},
          {"FM7", 51},
          {"Am", 51},
          {"Em7", 50},
          {"F", 50},
          {"G7", 49},
          {"C6", 48}}},
        {"seven tones in C",
         sevenTones,
         0,
         5,
         {{"Am7", 63},
          {"CM7", 62},
          {"Dm7", 62},
          {"FM7", 62},
          {"Em7", 60},
          {"G7", 59},
          {"C", 58},
          {"Am", 58},
          {"F", 57},
          {"C6", 55}}},
        {"F scale tones in F",
         noteList({{0, 200}, {2, 150}, {4, 150}, {5, 120}, {7, 150}, {9, 130}, {10, 100}}),
         5,
         3,
         {{"Am7", 58},
          {"C7", 57},
          {"Dm7", 57},
          {"FM7", 57},
          {"C", 55},
          {"Gm7", 55},
          {"Am", 55},
          {"F", 54},
          {"A#M7", 54},
          {"C6", 52}}},
        {"G ninth",
         noteList({{7, 300}, {11, 200}, {2, 200}, {5, 150}, {9, 150}}),
         -1,
         0,
         {{"G9", 65}, {"G", 57}, {"G7", 57}, {"Dm", 51}, {"F6", 49}, {"Dm6", 38}, {"Bm7b5", 23}}},
        {"symmetric seven",
         noteList({{0, 143}, {3, 143}, {6, 143}, {9, 143}, {2, 143}, {5, 143}, {8, 142}}),
         -1,
         0,
         {{"Dm7", 51},
          {"D7", 51},
          {"Fm7", 51},
          {"F7", 51},
          {"G#7", 51},
          {"Dm", 49},
          {"D", 49},
          {"Fm", 49},
          {"F", 49},
          {"G#", 49}}},
    };
    const MidiReference table = flatTable();
    for (const BlockCase& c : cases) {
        ParameterValues parameters;
        parameters.set(Param::chordmap_KeyTonesFactor, c.keyTonesFactor);
        ChordList result;
        ChordScorer(parameters).score(c.notes, table, c.key, result);
        EXPECT_EQ(named(result), named(c.chords)) << c.what;
        // Scoring fills the list but must leave its limit alone; the seven-tone cases are cut to
        // ten by it.
        EXPECT_EQ(result.limit, 10);
    }
}

// An entry needs energy as well as weight. The A has weight 200, and if it counted, Am7 would join
// the candidates as in the C E G A blocks.
TEST(ScoreChords, EntryWithoutEnergyAddsNothing) {
    const ParameterValues parameters;
    const ChordScorer scorer(parameters);
    const MidiReference table = flatTable();
    NoteList notes = noteList({{0, 400}, {4, 300}, {7, 300}, {9, 200}});
    // Index 3 is the A. Only its energy is cleared, so its weight of 200 is still there for the
    // scorer to pass over.
    notes[3].energy = 0.0;
    ChordList result;
    scorer.score(notes, table, -1, result);
    EXPECT_EQ(named(result), named({{"C", 85}}));
    const ChordProfile profile = scorer.profileOf(notes, table);
    // The entry is dropped while the profile is built, so neither the weights nor the sounding set
    // know of it.
    EXPECT_EQ(profile.weights[9], 0);
    EXPECT_EQ(profile.sounding, (1 << 0) | (1 << 4) | (1 << 7));
}

// The minimum is compared as a whole number and a tone exactly on it is accepted: 150.9 counts as
// 150, which admits the A at 150 and refuses the D at 100.
TEST(ScoreChords, MinimumToneWeightKeepsWeakTonesOut) {
    ParameterValues parameters;
    const ChordScorer scorer(parameters);
    // Set after the scorer was built, and the scorer must still obey it: it works with the
    // caller's parameters at the time of the call, so those have to outlive it.
    parameters.set(Param::chordmap_MinimumToneWeight, 150.9); // whole part 150
    const MidiReference table = flatTable();
    const NoteList notes = noteList({{0, 360}, {4, 270}, {7, 270}, {2, 100}, {9, 150}});
    const ChordProfile profile = scorer.profileOf(notes, table);
    // D stays out; A (150) enters: 360 + 270 + 270 + 150 = 1050.
    EXPECT_EQ(profile.weights[2], 0);
    // The refused D is missing from the total as well: 360 * 1000 / 1050 + 0.5 = 343.4, cut to
    // 343, and the A gives 150 * 1000 / 1050 + 0.5 = 143.4, cut to 143.
    EXPECT_EQ(profile.weights[0], 343);
    EXPECT_EQ(profile.weights[9], 143);
    ChordList result;
    scorer.score(notes, table, -1, result);
    // With the A admitted the block holds A C E G, so Am7 leads the list instead of C.
    EXPECT_EQ(result.front().chord(), (ChordValue{9, 1161}));
}

TEST(ChordProfile, ThousandthsAndSoundingSet) {
    const ParameterValues parameters;
    const ChordScorer scorer(parameters);
    const MidiReference table = flatTable();
    // Weight 0 with energy still joins the profile but does not sound.
    NoteList notes = noteList({{0, 333}, {4, 333}, {7, 333}, {11, 0}});
    // A little energy gets the B past the check for silent entries, so its weight of 0 is what
    // keeps bit 11 out of the sounding set.
    notes[3].energy = 0.001;
    const ChordProfile profile = scorer.profileOf(notes, table);
    EXPECT_EQ(profile.weights[0], 333); // 333 * 1000 / 999 + 0.5 = 333.8
    EXPECT_EQ(profile.weights[4], 333);
    EXPECT_EQ(profile.sounding, 0x91);
    // An empty list has a weight total of 0, which the scaling to thousandths has to survive.
    EXPECT_EQ(scorer.profileOf(NoteList{}, table).sounding, 0);
}

// Counts the chord tones that lie outside the key, with the chord's mask moved to its root and the
// key taken as a pitch class.
TEST(ChordScoring, OutOfKeyTones) {
    struct Case {
        int32_t root;
        int32_t mask;
        int32_t key;
        int32_t out;
    };
    // The raised fifth of the key counts as inside, which is why E major (E G# B) has no outside
    // tone in C. C# minor (C# E G#) has one there, the C#, and F# major (F# A# C#) has three.
    const std::vector<Case> cases = {
        {0, 145, 0, 0},  {2, 145, 0, 1},  {4, 145, 0, 0},  {6, 145, 0, 3}, {10, 1169, 5, 1}, {9, 1161, 0, 0},
        {11, 585, 0, 0}, {7, 1169, 0, 0}, {1, 137, 11, 0}, {1, 137, 0, 1}, {0, 145, 7, 0},   {0, 145, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outOfKeyTones(ChordScore(0, c.root, c.mask), c.key), c.out)
            << chordName({c.root, c.mask}, false) << " in key " << c.key;
}

// Appends the records as given, without ranking them or applying the limit, so callers must list
// them best score first, the order addCandidate keeps.
ChordList listOf(std::initializer_list<ChordScore> records, int32_t limit = 10) {
    ChordList list;
    list.limit = limit;
    for (const ChordScore& r : records)
        list.push_back(r);
    return list;
}

// Reduces records to score, root and mask, which gtest can compare and print without help from
// ChordScore.
std::vector<std::tuple<int32_t, int32_t, int32_t>> triples(const ChordList& list) {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
    for (const ChordScore& r : list)
        out.emplace_back(r.score, r.root, r.mask);
    return out;
}

TEST(ChordScoring, AddCandidate) {
    struct Case {
        const char* what;
        ChordList list;
        ChordScore candidate;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> after;
    };
    // Root and mask together identify a chord, so a better score replaces the old record instead
    // of adding a second one. Equal scores favour the record already there. With a limit of 2 and
    // scores 60 and 40, a candidate of 50 pushes out the 40, while another 40 is dropped.
    const std::vector<Case> cases = {
        {"into an empty list", listOf({}), {50, 0, 145}, {{50, 0, 145}}},
        {"ranked in",
         listOf({{60, 0, 145}, {40, 2, 137}}),
         {50, 4, 137},
         {{60, 0, 145}, {50, 4, 137}, {40, 2, 137}}},
        {"equal score goes behind", listOf({{50, 0, 145}}), {50, 2, 137}, {{50, 0, 145}, {50, 2, 137}}},
        {"same chord, higher score, re-ranked",
         listOf({{60, 0, 145}, {40, 2, 137}}),
         {70, 2, 137},
         {{70, 2, 137}, {60, 0, 145}}},
        {"same chord, lower score, ignored", listOf({{60, 0, 145}}), {30, 0, 145}, {{60, 0, 145}}},
        {"full list drops a lower candidate",
         listOf({{60, 0, 145}, {40, 2, 137}}, 2),
         {30, 4, 137},
         {{60, 0, 145}, {40, 2, 137}}},
        {"full list drops a tie with the last",
         listOf({{60, 0, 145}, {40, 2, 137}}, 2),
         {40, 4, 137},
         {{60, 0, 145}, {40, 2, 137}}},
        {"full list takes a higher candidate",
         listOf({{60, 0, 145}, {40, 2, 137}}, 2),
         {50, 4, 137},
         {{60, 0, 145}, {50, 4, 137}}},
    };
    // Taken by value, because addCandidate changes the list and the table of cases is const.
    for (Case c : cases) {
        addCandidate(c.list, c.candidate);
        EXPECT_EQ(triples(c.list), c.after) << c.what;
    }
}

TEST(ChordScoring, RootCandidates) {
    const ParameterValues parameters;
    const ChordScorer scorer(parameters);
    // Starts with a stale record, so an empty list after the call proves that rootCandidates
    // clears what it is given.
    ChordList list = listOf({{99, 1, 1}});
    scorer.rootCandidates(3, 0x81, list); // two tones: nothing, and the list is fresh
    EXPECT_TRUE(list.empty());
    scorer.rootCandidates(3, 0, list);
    EXPECT_TRUE(list.empty());

    // 0x489 has bits 0, 3, 7 and 10, counted from the root and not from C. Only types whose bits
    // are all present qualify: 1161 fits exactly and keeps its weight of 80, 137 leaves one tone
    // unexplained and drops from 85 to 63, and 145 fails for want of bit 4.
    scorer.rootCandidates(9, 0x489, list); // A C E G relative to A
    EXPECT_EQ(triples(list),
              (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{80, 9, 1161}, {63, 9, 137}}));

    // Every type fits twelve tones; the best ten stay, equal scores in mask order.
    scorer.rootCandidates(0, 0xFFF, list);
    // The scores here are three quarters of the type weights with the fraction dropped: 85 gives
    // 63, 79 gives 59 and 65 gives 48. Fifteen types fit and the limit is ten, so weaker ones such
    // as the minor sixth (60, giving 45) fall off the end.
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> all = {
        {63, 0, 137},  {63, 0, 145},  {60, 0, 529}, {60, 0, 1161}, {60, 0, 1169},
        {60, 0, 2193}, {59, 0, 1297}, {52, 0, 273}, {48, 0, 585},  {48, 0, 1173},
    };
    EXPECT_EQ(triples(list), all);
}

// Lists are equal only if they have the same length and the same records; a different mask alone
// is enough to tell them apart.
TEST(ChordScoring, ChordListEquality) {
    EXPECT_EQ(listOf({{1, 2, 3}}), listOf({{1, 2, 3}}));
    EXPECT_FALSE(listOf({{1, 2, 3}}) == listOf({{1, 2, 4}}));
    EXPECT_FALSE(listOf({{1, 2, 3}}) == listOf({}));
}

} // namespace
