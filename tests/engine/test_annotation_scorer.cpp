// Block scoring against an annotation: where the annotated chord ranks, the running
// mean, the point in force and its index, the revised-point signal, and a fresh start
// with every file read.
#include "engine/reference/annotation_scorer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

ChordValue chordOf(const std::string& text) {
    return processChordMap().parseChord(text);
}

class Scoring : public ::testing::Test {
protected:
    Scoring() {
        EXPECT_TRUE(scorer.readFile(folder.write("song.cho", "[100000] (C)\n[300000] (Am)\n[500000] (G)\n")));
    }

    // A block of a 44100 Hz run at the sample, with the candidates given.
    static DetectionResult resultWith(uint32_t sample,
                                      std::initializer_list<std::pair<const char*, int32_t>> chords) {
        DetectionResult r;
        r.sampleRate = 44100;
        r.position.type = timeSamples;
        r.position.u.sample = sample;
        for (const auto& [text, score] : chords) {
            ChordValue v = chordOf(text);
            r.chords.push_back(ChordScore(score, v.root, v.mask));
        }
        return r;
    }

    scratch::ScratchFolder folder{"scorer"};
    SessionState session;
    AnnotationScorer scorer{session.parameters};
};

TEST_F(Scoring, PointsOfTheFile) {
    const std::vector<ScorePoint>& points = scorer.points();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].chord, chordOf("C"));
    EXPECT_EQ(points[0].chordText, "C");
    EXPECT_EQ(points[1].sample, 300000);
    EXPECT_EQ(points[2].chord, chordOf("G"));
    EXPECT_EQ(points[3].sample, terminalSample);
    EXPECT_EQ(scorer.currentIndex(), -1);
    EXPECT_EQ(scorer.count(), 0.0);
    EXPECT_EQ(scorer.sum(), 0.0);
    EXPECT_EQ(scorer.lastBlockScore(), -1.0);
}

TEST_F(Scoring, RankRatioPerBlock) {
    struct BlockCase {
        uint32_t sample;
        std::vector<std::pair<const char*, int32_t>> chords;
        double blockScore;
    };
    const std::vector<BlockCase> cases = {
        {50000, {{"C", 85}, {"Am", 60}}, 1.0},          // annotated C: hit
        {250000, {{"C", 85}, {"Am", 60}}, 60.0 / 85.0}, // annotated Am: close
        {450000, {{"C", 85}, {"Am", 60}}, 0.0},         // annotated G: miss
        {450000, {}, 0.0},                              // nothing detected
        {450000, {{"C", 0}, {"G", 0}}, 0.0},            // best score not above 0
        {450000, {{"C", 10}, {"G", -5}}, 0.0},          // a negative ratio does not count
    };
    double sum = 0.0;
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        DetectionResult r = resultWith(c.sample, {});
        for (const auto& [text, score] : c.chords) {
            ChordValue v = chordOf(text);
            r.chords.push_back(ChordScore(score, v.root, v.mask));
        }
        scorer.score(r, 16384);
        sum += c.blockScore;
        ++count;
        EXPECT_DOUBLE_EQ(r.blockScore, c.blockScore);
        EXPECT_DOUBLE_EQ(scorer.lastBlockScore(), c.blockScore);
        EXPECT_DOUBLE_EQ(scorer.count(), count);
        EXPECT_DOUBLE_EQ(scorer.sum(), sum);
        EXPECT_DOUBLE_EQ(r.meanScore, sum / count);
    }
    EXPECT_EQ(scorer.currentIndex(), 2);
}

TEST_F(Scoring, BlockBeforeTheFirstPointIsNotCounted) {
    DetectionResult r = resultWith(0, {{"C", 85}});
    r.annotatedChord = chordOf("G");
    r.scorePointIndex = 5;
    EXPECT_FALSE(scorer.score(r, 16384));
    EXPECT_EQ(r.annotatedChord, ChordValue{});
    EXPECT_EQ(r.scorePointIndex, -1);
    EXPECT_DOUBLE_EQ(r.blockScore, -1.0);
    EXPECT_DOUBLE_EQ(r.meanScore, 0.0);
    EXPECT_DOUBLE_EQ(scorer.count(), 0.0);
    EXPECT_EQ(scorer.currentIndex(), -1);
}

