// .lab chord annotations: the line reader's rules and errors, and the score points made
// of them (sample positions, "N", gaps, labels outside the vocabulary, strict reading).
#include "engine/reference/lab_annotations.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// Returns the text of the reader's exception, or an empty string when the bytes were read without
// one, so a comparison with a full message also fails if nothing was thrown.
std::string errorOf(const scratch::ScratchFolder& folder, const std::string& bytes) {
    const auto path = folder.write("ref.lab", bytes);
    std::vector<LabSegment> segments;
    try {
        readLabSegments(path.string(), segments);
    } catch (const TextException& e) {
        return e.what();
    }
    return "";
}

TEST(LabFile, LinesReadWithAnyBlanksLineEndsCommentsAndAByteOrderMark) {
    scratch::ScratchFolder folder("lab");
    // The bytes mix CRLF, LF and a lone CR as line ends, tabs and runs of blanks as separators,
    // leading blanks, and a last line without an end.
    const auto path =
        folder.write("ref.lab", "\xEF\xBB\xBF# made by hand\r\n0 1.5\tN\r\n\n1.5   3.25 A:min7\r"
                                "  3.25 4 C:maj/3\n4e0 5 X");
    std::vector<LabSegment> segments;
    ASSERT_TRUE(readLabSegments(path.string(), segments));
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].label, "N");
    EXPECT_EQ(segments[0].line, 2);
    EXPECT_DOUBLE_EQ(segments[1].start, 1.5);
    EXPECT_DOUBLE_EQ(segments[1].end, 3.25);
    EXPECT_EQ(segments[1].label, "A:min7");
    EXPECT_EQ(segments[2].label, "C:maj/3");
    EXPECT_EQ(segments[2].line, 5);
    EXPECT_DOUBLE_EQ(segments[3].start, 4.0);
    EXPECT_EQ(segments[3].line, 6);

    std::vector<LabSegment> none;
    // A missing file is reported by the return value, not by an exception.
    EXPECT_FALSE(readLabSegments((folder / "missing.lab").string(), none));
}

TEST(LabFile, ALineOfAnotherFormFailsNamingFileAndLine) {
    scratch::ScratchFolder folder("lab");
    const std::string path = (folder / "ref.lab").string();
    for (const char* bad : {"0 1\n", "0 1 C:maj extra\n", "zero 1 C\n", "0 1x C\n", "2 1 C\n", "-1 1 C\n",
                            "0 nan C\n", "0 inf C\n"}) {
        EXPECT_EQ(errorOf(folder, std::string("0 1 N\n") + bad),
                  "invalid line in .lab file (start end label expected): " + path + ", line 2")
            << bad;
    }
}

TEST(LabFile, ScorePointsFollowTheSegmentsWithNoChordWhereNothingIsScored) {
    const std::vector<LabSegment> segments = {
        {0.0, 0.5, "N", 1},      {0.5, 1.0, "C:maj", 2}, {1.0, 1.5, "C:sus4", 3},
        {2.0, 3.0, "A:min7", 4}, {3.0, 3.0, "G", 5},     {3.0, 4.0, "G:7", 6},
    };
    std::vector<ScorePoint> points;
    std::vector<std::string> warnings;
    // At a rate of 1000, a time in seconds becomes its sample by a factor of 1000, so 1.5 s is
    // 1500.
    labScorePoints(segments, "ref.lab", 1000, false, points, warnings);
    struct Expected {
        int32_t sample;
        ChordValue chord;
    };
    // Chords are a root and a mask of intervals above it: 145 has bits 0, 4 and 7, 1161 has 0, 3,
    // 7 and 10. Neighbouring points without a chord stay separate, as at 1000 and 1500.
    const Expected expected[] = {
        {0, {}},
        {500, {0, 145}},
        {1000, {}}, // the sus4 chord is skipped
        {1500, {}}, // the gap
        {2000, {9, 1161}},
        {3000, {7, 1169}}, // the empty G segment gives way
        {4000, {}},        // after the end
        {terminalSample, {}},
    };
    ASSERT_EQ(points.size(), std::size(expected));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].sample, expected[i].sample) << i;
        EXPECT_EQ(points[i].chord, expected[i].chord) << i;
    }
    // Only C:sus4 warns; "N", the gap and the empty G segment are silent.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "chord label \"C:sus4\" is none of the 15 chord types: ref.lab, line 3 (not scored)");

    // Strict: the same label fails, with the same words.
    try {
        labScorePoints(segments, "ref.lab", 1000, true, points, warnings);
        FAIL() << "a strict reading took C:sus4";
    } catch (const TextException& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "chord label \"C:sus4\" is none of the 15 chord types: ref.lab, line 3"),
                  std::string::npos)
            << e.what();
    }
    // A label that is not Harte's notation is told as such.
    warnings.clear();
    labScorePoints({{0, 1, "Cmaj7", 7}}, "ref.lab", 44100, false, points, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    // Finding the text at position 0 makes this a prefix test, which leaves the explanation in the
    // brackets open.
    EXPECT_EQ(warnings[0].rfind("chord label \"Cmaj7\" is not in Harte's notation (", 0), 0u) << warnings[0];
}

} // namespace
