// Chord symbol recall against hand-computed cases: the fitting of the estimate to the
// reference, "N" and "X", the major/minor reduction, gaps, inversions; the labels the
// program writes read back as the chords they name; and the csv-header score rows.
#include "run/chord_recall.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "engine/chord_map.h"
#include "engine/reference/harte_chord.h"
#include "run/harte_label.h"
#include "run/scores_table.h"

using namespace tonalyx;

namespace {

using Segments = std::vector<LabSegment>;

// Each case is scored over its reference's time and checked against figures worked out by hand.
// Root and majmin are fractions of their own weighed seconds, so a chord left out of one does not
// touch the other: C:dim keeps 4 s for root but leaves 2 s for majmin.
TEST(ChordRecall, HandComputedCases) {
    struct Case {
        const char* name;
        Segments reference;
        Segments estimate;
        double root;
        // Seconds of the reference that count for the root. X does not count, so X for 2 s before
        // D:min for 1 s leaves 1.
        double rootWeighed;
        // Is 0 when nothing is weighed, as for A:sus4 and A:5, rather than the result of dividing
        // by zero.
        double majmin;
        // Smaller than rootWeighed where the reference has something other than a major or minor
        // chord or N. In the inversions case C:min/2 drops out because of its added bass, which
        // leaves 2 of 3 s.
        double majminWeighed;
    };
    // In the first case the change comes at 1 s instead of 2 s, so 0-1 and 2-4 match, 3 of 4 s or
    // 0.75. In the gap case the reference holds C:maj until 2 s, so an estimate of C:maj
    // throughout matches 2 of 3 s.
    const Case cases[] = {
        {"one change late",
         {{0, 2, "C:maj"}, {2, 4, "A:min"}},
         {{0, 1, "C:maj"}, {1, 3, "A:min"}, {3, 4, "A:min"}},
         0.75,
         4,
         0.75,
         4},
        {"sevenths reduce to triads, dim is left out",
         {{0, 2, "C:maj7"}, {2, 4, "C:dim"}},
         {{0, 4, "C:maj"}},
         1.0,
         4,
         1.0,
         2},
        {"N matches N",
         {{0, 1, "N"}, {1, 3, "G:7"}},
         {{0, 0.5, "N"}, {0.5, 3, "G:maj"}},
         2.5 / 3,
         3,
         2.5 / 3,
         3},
        {"X is left out", {{0, 2, "X"}, {2, 3, "D:min"}}, {{0, 3, "D:min"}}, 1.0, 1, 1.0, 1},
        {"estimate cut to the reference",
         {{1, 3, "E:min"}},
         {{0, 2, "E:min"}, {2, 5, "E:maj"}},
         1.0,
         2,
         0.5,
         2},
        {"short estimate padded with N", {{0, 4, "F:maj"}}, {{0, 2, "F:maj"}}, 0.5, 4, 0.5, 4},
        {"late estimate padded with N", {{0, 4, "F:maj"}}, {{1, 4, "F:maj"}}, 0.75, 4, 0.75, 4},
        {"a gap keeps the label before it",
         {{0, 1, "C:maj"}, {2, 3, "G:maj"}},
         {{0, 3, "C:maj"}},
         2.0 / 3,
         3,
         2.0 / 3,
         3},
        {"the written sixth is a major triad", {{0, 1, "C:maj"}}, {{0, 1, "C:maj6"}}, 1.0, 1, 1.0, 1},
        {"augmented seventh is no major triad", {{0, 1, "C:maj"}}, {{0, 1, "C:(3,#5,b7)"}}, 1.0, 1, 0.0, 1},
        {"inversions: the bass joins the tones",
         {{0, 1, "C:maj/5"}, {1, 2, "C:maj/b7"}, {2, 3, "C:min/2"}},
         {{0, 3, "C:maj"}},
         1.0,
         3,
         1.0,
         2},
        {"sus and power chords count at the root only",
         {{0, 1, "A:sus4"}, {1, 2, "A:5"}},
         {{0, 2, "A:min"}},
         1.0,
         2,
         0.0,
         0},
        {"wrong root, right quality", {{0, 2, "D:maj"}}, {{0, 2, "E:maj"}}, 0.0, 2, 0.0, 2},
        {"no estimate at all", {{0, 2, "D:maj"}, {2, 3, "N"}}, {}, 1.0 / 3, 3, 1.0 / 3, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        // The name ref.lab is used in messages, and false asks for a warning instead of an
        // exception when a label cannot be read.
        const ChordRecall r = chordRecall(c.reference, c.estimate, "ref.lab", false, warnings);
        // Values such as 2.5 / 3 have no exact binary form, hence the tolerance.
        EXPECT_NEAR(r.root(), c.root, 1e-12) << c.name;
        EXPECT_NEAR(r.rootWeighed, c.rootWeighed, 1e-12) << c.name;
        EXPECT_NEAR(r.majmin(), c.majmin, 1e-12) << c.name;
        EXPECT_NEAR(r.majminWeighed, c.majminWeighed, 1e-12) << c.name;
        // Leaving X or A:5 out of a figure is no reading problem and must not be reported as one.
        EXPECT_TRUE(warnings.empty()) << c.name;
    }
}

// Cmaj7 has no colon after the root. Its second is taken out of the weighed time, so the recall is
// 1 of 1 s and not 1 of 2 s; with strict set, the same input throws.
TEST(ChordRecall, UnreadableReferenceLabelsAreLeftOutOrFailWhenStrict) {
    const Segments reference = {{0, 1, "C:maj", 1}, {1, 2, "Cmaj7", 2}};
    const Segments estimate = {{0, 2, "C:maj"}};
    std::vector<std::string> warnings;
    const ChordRecall r = chordRecall(reference, estimate, "ref.lab", false, warnings);
    EXPECT_DOUBLE_EQ(r.rootWeighed, 1.0);
    EXPECT_DOUBLE_EQ(r.root(), 1.0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "chord label \"Cmaj7\" is not in Harte's notation: ref.lab, line 2 (left out like X)");
    EXPECT_THROW(chordRecall(reference, estimate, "ref.lab", true, warnings), MultimediaException);
}

// Files are joined by adding up matched and weighed seconds: 1 of 1 s and 0 of 3 s give 1 / 4. A
// ChordRecall with nothing in it gives 0.
TEST(ChordRecall, CorpusFiguresAreTimeWeighted) {
    std::vector<std::string> warnings;
    ChordRecall corpus;
    corpus.add(chordRecall({{0, 1, "C:maj"}}, {{0, 1, "C:maj"}}, "a.lab", false, warnings));
    corpus.add(chordRecall({{0, 3, "C:maj"}}, {{0, 3, "D:maj"}}, "b.lab", false, warnings));
    EXPECT_DOUBLE_EQ(corpus.root(), 0.25); // not the mean of 1 and 0
    EXPECT_DOUBLE_EQ(ChordRecall{}.root(), 0.0);
}

// One second of each pair at every mir_eval level, in ChordLevel's order (root, thirds,
// thirds_inv, triads, triads_inv, tetrads, tetrads_inv, majmin, majmin_inv, sevenths,
// sevenths_inv, mirex): '1' matched, '0' weighed and missed, '-' left out.
TEST(ChordRecall, EveryMirEvalLevelLabelByLabel) {
    struct Case {
        const char* reference;
        const char* estimate;
        const char* levels;
    };
    // C:maj7 against C:maj reads like this: root, both thirds and both triads match, both tetrads
    // miss for want of the seventh, both majmin levels match, both sevenths levels miss, and mirex
    // matches on three shared pitch classes. C:maj/3 against C:maj matches wherever the bass is
    // ignored and misses at each level ending in _inv.
    const Case cases[] = {
        {"C:maj", "C:maj", "111111111111"},
        {"C:maj7", "C:maj", "111110011001"},
        {"C:min", "C:dim", "111000000000"},
        {"C:dim", "C:dim", "1111111----1"},
        {"C:maj/3", "C:maj", "110101010101"},
        {"C:maj/2", "C:maj", "1100000----1"}, // the bass joins the tones: no major triad
        {"C:maj/b7", "C:7", "110101010101"},  // reads as C:7 over its seventh
        {"C:9", "C:7", "111111111111"},       // mir_eval's 9 has no ninth
        {"C:sus4", "C:maj", "1110000----0"},
        {"C:5", "C:maj", "1110000-----"},     // two pitch classes: no MIREX comparison
        {"A:min7", "C:maj6", "000000000001"}, // four pitch classes shared
        {"B:hdim7", "D:min", "0000000----1"},
        {"N", "N", "111111111111"},
        {"N", "C:maj", "000000000000"},
        {"C:maj", "N", "000000000000"},
        {"X", "C:maj", "------------"},
        {"C:maj", "X", "000000000001"},      // mir_eval's X holds every pitch class
        {"N", "X", "100000000001"},          // neither has a root
        {"C:Maj", "C:maj", "------------"},  // mir_eval reads lower-case shorthands only
        {"C:maj", "C(3,5)", "000000000001"}, // nor a bare list without ':', so X
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const ChordRecall r =
            chordRecall({{0, 1, c.reference}}, {{0, 1, c.estimate}}, "ref.lab", false, warnings);
        std::string levels;
        // The position in the string is the level's index, so a change in ChordLevel's order or in
        // the number of levels fails here.
        for (size_t i = 0; i < chordLevelCount; ++i) {
            const WeighedSeconds& seconds = r.levels[i];
            // The weighed time is tested first, since a level that is left out has no matched time
            // either. The segment lasts exactly one second, so comparing with 1.0 is exact.
            levels += seconds.weighed == 0.0 ? '-' : seconds.matched == 1.0 ? '1' : '0';
        }
        EXPECT_EQ(levels, c.levels) << c.reference << " / " << c.estimate;
    }
}

// As an estimate C:9 matches C:maj; as a reference its second is weighed, which gives 2.0 for the
// two segments.
TEST(ChordRecall, TheRootAndMajminFiguresAreMirEvalsAlsoForAWrittenNinth) {
    // mir_eval's C:9 is a dominant seventh (its ninth is not among the tones compared).
    std::vector<std::string> warnings;
    const ChordRecall estimated = chordRecall({{0, 1, "C:maj"}}, {{0, 1, "C:9"}}, "ref.lab", false, warnings);
    EXPECT_DOUBLE_EQ(estimated.majmin(), 1.0);
    EXPECT_DOUBLE_EQ(estimated.level(ChordLevel::Majmin), 1.0);
    const ChordRecall referenced =
        chordRecall({{0, 1, "C:9"}, {1, 2, "C:maj"}}, {{0, 2, "C:maj"}}, "ref.lab", false, warnings);
    EXPECT_DOUBLE_EQ(referenced.majminWeighed, 2.0);
    // The same seconds are kept twice, in members of their own and in the array of levels, and the
    // two must not drift apart.
    EXPECT_DOUBLE_EQ(referenced.majminWeighed, referenced.at(ChordLevel::Majmin).weighed);
    EXPECT_DOUBLE_EQ(referenced.rootMatched, referenced.at(ChordLevel::Root).matched);
    EXPECT_TRUE(warnings.empty());
}

TEST(ChordRecall, LevelsAreTimeWeightedOverTheFittedEstimate) {
    std::vector<std::string> warnings;
    // Reference from 1 to 5 with a gap (3-4 keeps E:min); the estimate starts late and
    // reaches beyond the end.
    const ChordRecall r = chordRecall({{1, 3, "E:min"}, {4, 5, "A:7"}}, {{2, 3.5, "E:min"}, {3.5, 9, "A:7"}},
                                      "ref.lab", false, warnings);
    // 1-2 padded N, 2-3.5 E:min right, 3.5-4 A:7 against E:min, 4-5 right.
    EXPECT_DOUBLE_EQ(r.level(ChordLevel::Root), 2.5 / 4);
    // E:min and A:7 both count at this level, so the whole span is weighed: 3 s from 1 to 4 with
    // the gap filled, and 1 s from 4 to 5.
    EXPECT_DOUBLE_EQ(r.at(ChordLevel::Sevenths).weighed, 4.0);
    EXPECT_DOUBLE_EQ(r.root(), 2.5 / 4); // the program's own root agrees here
}

// The overseg figure falls when the estimate splits a reference chord, underseg when it runs two
// together, and seg is the smaller of the two.
TEST(ChordRecall, SegmentationMergesEqualNeighboursAndTakesTheWorseDirection) {
    struct Case {
        const char* name;
        Segments reference;
        Segments estimate;
        double overseg;
        double underseg;
    };
    // For each segment the part outside its best overlap is lost. In the first case the estimate
    // merges to C:maj 0-1 and G:maj 1-4, so the reference's C:maj loses 1 s and its G:maj nothing:
    // 1 - 1 / 4 = 0.75. Without the merge G:maj would lose a second too, giving 0.5.
    const Case cases[] = {
        {"boundaries a second off",
         {{0, 2, "C:maj"}, {2, 4, "G:maj"}},
         {{0, 1, "C:maj"}, {1, 3, "G:maj"}, {3, 4, "G:maj"}},
         0.75,
         0.75},
        {"one chord for two: under-segmented",
         {{0, 2, "C:maj"}, {2, 4, "G:maj"}},
         {{0, 4, "C:maj"}},
         1.0,
         0.5},
        {"equal neighbours are one", {{0, 4, "C:maj"}}, {{0, 2, "C:maj"}, {2, 4, "C"}}, 1.0, 1.0},
        {"reduced ninths differ from sevenths", {{0, 4, "C:7"}}, {{0, 1, "C:9"}, {1, 4, "C:7"}}, 0.75, 1.0},
        {"the padding counts as N", {{0, 4, "C:maj"}}, {{0, 3, "C:maj"}}, 0.75, 1.0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const ChordRecall r = chordRecall(c.reference, c.estimate, "ref.lab", false, warnings);
        EXPECT_NEAR(r.overseg(), c.overseg, 1e-12) << c.name;
        EXPECT_NEAR(r.underseg(), c.underseg, 1e-12) << c.name;
        EXPECT_NEAR(r.seg(), std::min(c.overseg, c.underseg), 1e-12) << c.name;
    }
    // A corpus weighs each file by its reference's span.
    std::vector<std::string> warnings;
    ChordRecall corpus = chordRecall({{0, 1, "C:maj"}}, {{0, 1, "C:maj"}}, "a.lab", false, warnings);
    corpus.add(chordRecall({{0, 2, "C:maj"}, {2, 4, "G:maj"}}, {{0, 4, "C:maj"}}, "b.lab", false, warnings));
    // The first file has 1 over 1 s and the second 0.5 over 4 s, so the result is 3 / 5, where a
    // plain mean would give 0.75.
    EXPECT_DOUBLE_EQ(corpus.seg(), (1.0 * 1 + 0.5 * 4) / 5);
}

// Goes through the chord map itself on all twelve roots, so a type added there fails here until
// its label can be read back.
TEST(ChordRecall, EveryWrittenLabelReadsBackAsItsChord) {
    for (const auto& [mask, type] : processChordMap()) {
        for (int32_t root = 0; root < 12; ++root) {
            const std::string label = harteLabel(ChordValue{root, mask});
            HarteChord chord;
            std::string why;
            ASSERT_TRUE(parseHarteChord(label, chord, why)) << label << ": " << why;
            EXPECT_EQ(chordTypeOf(chord), (ChordValue{root, mask})) << label;
        }
    }
}

// Writes one row in the longer and the older form, compares the text, and reads both back.
TEST(ScoresTable, RowsOfBothFormsReadBackAndQuoteTheirFields) {
    ScoreRow row;
    row.score = 0.740898;
    // The inner quotes have to be doubled and the comma must stay inside its field, which
    // splitting at commas alone would get wrong.
    row.experiment = "run \"7\", take 2";
    row.file = "corpus/a, b.wav";
    row.parameters = "9e78088bcf525bb0";
    row.seconds = 28.0;
    row.evaluated = true;
    row.recall.rootMatched = 3.0;
    row.recall.rootWeighed = 4.0;
    row.recall.majminMatched = 1.0;
    row.recall.majminWeighed = 2.0;
    // The other levels are left at zero and are still written, so the text below has zeros between
    // the 0.25 of this level and the 0.75 of the segmentation.
    row.recall.levels[static_cast<size_t>(ChordLevel::Sevenths)] = {1.0, 4.0};
    row.recall.segmentation = {3.0, 4.0};
    const std::string older = olderScoreRowText(row);
    // The recall columns are worked out from the seconds: 3 / 4 with its 4 s for root, then 1 / 2
    // with its 2 s for majmin. Ratios have six decimals and seconds three.
    EXPECT_EQ(older,
              "\"0.740898\",\"run \"\"7\"\", take 2\",\"corpus/a, b.wav\",\"9e78088bcf525bb0\",\"28.000\","
              "\"0.750000\",\"4.000\",\"0.500000\",\"2.000\"\n");
    const std::string text = scoreRowText(row);
    // The longer form begins with the older one's fields. The newline is cut off because more
    // columns follow at that point.
    EXPECT_EQ(text.substr(0, older.size() - 1), older.substr(0, older.size() - 1));
    // A row is passed on without its newline here, as it is to readScoreRow, and the newline is
    // put back for the comparison.
    EXPECT_EQ(olderFormOf(text.substr(0, text.size() - 1)) + "\n", older);
    EXPECT_NE(text.find(",\"0.250000\",\"4.000\",\"0.000000\",\"0.000\",\"0.000000\",\"0.000\",\"0.000000\","
                        "\"0.000000\",\"0.750000\",\"4.000\"\n"),
              std::string::npos)
        << text;
    ScoreRow back;
    ASSERT_TRUE(readScoreRow(text.substr(0, text.size() - 1), back));
    EXPECT_EQ(back.experiment, row.experiment);
    EXPECT_EQ(back.file, row.file);
    EXPECT_DOUBLE_EQ(back.recall.root(), 0.75);
    EXPECT_DOUBLE_EQ(back.recall.majminWeighed, 2.0);
    EXPECT_DOUBLE_EQ(back.recall.level(ChordLevel::Sevenths), 0.25);
    EXPECT_DOUBLE_EQ(back.recall.seg(), 0.75);
    EXPECT_TRUE(back.allLevels);
    // The same object still holds the longer row, so reading the older form also has to set
    // allLevels back to false.
    ASSERT_TRUE(readScoreRow(older.substr(0, older.size() - 1), back));
    EXPECT_TRUE(back.evaluated);
    EXPECT_FALSE(back.allLevels);
    EXPECT_DOUBLE_EQ(back.recall.majmin(), 0.5);
    row.evaluated = false;
    for (const std::string& unevaluated : {scoreRowText(row), olderScoreRowText(row)}) {
        ASSERT_TRUE(readScoreRow(unevaluated.substr(0, unevaluated.size() - 1), back)) << unevaluated;
        EXPECT_FALSE(back.evaluated);
    }
    // A row with too few fields is refused instead of being filled up.
    EXPECT_FALSE(readScoreRow("\"0.5\",\"x\"", back));
    // The first field swallows the comma, and its closing quote is then followed by x instead of a
    // separator.
    EXPECT_FALSE(readScoreRow("\"0.5,\"x\",\"f\",\"h\",\"1\",\"\",\"\",\"\",\"\"", back));
}

} // namespace