TEST_F(Scoring, AnnotatedChordSampleAndIndexAreSet) {
    DetectionResult r = resultWith(250000, {{"Am", 50}});
    scorer.score(r, 16384);
    EXPECT_EQ(r.annotatedChord, chordOf("Am"));
    EXPECT_EQ(r.annotatedSample, 300000);
    EXPECT_EQ(r.scorePointIndex, 1);
}

TEST_F(Scoring, NoPointsLeavesTheBlockUnscored) {
    AnnotationScorer empty(session.parameters);
    DetectionResult r = resultWith(250000, {{"C", 85}});
    EXPECT_FALSE(empty.score(r, 16384));
    EXPECT_DOUBLE_EQ(r.blockScore, -1.0);
    EXPECT_EQ(r.scorePointIndex, -1);
    EXPECT_DOUBLE_EQ(empty.count(), 0.0);
}

TEST_F(Scoring, RevisedPointIsSignalledOncePerChange) {
    std::vector<int32_t> revised;
    for (uint32_t s : {50000u, 60000u, 250000u, 260000u}) {
        DetectionResult r = resultWith(s, {{"C", 85}});
        if (scorer.score(r, 16384)) {
            EXPECT_EQ(r.scorePointIndex, scorer.currentIndex());
            revised.push_back(r.scorePointIndex);
        }
    }
    ASSERT_EQ(revised, (std::vector<int32_t>{0, 1}));
    // What the run's revised-point line shows of them.
    const ScorePoint& first = scorer.points()[0];
    EXPECT_EQ(first.sample, 100000);
    EXPECT_EQ(first.chordText, "C");
    EXPECT_EQ(first.keyText, "");
    EXPECT_EQ(first.comment, "");
    const ScorePoint& second = scorer.points()[1];
    EXPECT_EQ(second.sample, 300000);
    EXPECT_EQ(second.chordText, "Am");
}

TEST_F(Scoring, WindowFollowsTheSessionParameterAndTheResultsRate) {
    // 44100 Hz and the built-in window (33704 frames): 49912 is the first block for C.
    DetectionResult before = resultWith(49911, {{"C", 85}});
    scorer.score(before, 16384);
    EXPECT_EQ(before.scorePointIndex, -1);
    // The parameter is read at every block: 1000 ms puts the point in force earlier.
    session.parameters.set(Param::paramfile_SampleWindowSize, 1000);
    DetectionResult wider = resultWith(39616, {{"C", 85}});
    EXPECT_TRUE(scorer.score(wider, 16384));
    EXPECT_EQ(wider.scorePointIndex, 0);
    // At 22050 Hz the same parameter spans 22 x 1000 frames only.
    DetectionResult slower = resultWith(39616, {{"C", 85}});
    slower.sampleRate = 22050;
    scorer.score(slower, 16384);
    EXPECT_EQ(slower.scorePointIndex, -1);
    // A longer block reaches further.
    DetectionResult longer = resultWith(39616, {{"C", 85}});
    longer.sampleRate = 22050;
    scorer.score(longer, 16384 + 22000);
    EXPECT_EQ(longer.scorePointIndex, 0);
}

TEST_F(Scoring, EveryFileReadStartsTheScoreOver) {
    DetectionResult r = resultWith(250000, {{"Am", 50}});
    scorer.score(r, 16384);
    ASSERT_EQ(scorer.count(), 1.0);
    EXPECT_TRUE(scorer.readFile(folder.write("other.cho", "[200000] (G)\n")));
    EXPECT_EQ(scorer.points().size(), 2u);
    EXPECT_EQ(scorer.currentIndex(), -1);
    EXPECT_EQ(scorer.count(), 0.0);
    EXPECT_EQ(scorer.sum(), 0.0);
    EXPECT_EQ(scorer.lastBlockScore(), -1.0);
    DetectionResult again = resultWith(250000, {{"G", 50}});
    EXPECT_TRUE(scorer.score(again, 16384));
    EXPECT_EQ(again.blockScore, 1.0);

    // A file that cannot be read leaves no points; one with a bad line keeps those before it.
    EXPECT_FALSE(scorer.readFile(folder / "absent.cho"));
    EXPECT_TRUE(scorer.points().empty());
    EXPECT_EQ(scorer.count(), 0.0);
    EXPECT_THROW(scorer.readFile(folder.write("bad.cho", "[100] (C)\n[200] (H)\n")), MultimediaException);
    ASSERT_EQ(scorer.points().size(), 1u);
    EXPECT_EQ(scorer.points()[0].sample, 100);
}

} // namespace
