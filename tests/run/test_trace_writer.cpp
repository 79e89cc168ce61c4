// Trace sections byte for byte: header and time, key line, candidate and notes lines,
// chord changes with their naming, score-point lines and their percentages, and the
// flushes that let a reader of the file see whole blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/chord_map.h"
#include "engine/detection_result.h"
#include "engine/midi_reference.h"
#include "engine/reference/annotations.h"
#include "run/trace_writer.h"

using namespace tonalyx;

namespace {

// Pins the exact text of the trace by writing hand-made detection results to a temporary stream
// and comparing what comes back. makeResult builds a result, and section runs the whole section
// writer on it through capture, while other cases call the header or score point writers directly.
// The last announced chord is passed in by reference and updated by the writer, so a case can
// check both the text and the chord carried to the next block. The final case replaces the
// temporary file with a stream that records each flush.
constexpr int32_t majorMask = 145;
// Bit k stands for the note k semitones above the root: 137 = 1 + 8 + 128 has the minor third at
// bit 3, where 145 = 1 + 16 + 128 has the major third at bit 4.
constexpr int32_t minorMask = 137;

const MidiReference& noteTable() {
    // Built on first use and shared by the cases, which get it as const.
    static const MidiReference table = [] {
        MidiReference t;
        buildMidiReference(t);
        return t;
    }();
    return table;
}

MediaTime samplesAt(uint32_t sample) {
    MediaTime position;
    // The type tells the writer how to read the union, so it has to be set along with the sample.
    position.type = timeSamples;
    position.u.sample = sample;
    return position;
}

// Row index of a pitch class in the octave from middle C.
int32_t rowOf(int32_t pitchClass) {
    // Row 39 is middle C, note 60, so pitch class 9 gives row 48, printed as A4 with note 69.
    return 39 + pitchClass;
}

// A result as harmony analysis leaves it: the note list holds seven entries, the ones
// after the sounding notes with energy 0.
DetectionResult makeResult(int32_t blockNumber, uint32_t sample, int32_t key,
                           const std::vector<std::pair<int32_t, int32_t>>& notes,
                           const std::vector<ChordScore>& chords) {
    DetectionResult r;
    r.blockNumber = blockNumber;
    r.position = samplesAt(sample);
    r.key = key;
    // The same scores whatever key is passed: key 0 prints 2000, key 5 prints 1400 and key 7
    // prints 1300. keyLineC spells these numbers out and has to change with them.
    r.keyScores = {2000, -1100, -600, 100, 400, 1400, -3000, 1300, 1400, -1100, -200, -600};
    // Energy is the weight over 1000, so a note with a positive weight is listed, in the order
    // given here.
    for (const auto& [pitchClass, weight] : notes)
        r.notes.emplace_back(weight / 1000.0, 0.0, rowOf(pitchClass), weight);
    // Fills up to seven entries with energy 0, which the writer must leave out of the notes line.
    for (int32_t pc = 0; r.notes.size() < 7; ++pc)
        r.notes.emplace_back(0.0, 0.0, rowOf(pc), 0);
    // Kept in the order given; the writer takes the first as the detected chord.
    for (const ChordScore& c : chords)
        r.chords.push_back(c);
    return r;
}

// Everything written to a stream by one call, read back from a temporary file.
template <typename Write> std::string capture(Write write) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    write(f);
    std::fflush(f);
    // A stream open for both has to be repositioned between writing and reading, and this also
    // goes back to the start.
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    // Reads until nothing is left, so text longer than the buffer comes back whole.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Since lastChord is updated in place, passing the same variable to two calls acts like two blocks
// in a row. The default score point of -1 stands for none.
std::string section(const DetectionResult& r, ChordValue& lastChord, int32_t rate = 44100,
                    double tuning = 0.0, int32_t currentScorePoint = -1) {
    return capture([&](FILE* f) {
        writeTraceSection(f, r.position, r, rate, tuning, noteTable(), currentScorePoint, lastChord);
    });
}

const std::string keyLineC = "Key detected C (2000)\tKey weights: C=2000, Db=-1100, D=-600, Eb=100, E=400, "
                             "F=1400, Gb=-3000, G=1300, Ab=1400, A=-1100, Bb=-200, B=-600, \n";

} // namespace

