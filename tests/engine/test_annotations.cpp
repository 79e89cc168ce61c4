// Chord annotation files: the line grammar, the reader's endings and errors, its read
// limits on long, binary and odd line ends, and the point in force for window positions.
#include "engine/reference/annotations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include "core/errors.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Feeds single lines to parseAnnotationLine and whole files to readAnnotationPoints, then looks up
// points with findScorePoint and findScorePointWithin. The file tests share a fixture that writes
// the given bytes to one scratch file and reads it back. A read has three outcomes that the tests
// keep apart: points closed by a terminal record, a MultimediaException with code 25, or false for
// a file that can't be opened. The lookup tests need no file and build their points by hand with
// pointsAt.
ChordValue chordOf(const std::string& text) {
    return processChordMap().parseChord(text);
}

// Each test gets its own fixture object. A second write in the same test goes to the same name,
// song.cho, so a loop over cases reads one file after another through one path.
class AnnotationFile : public ::testing::Test {
protected:
    void write(const std::string& bytes) { folder.write("song.cho", bytes); }

    // For input that must be readable. The expectation is not fatal, so the points come back even
    // after a false return, and callers check the size before they index. An exception is not
    // caught here and fails the test.
    std::vector<ScorePoint> read(const std::string& bytes) {
        write(bytes);
        std::vector<ScorePoint> points;
        EXPECT_TRUE(readAnnotationPoints(path.string(), points));
        return points;
    }

    // Returns the exception's text, or an empty string if nothing was thrown. An input that is
    // wrongly accepted therefore shows up as a text mismatch in the caller.
    std::string readError(const std::string& bytes) {
        write(bytes);
        std::vector<ScorePoint> points;
        try {
            readAnnotationPoints(path.string(), points);
        } catch (const MultimediaException& e) {
            EXPECT_EQ(e.code, 25);
            return e.what();
        }
        return "";
    }

    // Must stay declared before path, because members are initialised in declaration order and
    // path is built from folder.
    scratch::ScratchFolder folder{"cho"};
    const fs::path path = folder / "song.cho";
};

// One line and what the parser must make of it. The sample and the three texts are compared only
// when the kind is ScorePoint; for the other kinds only the kind counts.
struct LineCase {
    const char* line;
    AnnotationLineKind kind;
    int32_t sample;
    const char* chord;
    const char* key;
    const char* comment;
};

TEST(AnnotationLine, Grammar) {
    using K = AnnotationLineKind;
    // The fifth column is the key without its brackets but with its blanks, as in " Bb ". In the
    // line with sample 500 the first '[' after the chord opens the key, the ']' before it stays in
    // the comment, and the later '[' is dropped, which leaves "a ] b  c  d". An unclosed key runs
    // to the end of the line. Blanks before a comment are removed but a tab is kept. A missing
    // number is BadSample, while a number with broken brackets or parentheses after it is End.
    const std::vector<LineCase> cases = {
        {"", K::Skip, 0, "", "", ""},
        {"   \t  ", K::Skip, 0, "", "", ""},
        {"# intro", K::Skip, 0, "", "", ""},
        {"  / note", K::Skip, 0, "", "", ""},
        {"\t#x", K::Skip, 0, "", "", ""},
        {"x [1] (C)", K::End, 0, "", "", ""},
        {"[88200] (C)", K::ScorePoint, 88200, "C", "", ""},
        {"[441000] (Am7) [C] verse 2", K::ScorePoint, 441000, "Am7", "C", "verse 2"},
        {"[100](C)[G]   comment text", K::ScorePoint, 100, "C", "G", "comment text"},
        {"[200] (C)    x [G] y", K::ScorePoint, 200, "C", "G", "x  y"},
        {"  [ 300 junk ] junk (F#m) ", K::ScorePoint, 300, "F#m", "", ""},
        {"[400] (C) \tcomment", K::ScorePoint, 400, "C", "", "\tcomment"},
        {"[500] (C) a ] b [ Bb ] c [ d", K::ScorePoint, 500, "C", " Bb ", "a ] b  c  d"},
        {"[600] (C) [G", K::ScorePoint, 600, "C", "G", ""},
        {"[700] () ", K::ScorePoint, 700, "", "", ""},
        {"[-5] (C)", K::ScorePoint, -5, "C", "", ""},
        {"[x] (C)", K::BadSample, 0, "", "", ""},
        {"[", K::BadSample, 0, "", "", ""},
        {"[] (C)", K::BadSample, 0, "", "", ""},
        {"[100 (C)", K::End, 100, "", "", ""},
        {"[100] C", K::End, 100, "", "", ""},
        {"[100] (C", K::End, 100, "", "", ""},
        {"[100] )C(", K::End, 100, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new point for each case, so texts left by an earlier line can't satisfy a later one.
        ScorePoint point;
        AnnotationLineKind kind = parseAnnotationLine(c.line, point);
        // Compared as integers so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(kind), static_cast<int>(c.kind));
        if (kind == K::ScorePoint) {
            EXPECT_EQ(point.sample, c.sample);
            EXPECT_EQ(point.chordText, c.chord);
            EXPECT_EQ(point.keyText, c.key);
            EXPECT_EQ(point.comment, c.comment);
        }
    }
}

TEST_F(AnnotationFile, ExampleFileWithTerminalRecord) {
    auto points = read("# intro\n[88200] (C)\n[441000] (Am7) [C] verse 2\n");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].sample, 88200);
    EXPECT_EQ(points[0].chord, chordOf("C"));
    EXPECT_EQ(points[1].chord, chordOf("Am7"));
    EXPECT_EQ(points[1].keyText, "C");
    EXPECT_EQ(points[1].comment, "verse 2");
    // Written as a number on purpose: it pins the value, the largest int32_t, where other tests
    // use the terminalSample constant.
    EXPECT_EQ(points[2].sample, 2147483647);
    EXPECT_EQ(points[2].chord, ChordValue{});
    EXPECT_EQ(points[2].chordText, "");
}

