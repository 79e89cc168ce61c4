// The song's chord segments as a scan builds them, the look-ups of the timeline (the
// segment at a frame, the chord changes around it), transposed names with sharps or
// flats by the shown key, and the chord chart's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/session_state.h"
#include "run/chord_chart.h"
#include "run/chord_timeline.h"
#include "support/loaded_detector.h"

using namespace tonalyx;

namespace {

constexpr int32_t rate = 44100;
constexpr int32_t major = 0x091; // root, major third, fifth
constexpr int32_t minor = 0x089;

SongChords song(const std::vector<std::pair<double, ChordValue>>& changes, double seconds, int32_t key = 0) {
    SongChords chords;
    chords.sampleRate = rate;
    chords.frames = static_cast<int64_t>(seconds * rate);
    for (size_t i = 0; i < changes.size(); ++i) {
        const int64_t start = static_cast<int64_t>(changes[i].first * rate);
        const int64_t end =
            i + 1 < changes.size() ? static_cast<int64_t>(changes[i + 1].first * rate) : chords.frames;
        chords.segments.push_back(ChordSegment{start, end, changes[i].second, key});
    }
    return chords;
}

TEST(ChordTimeline, BlocksOfTheSameBestChordMakeOneSegmentCutAtTheEndOfTheAudio) {
    SessionState session;
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    LoadedDetector detector(session, request);
    detector.setUp(rate, 1, 16);
    const int32_t n = detector.blockLength();
    ChordTimeline timeline;
    RunShape shape;
    shape.format.samplesPerSec = rate;
    shape.blockLength = n;
    shape.hop = n;
    shape.parameters = &detector.parameters();
    timeline.runStarted(shape);
    // C, C, Am, no chord, Am.
    const std::vector<ChordValue> blocks = {{0, major}, {0, major}, {9, minor}, {}, {9, minor}};
    for (size_t i = 0; i < blocks.size(); ++i) {
        DetectionResult result;
        result.position.type = timeSamples;
        result.position.u.sample = static_cast<uint32_t>(i * n);
        result.key = 7;
        if (blocks[i].root >= 0)
            result.chords.push_back(ChordScore(10, blocks[i].root, blocks[i].mask));
        timeline.blockAnalysed(result);
    }
    const SongChords chords = timeline.finish(4 * n + 100);
    ASSERT_EQ(chords.segments.size(), 4u);
    EXPECT_EQ(chords.segments[0].start, 0);
    EXPECT_EQ(chords.segments[0].end, 2 * n);
    EXPECT_EQ(chords.segments[1].chord, (ChordValue{9, minor}));
    EXPECT_EQ(chords.segments[2].chord.root, -1);
    EXPECT_EQ(chords.segments[3].start, 4 * n);
    EXPECT_EQ(chords.segments[3].end, 4 * n + 100); // the audio ends inside the last block
    EXPECT_EQ(chords.segments[3].key, 7);

    // A cancelled scan stops at its next block.
    std::atomic<bool> cancel{true};
    ChordTimeline cancelled(&cancel);
    cancelled.runStarted(shape);
    EXPECT_THROW(cancelled.blockAnalysed(DetectionResult()), std::exception);
}

TEST(ChordTimeline, SegmentAtAFrameAndTheChordChangesAroundIt) {
    const SongChords chords = song({{0.0, {0, major}}, {2.0, {7, major}}, {4.0, {9, minor}}}, 6.0);
    struct Case {
        double at;
        int32_t segment;
        double next;
        double previous;
    } cases[] = {
        {0.0, 0, 2.0, 0.0},  {1.0, 0, 2.0, 0.0},
        {2.5, 1, 4.0, 0.0}, // within a second of a change: the one before
        {3.5, 1, 4.0, 2.0},  {5.9, 2, 6.0, 4.0},
        {6.0, -1, 6.0, 4.0}, // past the end: no segment, the end is next
    };
    for (const Case& c : cases) {
        const auto frame = static_cast<int64_t>(c.at * rate);
        EXPECT_EQ(segmentIndexAt(chords, frame), c.segment) << c.at;
        EXPECT_EQ(nextChordChange(chords, frame), static_cast<int64_t>(c.next * rate)) << c.at;
        EXPECT_EQ(previousChordChange(chords, frame), static_cast<int64_t>(c.previous * rate)) << c.at;
    }
    EXPECT_EQ(segmentIndexAt(SongChords{}, 0), -1);
}

TEST(ChordChart, TranspositionAndCapoMoveTheNamesWithSharpsOrFlatsByTheKey) {
    struct Case {
        int32_t semitones;
        int32_t capo;
        ChordValue chord;
        int32_t key;
        const char* name;
        const char* text;
    } cases[] = {
        {0, 0, {0, major}, 0, "C", ""},
        {1, 0, {0, major}, 0, "Db", "Transpose +1"},         // key Db: flats
        {2, 0, {4, major}, 0, "F#", "Transpose +2"},         // key D: sharps
        {0, 3, {3, major}, 3, "C", "Capo 3"},                // Eb played with C shapes on fret 3
        {-11, 0, {0, minor}, 0, "Dbm", "Transpose -11"},     // the same as +1: key Db, flats
        {5, 2, {9, minor}, 0, "Cm", "Transpose +5, capo 2"}, // +3: A minor -> C minor, key Eb
        {0, 0, {}, 0, "N.C.", ""},
        {2, 0, {0, major, 4}, 0, "D/F#", "Transpose +2"}, // the bass moves with the chord
        {1, 0, {0, major, 7}, 0, "Db/Ab", "Transpose +1"},
        {0, 3, {3, major, 4}, 3, "C/E", "Capo 3"},
    };
    for (const Case& c : cases) {
        const Transposition t{c.semitones, c.capo};
        const int32_t key = transposedKey(c.key, t.shift());
        EXPECT_EQ(shownChordName(transposedChord(c.chord, t.shift()), key), c.name)
            << c.semitones << " " << c.capo;
        EXPECT_EQ(t.text(), c.text);
    }
    EXPECT_EQ(transposedKey(-1, 5), -1);
}

TEST(ChordChart, OneLinePerPhraseWithEachNameAtItsTime) {
    // Two seconds a chord, eight chords: two phrases of eight seconds.
    std::vector<std::pair<double, ChordValue>> changes;
    const int32_t roots[] = {0, 7, 9, 5};
    for (int i = 0; i < 8; ++i)
        changes.push_back({2.0 * i, ChordValue{roots[i % 4], i % 4 == 2 ? minor : major}});
    const SongChords chords = song(changes, 16.0, 0);
    const std::string chart = chordChartText(chords, "Song", Transposition{});
    EXPECT_EQ(chart, "Song\n"
                     "Key: C major / A minor\n"
                     "\n"
                     "0:00   C       G       Am      F\n"
                     "0:08   C       G       Am      F\n");
    const std::string moved = chordChartText(chords, "Song", Transposition{2, 0});
    EXPECT_NE(moved.find("Key: D major / B minor\nTranspose +2\n"), std::string::npos) << moved;
    EXPECT_NE(moved.find("0:00   D       A       Bm      G\n"), std::string::npos) << moved;
    // Names closer than their width keep a space between them.
    const std::string close = chordChartText(song({{0.0, {0, major}}, {0.1, {7, major}}}, 1.0), "", {});
    EXPECT_NE(close.find("0:00   C G\n"), std::string::npos) << close;
}

} // namespace
