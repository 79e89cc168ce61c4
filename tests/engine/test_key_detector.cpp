// Note list folding and the key decision with its sparse evaluation and history rules.
#include "engine/key_detector.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "harmony_fixtures.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

using Scores = std::array<int32_t, 12>;

const NoteList cMajor = noteList({{0, 400}, {4, 300}, {7, 300}});
const NoteList dMajor = noteList({{2, 400}, {6, 300}, {9, 300}});
const NoteList silent = noteList({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});

class KeyDetectorTest : public ::testing::Test {
protected:
    KeyDetectorTest() { detector.reset(0, &table); }

    int32_t detect(const NoteList& notes, uint32_t sample = 0) {
        return detector.detectKey(samplePosition(sample), notes);
    }

    ParameterOverride parameters;
    MidiReference table = flatTable();
    KeyDetector detector;
};

TEST(RandomDraw, SequenceFromTheInitialState) {
    RandomDraw random;
    const double expected[] = {0.7047901527, 0.3732056601, 0.5720325443, 0.4608430400, 0.9570430002};
    for (double value : expected)
        EXPECT_NEAR(random.next(), value, 1e-9);
    // The state after five draws pins the exact integer arithmetic.
    EXPECT_EQ(random.state1(), 835865108);
    EXPECT_EQ(random.state2(), 928114558);
}

TEST(RandomDraw, StaysInRangeOverALongRun) {
    RandomDraw random;
    for (int i = 0; i < 200000; ++i) {
        const double r = random.next();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST_F(KeyDetectorTest, ConstructionAndResetState) {
    KeyDetector fresh;
    EXPECT_EQ(fresh.currentKey, -1);
    EXPECT_EQ(fresh.previousKey, -1);
    EXPECT_EQ(fresh.evaluations, 0);
    EXPECT_EQ(fresh.period, 0);
    EXPECT_EQ(fresh.noteTable, nullptr);
    EXPECT_EQ(fresh.random.state1(), 9360603);
    EXPECT_EQ(fresh.random.state2(), 3731712);

    detector.reset(44100, &table);
    detect(cMajor);
    const int32_t s1 = detector.random.state1();
    detector.reset(48000, &table);
    EXPECT_EQ(detector.period, 48000);
    EXPECT_EQ(detector.currentKey, -1);
    EXPECT_EQ(detector.evaluations, 0);
    EXPECT_EQ(detector.keyScores, Scores{});
    EXPECT_EQ(detector.keyCounts, Scores{});
    EXPECT_EQ(detector.random.state1(), s1) << "reset leaves the generator alone";
}

TEST_F(KeyDetectorTest, KeyScoreTables) {
    struct Case {
        NoteList notes;
        Scores scores;
        int32_t key;
    };
    const std::vector<Case> cases = {
        {cMajor, {2000, -1100, -600, 100, 400, 1400, -3000, 1300, 1400, -1100, -200, -600}, 0},
        {noteList({{9, 400}, {0, 300}, {4, 300}}),
         {1600, 100, 200, -1800, 1300, 1700, -2600, 1000, -300, 800, -200, -1800},
         5},
        {dMajor, {-200, -600, 2000, -1100, -600, 100, 400, 1400, -3000, 1300, 1400, -1100}, 2},
    };
    for (const Case& c : cases) {
        KeyDetector fresh;
        fresh.reset(0, &table);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), c.notes), c.key);
        EXPECT_EQ(fresh.keyScores, c.scores);
        EXPECT_EQ(fresh.evaluations, 1);
        EXPECT_EQ(fresh.keyCounts[c.key], 1);
    }
}

TEST_F(KeyDetectorTest, HistoryRewardTruncatesTowardZero) {
    parameters.set(Param::keydetector_KeyHistoryRewardFactor, 0.5);
    const NoteList notes = noteList({{0, 401}, {4, 300}, {7, 299}});
    EXPECT_EQ(detect(notes), 0);
    EXPECT_EQ(detector.keyScores,
              (Scores{2000, -1096, -604, 99, 403, 1401, -3000, 1299, 1401, -1099, -200, -604}));
    EXPECT_EQ(detect(notes), 0);
    // -1099 * 0.5 = -549.5 adds -549, not -550.
    EXPECT_EQ(detector.keyScores,
              (Scores{3000, -1644, -906, 148, 604, 2101, -4500, 1948, 2101, -1648, -300, -906}));
}

TEST_F(KeyDetectorTest, RelatedKeyRule) {
    struct Case {
        NoteList second;
        int32_t key;
        int32_t previousScore;
    };
    // After a C block, a block that scores C 1000 / G 1200 moves to G (C boosted to 1120);
    // one that scores C 1100 / G 1200 stays on C (boosted to 1220).
    const std::vector<Case> cases = {
        {noteList({{7, 400}, {2, 200}}), 7, 1120},
        {noteList({{7, 500}, {2, 100}}), 0, 1220},
    };
    for (const Case& c : cases) {
        KeyDetector fresh;
        fresh.reset(0, &table);
        ASSERT_EQ(fresh.detectKey(samplePosition(0), cMajor), 0);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), c.second), c.key);
        EXPECT_EQ(fresh.keyScores[0], c.previousScore);
        EXPECT_EQ(fresh.keyScores[7], 1200);
        EXPECT_EQ(fresh.previousKey, 0);
        EXPECT_EQ(fresh.keyCounts[c.key], c.key == 0 ? 2 : 1);
    }
}