// The bytes are a std::string because some cases hold NUL characters; those are built with an
// explicit length, since a plain literal would stop at the first NUL.
struct FileCase {
    const char* what;
    std::string bytes;
    std::vector<int32_t> samples; // without the terminal record
};

// None of these inputs is an error: the reader stops quietly, keeps what it has and adds the
// terminal record. Samples must rise strictly and the first must be above 0. With 100, 100, 200
// the second 100 ends the reading, so 200 is not reached even though it would be in order.
// Comments and blank lines are passed over, and CR, LF or both may separate lines.
TEST_F(AnnotationFile, WhereTheReadingEnds) {
    const std::vector<FileCase> cases = {
        {"first point at 0", "[0] (C)\n[100] (G)\n", {}},
        {"same sample twice", "[100] (C)\n[100] (G)\n[200] (D)\n", {100}},
        {"decreasing", "[200] (C)\n[100] (G)\n", {200}},
        {"missing parentheses", "[100] (C)\n[200] G\n[300] (D)\n", {100}},
        {"missing closing", "[100] (C)\n[200] (G\n[300] (D)\n", {100}},
        {"other first character", "[100] (C)\nverse\n[300] (D)\n", {100}},
        {"comments and blanks between", "#a\n\n  \n[100] (C)\n/ b\n\t\n[200] (G)\n", {100, 200}},
        {"only comments", "# a\n# b\n", {}},
        {"empty file", "", {}},
        {"CR LF line ends", "[100] (C) [G] x\r\n[200] (Am)\r\n", {100, 200}},
        {"CR line ends", "[100] (C)\r[200] (Am)\r[300] (F)", {100, 200, 300}},
        {"mixed line ends", "[100] (C)\r\n\r\n[200] (Am)\n\r[300] (F)\r", {100, 200, 300}},
        {"no final line end", "[100] (C)\n[200] (G)", {100, 200}},
        {"NUL ends the text of a line", std::string("[100] (C)\0garbage\n[200] (G)\n", 27), {100, 200}},
        {"binary bytes",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0[1] (C)",
                     16),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto points = read(c.bytes);
        // Fatal, because the loop below indexes points by the expected count. The extra one is the
        // terminal record.
        ASSERT_EQ(points.size(), c.samples.size() + 1);
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(points[i].sample, c.samples[i]);
        EXPECT_EQ(points.back().sample, terminalSample);
    }
}

TEST_F(AnnotationFile, CarriageReturnIsNotPartOfTheComment) {
    auto points = read("[100] (C) [G] x y\r\n");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].comment, "x y");
}

