// The key decision: profile scores, the sparse evaluation and the history rules.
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

// Each pair is a pitch class, with 0 for C, and its weight. Both triads weigh 1000 in total and
// score 2000 on their own root.
const NoteList cMajor = noteList({{0, 400}, {4, 300}, {7, 300}});
const NoteList dMajor = noteList({{2, 400}, {6, 300}, {9, 300}});
// Silence here is seven entries of weight 0 and not an empty list, so every key scores 0.
const NoteList silent = noteList({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});

class KeyDetectorTest : public ::testing::Test {
protected:
    // Period 0 makes detectKey evaluate each block without drawing a random number, so the tests
    // of scores and rules do not depend on the generator. Tests of the sparse evaluation reset the
    // detector again with 44100.
    KeyDetectorTest() { detector.reset(0, &table); }

    int32_t detect(const NoteList& notes, uint32_t sample = 0) {
        return detector.detectKey(samplePosition(sample), notes);
    }

    // The detector is built from the parameters, so they must be declared before it: members are
    // initialised in declaration order. Some tests change a parameter on the existing detector and
    // expect the next detectKey to use the new value.
    ParameterValues parameters;
    MidiReference table = flatTable();
    KeyDetector detector{parameters};
};

TEST_F(KeyDetectorTest, ConstructionAndResetState) {
    KeyDetector fresh(parameters);
    EXPECT_EQ(fresh.currentKey(), -1);
    EXPECT_EQ(fresh.previousKey(), -1);
    EXPECT_EQ(fresh.evaluations(), 0);
    EXPECT_EQ(fresh.period(), 0);
    EXPECT_EQ(fresh.noteTable(), nullptr);
    EXPECT_EQ(fresh.random().state1(), 9360603);
    EXPECT_EQ(fresh.random().state2(), 3731712);

    detector.reset(44100, &table);
    detect(cMajor);
    // The block above has taken one draw, so the state has left its starting value and the last
    // check can tell a reset that keeps the generator from one that seeds it again.
    const int32_t s1 = detector.random().state1();
    detector.reset(48000, &table);
    EXPECT_EQ(detector.period(), 48000);
    EXPECT_EQ(detector.currentKey(), -1);
    EXPECT_EQ(detector.evaluations(), 0);
    EXPECT_EQ(detector.keyScores(), Scores{});
    EXPECT_EQ(detector.keyCounts(), Scores{});
    EXPECT_EQ(detector.random().state1(), s1) << "reset leaves the generator alone";
}

TEST_F(KeyDetectorTest, KeyScoreTables) {
    struct Case {
        NoteList notes;
        Scores scores;
        int32_t key;
    };
    // The D row is the C row moved up two places, as the scores turn with the root. The middle row
    // shows that the highest score decides and not the chord's root: A, C and E give F 1700, C
    // 1600 and A only 800, so the key is 5.
    const std::vector<Case> cases = {
        {cMajor, {2000, -1100, -600, 100, 400, 1400, -3000, 1300, 1400, -1100, -200, -600}, 0},
        {noteList({{9, 400}, {0, 300}, {4, 300}}),
         {1600, 100, 200, -1800, 1300, 1700, -2600, 1000, -300, 800, -200, -1800},
         5},
        {dMajor, {-200, -600, 2000, -1100, -600, 100, 400, 1400, -3000, 1300, 1400, -1100}, 2},
    };
    for (const Case& c : cases) {
        // A new detector for each case leaves no earlier key, so the related-key rule cannot act;
        // F after C would be 5 apart.
        KeyDetector fresh(parameters);
        fresh.reset(0, &table);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), c.notes), c.key);
        EXPECT_EQ(fresh.keyScores(), c.scores);
        EXPECT_EQ(fresh.evaluations(), 1);
        EXPECT_EQ(fresh.keyCounts()[c.key], 1);
    }
}

