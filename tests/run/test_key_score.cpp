// Key scores against hand-computed cases (the weighted score's relations, the local
// accuracy's padding, gaps and X) and the reading of key and key-lab files, with the
// texts for what does not read.
#include "run/key_score.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "run/key_labels.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// Tonics are counted in semitones from C, so 0 is C, 7 is G and 9 is A; the flag is true for
// minor.
constexpr MusicalKey major(int32_t tonic) {
    return {tonic, false};
}
constexpr MusicalKey minor(int32_t tonic) {
    return {tonic, true};
}
// The default key stands for "no key", which the files write as X.
constexpr MusicalKey none{};

TEST(KeyScore, WeightedScoreOfTheRelatedKeys) {
    struct Case {
        MusicalKey reference;
        MusicalKey estimate;
        double score;
    };
    // The reference comes first, and the order matters for the fifth: the estimate has to be 7
    // semitones above, modulo 12, and in the same mode. From A minor, 9 + 7 = 16 gives 4, so E
    // minor scores 0.5 while E major scores nothing. The relative major of a minor key is 3
    // higher: 9 + 3 = 12 gives 0. Agreeing that there is no key is a full hit.
    const Case cases[] = {
        {major(0), major(0), 1.0}, {major(0), major(7), 0.5}, // a fifth above
        {major(0), major(5), 0.0},                            // a fifth below is no relation
        {major(0), minor(9), 0.3}, {minor(9), major(0), 0.3}, // relative keys both ways
        {major(0), minor(0), 0.2}, {minor(9), major(9), 0.2}, // parallel
        {minor(9), minor(4), 0.5}, {major(0), minor(4), 0.0}, {minor(9), major(4), 0.0},
        {none, none, 1.0},         {none, major(0), 0.0},     {major(0), none, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(weightedKeyScore(c.reference, c.estimate), c.score)
            << keyText(c.reference) << " / " << keyText(c.estimate);
}

TEST(KeyScore, LocalAccuracyLeavesReferenceXOutAndPadsTheEstimateWithNoKey) {
    KeyScore score;
    // The first list is the reference, the second the estimate; each span is start, end and key.
    score.addLocal({{0, 10, major(0)}, {10, 12, none}, {12, 20, major(7)}},
                   {{0, 8, major(0)}, {8, 15, major(7)}});
    // 0-10 and 12-20 weighed; 0-8 and 12-15 right; 15-20 padded.
    EXPECT_DOUBLE_EQ(score.local().weighed, 18.0);
    // Right are 8 + 3 = 11 of 10 + 8 = 18 seconds. The estimate's G major from 8 to 10 counts as
    // wrong, but from 10 to 12 it costs nothing because the reference has X there. The time from
    // 15 to 20 counts as missed.
    EXPECT_DOUBLE_EQ(score.local().share(), 11.0 / 18.0);
    KeyScore nothing;
    // An estimate without any reference adds no time to the total.
    nothing.addLocal({}, {{0, 8, major(0)}});
    EXPECT_DOUBLE_EQ(nothing.local().weighed, 0.0);
}

TEST(KeyScore, CorpusFiguresAreTheMeanOfTheGlobalsAndTimeWeightedLocally) {
    KeyScore a;
    a.addGlobal(major(0), major(7));
    a.addLocal({{0, 1, major(0)}}, {{0, 1, major(0)}});
    KeyScore b;
    b.addGlobal(minor(2), minor(2));
    // C major and D minor aside, the parallel key earns nothing here: D major against D minor is
    // simply wrong, since the local figure knows no partial credit.
    b.addLocal({{0, 3, minor(2)}}, {{0, 3, major(2)}});
    a.add(b);
    EXPECT_EQ(a.globalCount(), 2);
    // The fifth gives 0.5 and the exact hit 1.0, so the mean is 0.75.
    EXPECT_DOUBLE_EQ(a.weighted(), 0.75);
    // One right second out of 1 + 3. Averaging the two shares of 1 and 0 would give 0.5 instead,
    // so this tells the two ways of adding apart.
    EXPECT_DOUBLE_EQ(a.local().share(), 0.25);
    // A score with no keys added gives 0 and not the result of a division by zero.
    EXPECT_DOUBLE_EQ(KeyScore{}.weighted(), 0.0);
}

TEST(KeyLabels, KeyFilesReadTheirSpellingsAndNameWhatDoesNot) {
    const scratch::ScratchFolder folder("key-labels");
    struct Good {
        const char* text;
        MusicalKey key;
    };
    // Between them these cover tab and space, a missing final newline, CRLF, a lower-case tonic,
    // and comment and blank lines. Flats and sharps meet on one number: Gb and F# are both 6. The
    // "#" opens a comment at the start of a line but is a sharp within "f#".
    const Good goods[] = {
        {"A\tminor\n", minor(9)},
        {"Db major", major(1)},
        {"f# minor\r\n", minor(6)},
        {"X\n", none},
        {"# global key\n\nBb\tmajor\n", major(10)},
        {"Gb major", major(6)},
    };
    for (const Good& good : goods)
        EXPECT_EQ(readKeyFile(folder.write("good.key", good.text).string()), good.key) << good.text;

    struct Bad {
        const char* text;
        const char* error;
    };
    // BAD holds the place of the file's path, which is known only once the file is written. Errors
    // in a line name that line; a wrong number of keys concerns the whole file and names none.
    const Bad bads[] = {
        {"H major\n", "invalid line in key file BAD, line 1: unknown tonic \"H\""},
        {"C dorian\n", "invalid line in key file BAD, line 1: the mode is major or minor, not \"dorian\""},
        {"C\n", "invalid line in key file BAD, line 1: a key is a tonic and a mode (\"C major\") or X"},
        {"C major\nG major\n", "invalid key file BAD: it holds 2 keys, not one"},
        {"", "invalid key file BAD: it holds 0 keys, not one"},
    };
    for (const Bad& bad : bads) {
        const std::string path = folder.write("bad.key", bad.text).string();
        std::string expected = bad.error;
        // Replaces the first three-letter BAD, so each expected text must contain it: without a
        // match, replace throws out_of_range.
        expected.replace(expected.find("BAD"), 3, path);
        try {
            readKeyFile(path);
            // Reached only when the call has not thrown, so a bad file that is accepted fails the
            // test and does not pass unnoticed.
            ADD_FAILURE() << bad.text;
        } catch (const TextException& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_THROW(readKeyFile((folder / "absent.key").string()), TextException);
}

TEST(KeyLabels, KeyLabFilesReadSpansInOrder) {
    const scratch::ScratchFolder folder("key-labels");
    // Tabs and spaces both separate fields, touching spans are accepted, and so is the small gap
    // between 14 and 14.0005.
    const std::vector<KeySpan> spans = readKeyLabFile(
        folder.write("a.key.lab", "# spans\n0.000\t12.5\tC major\r\n12.5\t14\tX\n14.0005 20 a minor\n")
            .string());
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].key, major(0));
    EXPECT_DOUBLE_EQ(spans[0].end, 12.5);
    EXPECT_EQ(spans[1].key, none);
    EXPECT_EQ(spans[2].key, minor(9));
    EXPECT_EQ(spans[2].line, 4);

    // Each pair is a file's text and the end of its message. "0 1" lacks the key field and breaks
    // the line's form, whereas "0 1 C" has one and fails only as a key. The last pair overlaps
    // between 1 and 2, and the message names both lines.
    const char* const bads[][2] = {
        {"0 x C major\n", ", line 1 (start end key expected)"},
        {"2 1 C major\n", ", line 1 (start end key expected)"},
        {"0 1\n", ", line 1 (start end key expected)"},
        {"0 1 C\n", ", line 1: a key is a tonic and a mode (\"C major\") or X"},
        {"0 2 C major\n1 3 G major\n", ", line 2: it starts before line 1 ends"},
    };
    for (const auto& [text, ending] : bads) {
        const std::string path = folder.write("bad.key.lab", text).string();
        try {
            readKeyLabFile(path);
            ADD_FAILURE() << text;
        } catch (const TextException& e) {
            EXPECT_EQ(std::string(e.what()), "invalid line in key file " + path + ending) << text;
        }
    }
}

} // namespace