// Malformed content that throws, unlike the quiet endings above. The case with both a bad chord
// and a minor key fixes the order of the checks: the key is judged first.
TEST_F(AnnotationFile, Errors) {
    struct ErrorCase {
        const char* what;
        std::string bytes;
        const char* text;
        int line;
    };
    const std::string prefix = "MMException during WAV file reading: invalid parameter to function (";
    const std::vector<ErrorCase> cases = {
        {"no number", "[100] (C)\n[abc] (G)\n", "invalid sample number in .CHO file", 2},
        {"minor key", "[100] (Cm) [Am]\n", "invalid minor key specification in .CHO file", 1},
        {"m7b5 key", "[100] (C) [Bm7b5]\n", "invalid minor key specification in .CHO file", 1},
        {"dim key", "[100] (C) [Bdim]\n", "invalid minor key specification in .CHO file", 1},
        {"chord H", "[100] (H)\n", "invalid chord in .CHO file", 1},
        {"empty chord", "[100] ()\n", "invalid chord in .CHO file", 1},
        {"over-long chord text", "[100] (Cmmmmmmmmmmmmmmmmm)\n", "invalid chord in .CHO file", 1},
        {"key error wins over chord error", "[100] (H) [Am]\n",
         "invalid minor key specification in .CHO file", 1},
        {"after comments and blank lines", "# a\n\n// b\n[100] (C)\n[200] (X)\n",
         "invalid chord in .CHO file", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text as it always was, then the file and the line.
        EXPECT_EQ(readError(c.bytes),
                  prefix + c.text + ": " + path.string() + ", line " + std::to_string(c.line) + ")");
    }
}

// The caller's vector keeps the points before the bad line. The size is exactly 2, so no terminal
// record is added on an error, and a caller that catches the exception can't rely on one.
TEST_F(AnnotationFile, ErrorKeepsThePointsReadBefore) {
    write("[100] (C)\n[200] (G)\n[300] (H)\n[400] (D)\n");
    std::vector<ScorePoint> points;
    EXPECT_THROW(readAnnotationPoints(path.string(), points), MultimediaException);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].sample, 200);
}

// Only minor keys are refused. X passes as a key although the same text is an invalid chord in the
// error cases, so the key text is not held to the chord grammar.
TEST_F(AnnotationFile, AcceptedKeys) {
    auto points = read("[100] (Cm) [A]\n[200] (Cm) [X]\n[300] (C) [Bb] b\n");
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].keyText, "A");
    EXPECT_EQ(points[1].keyText, "X");
    EXPECT_EQ(points[2].keyText, "Bb");
    EXPECT_EQ(points[0].chord, chordOf("Cm"));
}

// A false return means the vector was not touched: it is neither cleared nor given a terminal
// record, so the entry with 42 survives both calls.
TEST_F(AnnotationFile, UnopenableFileLeavesThePointsAlone) {
    std::vector<ScorePoint> points(1);
    points[0].sample = 42;
    EXPECT_FALSE(readAnnotationPoints((folder / "absent.cho").string(), points));
    EXPECT_FALSE(readAnnotationPoints(folder.path().string(), points)); // a folder is not a file
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].sample, 42);
}

// The fixed start "[100] (C) " is 10 characters long, hence the subtraction of 10 in the fill and
// in the expected comment sizes.
TEST_F(AnnotationFile, LongLinesAreReadInPiecesOf1997) {
    // 1996 characters and the line feed fit one read; the next line is read whole.
    std::string fits = "[100] (C) " + std::string(1996 - 10, 'x');
    auto points = read(fits + "\n[200] (G)\n");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].comment.size(), 1996u - 10u);

    // One character more: the line feed is a read of its own, an empty line.
    points = read(fits + "y\n[200] (G)\n");
    // Still three: the lone line feed is skipped as an empty line, so [200] is read as before.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].comment.size(), 1997u - 10u);

    // The rest of a longer line is a line of its own; here it ends the reading.
    points = read(fits + "yzz\n[200] (G)\n");
    // The piece left over is "zz", whose first character ends the reading before [200], leaving
    // [100] and the terminal record.
    ASSERT_EQ(points.size(), 2u);

    // ... or, when it happens to be a score point line, it is one.
    points = read(fits + "y[300] (D)\n");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].sample, 300);
}

TEST_F(AnnotationFile, HugeLinesNeitherCrashNorHang) {
    // 100 MiB in a single line, written below as 100 blocks of 1 MiB so that the test itself never
    // holds the whole line in memory.
    const size_t size = 100u * 1024u * 1024u;
    struct Huge {
        const char* what;
        char fill;
        size_t points;
    };
    for (const Huge& h : {Huge{"blanks", ' ', 1}, Huge{"letters", 'q', 1}}) {
        SCOPED_TRACE(h.what);
        {
            // The inner scope closes the stream, so everything is flushed to disk before the
            // reader opens the file.
            std::ofstream out(path, std::ios::binary);
            out << "[100] (C)\n";
            std::string block(1 << 20, h.fill);
            for (size_t i = 0; i < size / block.size(); ++i)
                out << block;
            out << "\n[200] (G)\n";
        }
        std::vector<ScorePoint> points;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(readAnnotationPoints(path.string(), points));
        auto took = std::chrono::steady_clock::now() - start;
        // Blank pieces are empty lines, so the reading goes on to [200]; letters end it.
        EXPECT_EQ(points.size(), h.fill == ' ' ? 3u : 2u);
        // A generous bound, meant to catch a reader whose time grows much faster than the input
        // and not to measure speed.
        EXPECT_LT(took, std::chrono::seconds(30));
    }
}