TEST(Trace, ScoredBlockSectionAsDocumented) {
    DetectionResult r = makeResult(12, 196608, 0, {{0, 400}, {4, 300}, {7, 300}}, {{85, 0, majorMask}});
    r.annotatedChord = {0, majorMask};
    r.annotatedSample = 88200;
    r.blockScore = 1.0;
    r.meanScore = 1.0;
    // Already the detected chord, so no change line is expected.
    ChordValue last{0, majorMask};
    const std::string expected =
        "\nSample 196608, time 0:0:4.458, block # 12 (tuning 0 cents)\n" + keyLineC +
        "Chords:  [C (85), ]\n"
        "Notes: C4 (60 400), E4 (64 300), G4 (67 300), \n"
        "==========  Current Score Point Chord:  C  (@ sample 196608 / score point #0 at sample 88200) "
        "=======================\n"
        ">>>\tScore: 100.00%  (C, hit, 1.000000)\n";
    EXPECT_EQ(section(r, last, 44100, 0.0, 0), expected);
    EXPECT_EQ(last, (ChordValue{0, majorMask}));
}

// The milliseconds are cut, not rounded: 336024 / 48000 = 7.0005 s prints as 7.000. A position
// that is not in samples still prints its number but gets a time of zero, as the timeMs case
// shows.
TEST(Trace, HeaderTimeAndTuning) {
    struct Case {
        uint32_t type;
        uint32_t sample;
        int32_t rate;
        double tuning;
        const char* expected;
    };
    const Case cases[] = {
        {timeSamples, 196608, 44100, 0.0, "\nSample 196608, time 0:0:4.458, block # 3 (tuning 0 cents)\n"},
        {timeSamples, 2877525, 44100, 0.0, "\nSample 2877525, time 0:1:5.250, block # 3 (tuning 0 cents)\n"},
        {timeSamples, 2692835, 44100, 0.0, "\nSample 2692835, time 0:1:1.062, block # 3 (tuning 0 cents)\n"},
        {timeSamples, 164294550, 44100, -0.12,
         "\nSample 164294550, time 1:2:5.500, block # 3 (tuning -12 cents)\n"},
        {timeSamples, 0, 48000, 0.0123, "\nSample 0, time 0:0:0.000, block # 3 (tuning 1.23 cents)\n"},
        {timeSamples, 48000 * 7 + 24, 48000, 0.0,
         "\nSample 336024, time 0:0:7.000, block # 3 (tuning 0 cents)\n"},
        {timeMs, 196608, 44100, 0.0, "\nSample 196608, time 0:0:0.000, block # 3 (tuning 0 cents)\n"},
    };
    for (const Case& c : cases) {
        MediaTime position;
        position.type = c.type;
        position.u.sample = c.sample;
        EXPECT_EQ(capture([&](FILE* f) { writeTraceHeader(f, position, c.rate, 3, c.tuning); }), c.expected)
            << c.sample;
    }
}

// With key -1 the candidates follow the header directly. The notes stay in list order, A4 before
// C4, not in order of pitch.
TEST(Trace, BlockWithoutKeyHasNoKeyLine) {
    DetectionResult r = makeResult(0, 0, -1, {{9, 500}, {0, 300}, {4, 200}}, {{85, 9, minorMask}});
    ChordValue last{9, minorMask};
    EXPECT_EQ(section(r, last), "\nSample 0, time 0:0:0.000, block # 0 (tuning 0 cents)\n"
                                "Chords:  [Am (85), ]\n"
                                "Notes: A4 (69 500), C4 (60 300), E4 (64 200), \n");
}

// The line end that would close the candidates line is still written, which leaves an empty line
// before the notes. The last chord stays G, so a later G would be no change.
TEST(Trace, EmptyChordListKeepsLastChordAndHasNoCandidateLine) {
    DetectionResult r = makeResult(1, 16384, 0, {{0, 1000}}, {});
    ChordValue last{7, majorMask};
    EXPECT_EQ(section(r, last), "\nSample 16384, time 0:0:0.371, block # 1 (tuning 0 cents)\n" + keyLineC +
                                    "\nNotes: C4 (60 1000), \n");
    EXPECT_EQ(last, (ChordValue{7, majorMask}));
}

// All seven entries are fillers with energy 0, so just the label remains.
TEST(Trace, SilentBlockListsNoNotes) {
    DetectionResult r = makeResult(2, 32768, -1, {}, {});
    ChordValue last;
    EXPECT_EQ(section(r, last), "\nSample 32768, time 0:0:0.743, block # 2 (tuning 0 cents)\n\nNotes: \n");
}