TEST_F(KeyDetectorTest, RelatedKeyRuleNeedsAFourthOrFifth) {
    ASSERT_EQ(detect(cMajor), 0);
    EXPECT_EQ(detect(dMajor), 2);
    EXPECT_EQ(detector.keyScores[0], -200) << "no boost for a second";
}

TEST_F(KeyDetectorTest, SilentBlocks) {
    // The first evaluation of silence ends on key 0.
    EXPECT_EQ(detect(silent), 0);
    EXPECT_EQ(detector.keyScores, Scores{});
    // Silence after G goes back to G (0 >= 0 after the boost, 7 apart).
    const NoteList gMajor = noteList({{7, 400}, {11, 300}, {2, 300}});
    EXPECT_EQ(detect(gMajor), 7);
    EXPECT_EQ(detect(silent), 7);
    // Silence after D (2 apart from 0) changes to 0 while there are 10 evaluations or fewer.
    EXPECT_EQ(detect(dMajor), 2);
    EXPECT_EQ(detect(silent), 0);
    EXPECT_EQ(detector.evaluations, 5);
}

TEST_F(KeyDetectorTest, SilenceAfterTenEvaluationsKeepsTheKeyButCountsKeyZero) {
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(detect(dMajor), 2);
    EXPECT_EQ(detect(silent), 2);
    EXPECT_EQ(detector.keyCounts[0], 1) << "the count stays with the key of step 6";
    EXPECT_EQ(detector.keyCounts[2], 10);
}

TEST_F(KeyDetectorTest, HistoryRuleStartsAfterTenEvaluations) {
    // C# 400, D 300, F# 300 scores F# 1700 and D 1600 (4 apart, so no related-key rule).
    const NoteList nearD = noteList({{1, 400}, {2, 300}, {6, 300}});
    struct Case {
        int dBlocks;
        int32_t key;
    };
    for (const Case c : {Case{9, 6}, Case{10, 2}}) {
        KeyDetector fresh;
        fresh.reset(0, &table);
        for (int i = 0; i < c.dBlocks; ++i)
            ASSERT_EQ(fresh.detectKey(samplePosition(0), dMajor), 2);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), nearD), c.key) << c.dBlocks;
        EXPECT_EQ(fresh.keyScores[6], 1700);
        EXPECT_EQ(fresh.keyScores[2], 1600);
        EXPECT_EQ(fresh.keyCounts[6], 1);
    }
}

TEST_F(KeyDetectorTest, SparseEvaluationFollowsTheDraws) {
    // Draws 0.7048, 0.3732, 0.5720, 0.4608, 0.9570 against exp(-sqrt(seconds / 100)).
    detector.reset(44100, &table);
    struct Step {
        uint32_t sample;
        bool evaluates;
    };
    const std::vector<Step> steps = {
        {0, true},        // p = 1
        {4410000, false}, // 100 s: p = 0.3679 < 0.3732
        {1102500, true},  // 25 s: p = 0.6065 > 0.5720
        {44100, true},    // 1 s: p = 0.9048 > 0.4608
        {44100, false},   // 1 s: p = 0.9048 < 0.9570
    };
    int32_t evaluations = 0;
    for (const Step& step : steps) {
        const NoteList& notes = evaluations % 2 == 0 ? cMajor : dMajor;
        const int32_t keyBefore = detector.currentKey;
        const int32_t key = detect(notes, step.sample);
        if (step.evaluates)
            ++evaluations;
        EXPECT_EQ(detector.evaluations, evaluations) << step.sample;
        if (!step.evaluates) {
            EXPECT_EQ(key, keyBefore) << "a skipped block keeps a key with a positive score";
            EXPECT_EQ(detector.currentKey, keyBefore);
        }
    }
}

TEST_F(KeyDetectorTest, SkippedBlockNeedsAScoreAboveTheThreshold) {
    detector.reset(44100, &table);
    ASSERT_EQ(detect(cMajor, 0), 0);
    parameters.set(Param::keydetector_DetectThreshhold, 2000.9); // whole part 2000: not exceeded
    EXPECT_EQ(detect(cMajor, 4410000), -1);
    EXPECT_EQ(detector.currentKey, 0);
    EXPECT_EQ(detector.evaluations, 1);
}

TEST_F(KeyDetectorTest, SkipBeforeAnyEvaluationGivesNoKey) {
    detector.reset(44100, &table);
    EXPECT_EQ(detect(cMajor, 4410000), -1);
    EXPECT_EQ(detector.evaluations, 0);
}