// The fixed seed makes each run use the same 200 inputs, so a failure can be repeated. Either
// outcome is fine, a normal read or the exception with code 25, but a normal read must keep its
// promises about order and ending.
TEST_F(AnnotationFile, RandomBytesNeverCrash) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        // The NUL at the end is written out so it can be drawn too; sizeof less 1 drops only the
        // terminator the compiler adds. Even rounds use this alphabet to get near the grammar, odd
        // rounds use any byte value.
        const char alphabet[] = "[]()#/ \t\r\n0123456789CGAmb#x\0";
        size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i)
            bytes +=
                (round % 2) ? static_cast<char>(random() & 0xFF) : alphabet[random() % (sizeof alphabet - 1)];
        write(bytes);
        std::vector<ScorePoint> points;
        try {
            readAnnotationPoints(path.string(), points);
            ASSERT_FALSE(points.empty());
            EXPECT_EQ(points.back().sample, terminalSample);
            // Stops before the last entry, which is the terminal record and was checked above.
            for (size_t i = 1; i + 1 < points.size(); ++i)
                EXPECT_GT(points[i].sample, points[i - 1].sample);
        } catch (const MultimediaException& e) {
            EXPECT_EQ(e.code, 25);
        }
    }
}

// Sets only the samples, in the order given, and leaves the other fields at their defaults. No
// terminal record is added; a caller that wants one passes terminalSample.
std::vector<ScorePoint> pointsAt(std::initializer_list<int32_t> samples) {
    std::vector<ScorePoint> points;
    for (int32_t s : samples) {
        ScorePoint p;
        p.sample = s;
        points.push_back(p);
    }
    return points;
}

// The position compared with the points is sample + block length + window. For 49911 that is 49911
// + 16384 + 33704 = 99999, before the first point, so -1; one frame later it is 100000 and point 0
// holds. A point is thus in force from its own sample on.
TEST(ScorePointWindow, PointInForce) {
    const auto points = pointsAt({100000, 300000, terminalSample});
    struct WindowCase {
        int32_t sample;
        int32_t expected;
    };
    // 44100 Hz, built-in window 44 x 766 = 33704 frames, block length 16384.
    const std::vector<WindowCase> cases = {
        {0, -1},     {40000, -1},   {49911, -1}, // p + W = 99999
        {49912, 0},                              // p + W = 100000: not yet after the point
        {50000, 0},  {249911, 0},   {249912, 1}, // p + W = 300000
        {250000, 1}, {10000000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(findScorePointWithin(points, 16384, 33704, c.sample), c.expected);
    }
}

// The same lookup with the window worked out from the sample rate and the parameter. At 22050 Hz,
// 66764 + 16384 + 16852 gives exactly 100000, and one frame less gives -1.
TEST(ScorePointWindow, UsesTheWindowParameter) {
    const auto points = pointsAt({100000, 300000, terminalSample});
    ParameterValues parameters;
    // With the built-in parameter value the window is 44 x 766 at 44100 Hz.
    EXPECT_EQ(findScorePoint(points, 16384, 44100, parameters, 40000), -1);
    EXPECT_EQ(findScorePoint(points, 16384, 44100, parameters, 50000), 0);
    EXPECT_EQ(findScorePoint(points, 16384, 44100, parameters, 250000), 1);
    // 22050 Hz: 22 x 766 = 16852.
    EXPECT_EQ(findScorePoint(points, 16384, 22050, parameters, 66763), -1);
    EXPECT_EQ(findScorePoint(points, 16384, 22050, parameters, 66764), 0);
    // The integer part of the parameter counts: 1000.9 gives 44 x 1000 = 44000 frames.
    parameters.set(Param::paramfile_SampleWindowSize, 1000.9);
    // 39615 + 16384 + 44000 = 99999. If the fraction of 1000.9 counted, the window would be longer
    // and this position would already reach the point.
    EXPECT_EQ(findScorePoint(points, 16384, 44100, parameters, 39615), -1);
    EXPECT_EQ(findScorePoint(points, 16384, 44100, parameters, 39616), 0);
}

TEST(ScorePointWindow, OnlyTerminalOrEmpty) {
    EXPECT_EQ(findScorePointWithin(pointsAt({terminalSample}), 16384, 33704, 0), -1);
    EXPECT_EQ(findScorePointWithin({}, 16384, 33704, 0), -1);
    // Without a terminal record the last point stays in force.
    EXPECT_EQ(findScorePointWithin(pointsAt({100}), 16384, 33704, 0), 0);
}

// 2147463647 + 16384 + 33704 is 30088 beyond the int32_t range. The result must still be the last
// real point, index 0, and not the terminal record at index 1.
TEST(ScorePointWindow, NearTheEndOfTheRangeWraps) {
    const auto points = pointsAt({100000, terminalSample});
    EXPECT_EQ(findScorePointWithin(points, 16384, 33704, 2147483647 - 20000), 0);
}

} // namespace