TEST(Trace, FirstChordChangeReadsFromUnknownChord) {
    DetectionResult r =
        makeResult(0, 0, 0, {{0, 400}, {4, 300}, {7, 300}}, {{85, 0, majorMask}, {60, 9, minorMask}});
    // A default chord has no name and prints as ?chord?, which is how the first change of a trace
    // begins.
    ChordValue last;
    EXPECT_EQ(section(r, last),
              "\nSample 0, time 0:0:0.000, block # 0 (tuning 0 cents)\n" + keyLineC +
                  "Chords:  [C (85), Am (60), ]\n"
                  "Notes: C4 (60 400), E4 (64 300), G4 (67 300), \n"
                  ">>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM ?chord? to C at sample [0]\n");
    EXPECT_EQ(last, (ChordValue{0, majorMask}));
    // The same chord in the next block is no change.
    DetectionResult next = makeResult(1, 16384, 0, {{0, 400}, {4, 300}, {7, 300}}, {{80, 0, majorMask}});
    // The score fell from 85 to 80, but root and mask alone decide whether the chord changed.
    EXPECT_EQ(section(next, last).find("CHORD CHANGE"), std::string::npos);
}

// A score of 0 keeps Dm off the candidates line, yet as first in the list it is still announced
// and becomes the last chord.
TEST(Trace, ZeroScoreCandidateIsLeftOutButStillDetected) {
    DetectionResult r = makeResult(4, 65536, 0, {{2, 1000}}, {{0, 2, minorMask}});
    ChordValue last{0, majorMask};
    const std::string text = section(r, last);
    EXPECT_NE(text.find("\nChords:  []\nNotes: D4 (62 1000), \n"
                        ">>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM C to Dm at sample [65536]\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(last, (ChordValue{2, minorMask}));
}

// Key 5 is F, a flat key: the change reads Gbm to Bb, while the same chord is A# among the
// candidates, which ignore the key. Notes print the table's own double name, Bb/A#.
TEST(Trace, FlatKeyNamesKeyAndChangeButCandidatesStaySharp) {
    DetectionResult r = makeResult(5, 81920, 5, {{10, 400}, {2, 300}, {5, 300}}, {{85, 10, majorMask}});
    ChordValue last{6, minorMask};
    const std::string text = section(r, last);
    EXPECT_NE(text.find("Key detected F (1400)\tKey weights: C=2000, Db=-1100, "), std::string::npos) << text;
    EXPECT_NE(text.find("Chords:  [A# (85), ]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Notes: Bb/A#4 (70 400), D4 (62 300), F4 (65 300), \n"), std::string::npos) << text;
    EXPECT_NE(text.find("FROM Gbm to Bb at sample [81920]\n"), std::string::npos) << text;
}

// In G the same kind of change takes sharp names: pitch class 1 is C# and 6 is F#.
TEST(Trace, SharpKeyNamesChange) {
    DetectionResult r = makeResult(5, 81920, 7, {{6, 400}, {10, 300}, {1, 300}}, {{85, 6, majorMask}});
    ChordValue last{1, minorMask};
    const std::string text = section(r, last);
    EXPECT_NE(text.find("Key detected G (1300)"), std::string::npos) << text;
    EXPECT_NE(text.find("FROM C#m to F# at sample [81920]\n"), std::string::npos) << text;
}

// The percentage is the mean, cut to two decimals, and the grade comes from the block's own score.
// 60 / 85 = 0.705882 is close, exactly 0.5 is a miss, and 0.9999999 is still only close although
// six decimals show it as 1.000000.
TEST(Trace, ScoreLinePercentAndGrade) {
    struct Case {
        double mean;
        double block;
        const char* line;
    };
    const Case cases[] = {
        {0.8705, 60.0 / 85.0, ">>>\tScore: 87.05%  (Am, close, 0.705882)\n"},
        {1.0, 1.0, ">>>\tScore: 100.00%  (Am, hit, 1.000000)\n"},
        {0.5, 0.5, ">>>\tScore: 50.00%  (Am, miss, 0.500000)\n"},
        {0.123456, 0.0, ">>>\tScore: 12.34%  (Am, miss, 0.000000)\n"},
        {0.0, 0.9999999, ">>>\tScore: 0.00%  (Am, close, 1.000000)\n"},
    };
    for (const Case& c : cases) {
        // No candidates are needed here, because the line names the annotated chord.
        DetectionResult r = makeResult(3, 49152, 0, {{9, 1000}}, {});
        r.annotatedChord = {9, minorMask};
        r.annotatedSample = 441000;
        r.meanScore = c.mean;
        r.blockScore = c.block;
        const std::string text = capture([&](FILE* f) { traceScorePoint(f, r.position, r, 2); });
        EXPECT_EQ(text, std::string(
                            "==========  Current Score Point Chord:  Am  (@ sample 49152 / score point #2 at "
                            "sample 441000) =======================\n") +
                            c.line);
    }
}

// Two separate reasons for silence: the first result has no annotated chord, the second has one
// but a negative mean.
TEST(Trace, UnscoredBlocksWriteNoScoreLines) {
    DetectionResult unscored = makeResult(3, 49152, 0, {{9, 1000}}, {});
    EXPECT_EQ(capture([&](FILE* f) { traceScorePoint(f, unscored.position, unscored, -1); }), "");
    DetectionResult negative = unscored;
    negative.annotatedChord = {9, minorMask};
    negative.meanScore = -0.5;
    EXPECT_EQ(capture([&](FILE* f) { traceScorePoint(f, negative.position, negative, 0); }), "");
}

// The header that follows starts with its own line end, so one here would leave an empty line.
// Chord and key are printed from the point's text, not from its root and mask; an empty key leaves
// [] and the space before the comment stays.
TEST(Trace, RevisedScorePointLineHasNoLineEnd) {
    ScorePoint point;
    point.sample = 441000;
    point.chord = {9, 1161};
    point.chordText = "Am7";
    point.keyText = "C";
    point.comment = "verse 2";
    EXPECT_EQ(capture([&](FILE* f) { traceRevisedScorePoint(f, 1, point); }),
              "\n>>>>REVISED SCORE POINT: score point 1, sample 441000, chord Am7, key [C] verse 2");
    ScorePoint bare;
    bare.sample = 88200;
    bare.chordText = "C";
    EXPECT_EQ(capture([&](FILE* f) { traceRevisedScorePoint(f, 0, bare); }),
              "\n>>>>REVISED SCORE POINT: score point 0, sample 88200, chord C, key [] ");
}

// A null stream is accepted by each of the three writers. C against the default chord would be a
// change, so the unchanged last shows that the chord is not tracked without a stream.
TEST(Trace, NoStreamWritesNothingAndTracksNoChord) {
    DetectionResult r = makeResult(0, 0, 0, {{0, 400}}, {{85, 0, majorMask}});
    ChordValue last;
    writeTraceSection(nullptr, r.position, r, 44100, 0.0, noteTable(), -1, last);
    traceScorePoint(nullptr, r.position, r, -1);
    traceRevisedScorePoint(nullptr, 0, ScorePoint{});
    EXPECT_EQ(last, ChordValue{});
}

namespace {
// Records what reaches the file at each flush of a fully buffered stream.
ssize_t recordWrite(void* cookie, const char* data, size_t size) {
    // The cookie is the vector handed to fopencookie; each call adds one entry, so the entries
    // show where the output was split.
    static_cast<std::vector<std::string>*>(cookie)->emplace_back(data, size);
    // Reports all bytes as taken; a smaller count would be a write error to the stream.
    return static_cast<ssize_t>(size);
}
} // namespace

TEST(Trace, FlushesAfterHeaderAndAfterSection) {
    std::vector<std::string> flushes;
    cookie_io_functions_t io{};
    io.write = recordWrite;
    FILE* f = fopencookie(&flushes, "w", io);
    ASSERT_NE(f, nullptr);
    // The buffer of 65536 bytes holds far more than a section, so data reaches recordWrite only
    // when the writer flushes. It has to be set before the first output.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    DetectionResult r = makeResult(12, 196608, 0, {{0, 400}, {4, 300}, {7, 300}}, {{85, 0, majorMask}});
    ChordValue last{0, majorMask};
    writeTraceSection(f, r.position, r, 44100, 0.0, noteTable(), -1, last);
    // One flush after the header and one at the end of the section. Closing the stream comes after
    // these checks, so it cannot add to the count.
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0], "\nSample 196608, time 0:0:4.458, block # 12 (tuning 0 cents)\n");
    EXPECT_EQ(flushes[1], keyLineC + "Chords:  [C (85), ]\nNotes: C4 (60 400), E4 (64 300), G4 (67 300), \n");
    std::fclose(f);
}