TEST_F(KeyDetectorTest, HistoryRewardTruncatesTowardZero) {
    parameters.set(Param::keydetector_KeyHistoryRewardFactor, 0.5);
    // Weights of 401 and 299 make several scores odd, so that half of them has a fraction to cut
    // off.
    const NoteList notes = noteList({{0, 401}, {4, 300}, {7, 299}});
    EXPECT_EQ(detect(notes), 0);
    EXPECT_EQ(detector.keyScores(),
              (Scores{2000, -1096, -604, 99, 403, 1401, -3000, 1299, 1401, -1099, -200, -604}));
    // The same block again scores its own value plus half of the stored one. On the positive side
    // 99 * 0.5 = 49.5 adds 49, which gives 148.
    EXPECT_EQ(detect(notes), 0);
    // -1099 * 0.5 = -549.5 adds -549, not -550.
    EXPECT_EQ(detector.keyScores(),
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
        KeyDetector fresh(parameters);
        fresh.reset(0, &table);
        ASSERT_EQ(fresh.detectKey(samplePosition(0), cMajor), 0);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), c.second), c.key);
        // The boost of 120 is written back to the stored score of C, while G keeps its plain 1200.
        // The count goes to the key chosen after the boost, so staying on C gives C its second
        // count.
        EXPECT_EQ(fresh.keyScores()[0], c.previousScore);
        EXPECT_EQ(fresh.keyScores()[7], 1200);
        EXPECT_EQ(fresh.previousKey(), 0);
        EXPECT_EQ(fresh.keyCounts()[c.key], c.key == 0 ? 2 : 1);
    }
}

TEST_F(KeyDetectorTest, RelatedKeyRuleNeedsAFourthOrFifth) {
    ASSERT_EQ(detect(cMajor), 0);
    EXPECT_EQ(detect(dMajor), 2);
    // D is 2 semitones from C, so C keeps the plain -200 it has in the D row of the score table.
    EXPECT_EQ(detector.keyScores()[0], -200) << "no boost for a second";
}

TEST_F(KeyDetectorTest, SilentBlocks) {
    // The first evaluation of silence ends on key 0.
    EXPECT_EQ(detect(silent), 0);
    EXPECT_EQ(detector.keyScores(), Scores{});
    // Silence after G goes back to G (0 >= 0 after the boost, 7 apart).
    const NoteList gMajor = noteList({{7, 400}, {11, 300}, {2, 300}});
    // The order of the calls matters from here on, because each block is decided against the key
    // that the call before it left.
    EXPECT_EQ(detect(gMajor), 7);
    EXPECT_EQ(detect(silent), 7);
    // Silence after D (2 apart from 0) changes to 0 while there are 10 evaluations or fewer.
    EXPECT_EQ(detect(dMajor), 2);
    EXPECT_EQ(detect(silent), 0);
    EXPECT_EQ(detector.evaluations(), 5);
}

TEST_F(KeyDetectorTest, SilenceAfterTenEvaluationsKeepsTheKeyButCountsKeyZero) {
    // Ten D blocks make the silent one evaluation 11, where silence no longer changes the key.
    // With all scores at 0, key 0 still takes the count, but D is returned.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(detect(dMajor), 2);
    EXPECT_EQ(detect(silent), 2);
    EXPECT_EQ(detector.keyCounts()[0], 1) << "the count stays with the key of step 6";
    EXPECT_EQ(detector.keyCounts()[2], 10);
}

TEST_F(KeyDetectorTest, HistoryRuleStartsAfterTenEvaluations) {
    // C# 400, D 300, F# 300 scores F# 1700 and D 1600 (4 apart, so no related-key rule).
    const NoteList nearD = noteList({{1, 400}, {2, 300}, {6, 300}});
    struct Case {
        int dBlocks;
        int32_t key;
    };
    // The last block is evaluation 10 in the first case and 11 in the second. Its scores are the
    // same both times, so the length of the history alone decides between F# and D.
    for (const Case c : {Case{9, 6}, Case{10, 2}}) {
        KeyDetector fresh(parameters);
        fresh.reset(0, &table);
        for (int i = 0; i < c.dBlocks; ++i)
            ASSERT_EQ(fresh.detectKey(samplePosition(0), dMajor), 2);
        EXPECT_EQ(fresh.detectKey(samplePosition(0), nearD), c.key) << c.dBlocks;
        EXPECT_EQ(fresh.keyScores()[6], 1700);
        EXPECT_EQ(fresh.keyScores()[2], 1600);
        // F# has the highest score and gets the count even where the history rule returns D.
        EXPECT_EQ(fresh.keyCounts()[6], 1);
    }
}