TEST_F(KeyDetectorTest, PeriodZeroEvaluatesEveryBlock) {
    for (uint32_t sample : {0u, 4410000u, 441000000u, 0xFFFFFFFFu})
        detect(cMajor, sample);
    EXPECT_EQ(detector.evaluations, 4);
    EXPECT_EQ(detector.random.state1(), 9360603) << "no draws without a period";
}

TEST(NoteList, SilentBlockKeepsTheFirstSevenPitchClasses) {
    ParameterOverride parameters;
    const MidiReference table = flatTable();
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(table, -1, notes, topCount);
    EXPECT_EQ(topCount, 7);
    ASSERT_EQ(notes.size(), 7u);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(notes[i].noteIndex, middleCRow + i);
        EXPECT_EQ(notes[i].energy, 0.0);
        EXPECT_EQ(notes[i].weight, 0);
        EXPECT_DOUBLE_EQ(notes[i].frequency, table.rows[middleCRow + i].frequency);
    }
}

TEST(NoteList, SharesWeightsAndRankedOrder) {
    ParameterOverride parameters;
    MidiReference table = flatTable();
    table.rows[60 - 21].current = 4;                                  // C4
    table.rows[64 - 21].current = 1, table.rows[64 - 21].history = 2; // E4, energy 3
    table.rows[43 - 21].history = 3;                                  // G2: every octave folds in
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(table, -1, notes, topCount);
    ASSERT_EQ(notes.size(), 7u);
    const int32_t pitchClasses[7] = {0, 4, 7, 1, 2, 3, 5};
    const int32_t weights[7] = {400, 300, 300, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(notes[i].noteIndex, middleCRow + pitchClasses[i]) << i;
        EXPECT_EQ(notes[i].weight, weights[i]) << i;
    }
    EXPECT_DOUBLE_EQ(notes[0].energy, 0.4);
}

TEST(NoteList, WeightsComeFromTheKeptEntries) {
    ParameterOverride parameters;
    MidiReference table = flatTable();
    for (int32_t p = 0; p < 8; ++p)
        table.rows[middleCRow + p].current = 8 - p;
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(table, -1, notes, topCount);
    const int32_t weights[7] = {229, 200, 171, 143, 114, 86, 57};
    ASSERT_EQ(notes.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(notes[i].weight, weights[i]);
        EXPECT_DOUBLE_EQ(notes[i].energy, (8 - i) / 36.0);
    }
}

TEST(NoteList, EqualSharesNeedNotAddUpTo1000) {
    ParameterOverride parameters;
    MidiReference table = flatTable();
    for (int32_t p : {0, 4, 7})
        table.rows[middleCRow + p].current = 1;
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(table, -1, notes, topCount);
    EXPECT_EQ(notes[0].weight + notes[1].weight + notes[2].weight, 999);
}

TEST(NoteList, KeyBiasAndRegisterWeight) {
    struct Case {
        int32_t key;
        double bassBiasExp;
        double weightOfC;
        int32_t first;
        int32_t second;
        int32_t firstWeight;
        int32_t secondWeight;
    };
    const std::vector<Case> cases = {
        {-1, 1.0, 1.0, 0, 1, 500, 500}, // equal energies keep the lower pitch class first
        {7, 1.0, 1.0, 0, 1, 577, 423},  // C# lies outside G's scale mask 0xADD
        {0, 1.0, 1.0, 0, 1, 577, 423},  // and outside C's
        {2, 1.0, 1.0, 1, 0, 577, 423},  // D's scale holds C# but not C
        {-1, 1.0, 0.5, 1, 0, 667, 333}, // register weight 0.5 on C
        {-1, 2.0, 0.5, 1, 0, 800, 200}, // squared by the bass bias exponent
    };
    for (const Case& c : cases) {
        ParameterOverride parameters;
        parameters.set(Param::midiref_BassBiasExp, c.bassBiasExp);
        MidiReference table = flatTable();
        table.rows[middleCRow].current = 1;
        table.rows[middleCRow].registerWeight = c.weightOfC;
        table.rows[middleCRow + 1].current = 1;
        NoteList notes;
        int32_t topCount = 0;
        buildNoteList(table, c.key, notes, topCount);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(notes[0].noteIndex, middleCRow + c.first);
        EXPECT_EQ(notes[1].noteIndex, middleCRow + c.second);
        EXPECT_EQ(notes[0].weight, c.firstWeight);
        EXPECT_EQ(notes[1].weight, c.secondWeight);
    }
}

TEST(NoteList, ScaleMasks) {
    EXPECT_EQ(scaleMaskOfKey(0), 0xBB5);
    EXPECT_EQ(scaleMaskOfKey(7), 0xADD);
    EXPECT_EQ(scaleMaskOfKey(-1), 0);
}

TEST(NoteList, BadPitchClassIsAnOutOfRangeError) {
    ParameterOverride parameters;
    MidiReference table = flatTable();
    table.rows[5].pitchClass = 12;
    NoteList notes;
    int32_t topCount = 0;
    try {
        buildNoteList(table, -1, notes, topCount);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

} // namespace