TEST_F(KeyDetectorTest, SparseEvaluationFollowsTheDraws) {
    // Draws 0.7048, 0.3732, 0.5720, 0.4608, 0.9570 against exp(-sqrt(seconds / 100)).
    detector.reset(44100, &table);
    struct Step {
        uint32_t sample;
        bool evaluates;
    };
    // The time is each sample divided by 44100, not the distance from the block before, so the
    // positions need not rise. Skipped blocks use up a draw too, so adding or removing a step
    // shifts the draws of those after it.
    const std::vector<Step> steps = {
        {0, true},        // p = 1
        {4410000, false}, // 100 s: p = 0.3679 < 0.3732
        {1102500, true},  // 25 s: p = 0.6065 > 0.5720
        {44100, true},    // 1 s: p = 0.9048 > 0.4608
        {44100, false},   // 1 s: p = 0.9048 < 0.9570
    };
    int32_t evaluations = 0;
    for (const Step& step : steps) {
        // Choosing the chord by the evaluation count gives both skipped blocks D while the key is
        // C, so evaluating one by mistake would change the key from 0 to 2.
        const NoteList& notes = evaluations % 2 == 0 ? cMajor : dMajor;
        const int32_t keyBefore = detector.currentKey();
        const int32_t key = detect(notes, step.sample);
        if (step.evaluates)
            ++evaluations;
        EXPECT_EQ(detector.evaluations(), evaluations) << step.sample;
        if (!step.evaluates) {
            EXPECT_EQ(key, keyBefore) << "a skipped block keeps a key with a positive score";
            EXPECT_EQ(detector.currentKey(), keyBefore);
        }
    }
}

TEST_F(KeyDetectorTest, SkippedBlockNeedsAScoreAboveTheThreshold) {
    detector.reset(44100, &table);
    // At sample 0 p is 1, so this block is evaluated and stores 2000 for C. The next one, at 100
    // s, has p = 0.3679 against the second draw of 0.3732 and is skipped.
    ASSERT_EQ(detect(cMajor, 0), 0);
    parameters.set(Param::keydetector_DetectThreshhold, 2000.9); // whole part 2000: not exceeded
    // The answer is -1 because 2000 does not exceed 2000, but the stored key stays at 0.
    EXPECT_EQ(detect(cMajor, 4410000), -1);
    EXPECT_EQ(detector.currentKey(), 0);
    EXPECT_EQ(detector.evaluations(), 1);
}

TEST_F(KeyDetectorTest, SkipBeforeAnyEvaluationGivesNoKey) {
    detector.reset(44100, &table);
    // The first draw, 0.7048, is above p = 0.3679 at 100 s, so the block is skipped with no
    // earlier key to fall back on.
    EXPECT_EQ(detect(cMajor, 4410000), -1);
    EXPECT_EQ(detector.evaluations(), 0);
}

TEST_F(KeyDetectorTest, PeriodZeroEvaluatesEveryBlock) {
    // The positions go up to the largest 32-bit value, and with period 0 none of them leads to a
    // skip.
    for (uint32_t sample : {0u, 4410000u, 441000000u, 0xFFFFFFFFu})
        detect(cMajor, sample);
    EXPECT_EQ(detector.evaluations(), 4);
    EXPECT_EQ(detector.random().state1(), 9360603) << "no draws without a period";
}

} // namespace
