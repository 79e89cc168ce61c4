// The song's chord segments as a scan builds them, the look-ups of the timeline (the
// segment at a frame, the chord changes around it), transposed names with sharps or
// flats by the shown key, and the chord chart's lines, by phrases or, with beats, by
// bars with the key's mode and the tempo in its head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/session_state.h"
#include "run/beat_grid.h"
#include "run/chord_chart.h"
#include "run/chord_timeline.h"
#include "support/loaded_detector.h"
#include "support/song_chords.h"

using namespace tonalyx;

namespace {

constexpr int32_t rate = 44100;
constexpr int32_t major = 0x091; // root, major third, fifth
constexpr int32_t minor = 0x089;

SongChords song(const std::vector<std::pair<double, ChordValue>>& changes, double seconds, int32_t key = 0) {
    return songtest::songOf(changes, seconds, key, rate);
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
    const std::string chart = chordChartText(chords, {}, ChartHead{"Song", {}, 0.0}, Transposition{});
    EXPECT_EQ(chart, "Song\n"
                     "Key: C major / A minor\n"
                     "\n"
                     "0:00   C       G       Am      F\n"
                     "0:08   C       G       Am      F\n");
    const std::string moved = chordChartText(chords, {}, ChartHead{"Song", {}, 0.0}, Transposition{2, 0});
    EXPECT_NE(moved.find("Key: D major / B minor\nTranspose +2\n"), std::string::npos) << moved;
    EXPECT_NE(moved.find("0:00   D       A       Bm      G\n"), std::string::npos) << moved;
    // Names closer than their width keep a space between them.
    const std::string close = chordChartText(song({{0.0, {0, major}}, {0.1, {7, major}}}, 1.0), {}, {}, {});
    EXPECT_NE(close.find("0:00   C G\n"), std::string::npos) << close;
}

// Beats every half second (120 BPM) from first, in bars of perBar, the first beat
// counted as beat firstCount (a pickup when it is not 1).
BeatTrack steadyBeats(double first, double last, int perBar, int firstCount = 1) {
    BeatTrack beats;
    int count = firstCount;
    for (double t = first; t < last - 1e-9; t += 0.5) {
        beats.push_back(Beat{t, count});
        count = count % perBar + 1;
    }
    return beats;
}

TEST(BeatGrid, TempoFromTheMedianSpacingBarsAtEachFirstBeatAndTheNearestBarLine) {
    EXPECT_EQ(beatTempo({}), 0.0);
    EXPECT_EQ(beatTempo({Beat{1.0, 1}}), 0.0);
    // One beat missed and one doubled do not move the median.
    BeatTrack uneven = steadyBeats(0.0, 10.0, 4);
    uneven.erase(uneven.begin() + 5);
    uneven.insert(uneven.begin() + 10, Beat{uneven[9].seconds + 0.1, 3});
    EXPECT_DOUBLE_EQ(beatTempo(uneven), 120.0);
    EXPECT_DOUBLE_EQ(beatTempo({Beat{0.0, 1}, Beat{0.6, 2}, Beat{1.0, 3}, Beat{1.6, 4}, Beat{2.0, 1}}),
                     60.0 / 0.5);
    EXPECT_EQ(wholeTempo(119.5), 120);
    EXPECT_EQ(wholeTempo(119.49), 119);
    EXPECT_EQ(wholeTempo(0.0), 0);

    // A pickup of two beats is a bar of its own.
    const BeatTrack beats = steadyBeats(0.0, 5.0, 4, 3);
    const std::vector<Bar> bars = barsOf(beats);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].end - bars[0].first, 2u);
    EXPECT_EQ(bars[1].first, 2u);
    EXPECT_EQ(bars[1].end - bars[1].first, 4u);
    // Bar lines at 0, 1 and 3 s.
    EXPECT_EQ(nearestBarFrame(beats, static_cast<int64_t>(1.9 * rate), rate), 1 * rate);
    EXPECT_EQ(nearestBarFrame(beats, static_cast<int64_t>(2.1 * rate), rate), 3 * rate);
    EXPECT_EQ(nearestBarFrame(beats, 100 * rate, rate), 3 * rate);
    EXPECT_EQ(nearestBarFrame({}, 12345, rate), 12345);
}

TEST(BeatGrid, AShiftDragLoopsWholeBarsAndADragInsideOneBarThatBar) {
    // 4/4 at 120 BPM from 1 s: bar lines at 1, 3, 5 and 7 s; the song ends at 8.5 s.
    const BeatTrack beats = steadyBeats(1.0, 9.0, 4);
    const int64_t end = static_cast<int64_t>(8.5 * rate);
    const auto at = [](double seconds) { return static_cast<int64_t>(seconds * rate); };
    struct Case {
        double from, to, start, stop;
    } cases[] = {
        {1.2, 4.8, 1, 5},   // to the nearest lines
        {4.8, 1.2, 1, 5},   // dragged backwards
        {3.2, 3.8, 3, 5},   // inside a bar, its first half
        {4.2, 4.9, 3, 5},   // inside a bar, its second half: still that bar
        {4.6, 5.2, 3, 5},   // across a line, both ends nearest to it: the bar of the middle
        {4.9, 5.6, 5, 7},   //   the middle past the line
        {0.2, 0.6, 1, 3},   // before the first line: the first bar
        {7.4, 8.2, 7, 8.5}, // in the last bar: to the song's end
    };
    for (const Case& c : cases) {
        const BarLoop loop = barLoop(beats, at(c.from), at(c.to), rate, end);
        EXPECT_EQ(loop.start, at(c.start)) << c.from << " to " << c.to;
        EXPECT_EQ(loop.end, at(c.stop)) << c.from << " to " << c.to;
    }
    // Without bars: the drag as it was.
    const BarLoop plain = barLoop({}, at(2.5), at(1.5), rate, end);
    EXPECT_EQ(plain.start, at(1.5));
    EXPECT_EQ(plain.end, at(2.5));
}

TEST(ChordChart, ByBarsFourALineWithTheKeyModeAndTempoInTheHead) {
    // C Am F G, a chord every two beats (1 s), eight bars of 4/4 at 120 BPM.
    std::vector<std::pair<double, ChordValue>> changes;
    const ChordValue chords[] = {{0, major}, {9, minor}, {5, major}, {7, major}};
    for (int i = 0; i < 16; ++i)
        changes.push_back({1.0 * i, chords[i % 4]});
    const SongChords music = song(changes, 16.0, 0);
    const BeatTrack beats = steadyBeats(0.0, 16.0, 4);
    ChartHead head{"Song", MusicalKey{9, true}, beatTempo(beats)};
    EXPECT_EQ(chordChartText(music, beats, head, {}),
              "Song\n"
              "Key: A minor\n"
              "Tempo: 120 BPM\n"
              "\n"
              "0:00   | C  .  Am .  | F  .  G  .  | C  .  Am .  | F  .  G  .  |\n"
              "0:08   | C  .  Am .  | F  .  G  .  | C  .  Am .  | F  .  G  .  |\n");
    // Moved with the names; a bar always names its chord; a change a little off the
    // beat goes to the beat it mostly sounds in.
    const SongChords held = song({{0.0, {0, major}}, {2.1, {7, major}}, {3.9, {2, minor}}}, 4.0, 0);
    EXPECT_EQ(chordChartText(held, steadyBeats(0.0, 4.0, 4), ChartHead{"", MusicalKey{0, false}, 120.0},
                             Transposition{2, 0}),
              "Chords\n"
              "Key: D major\n"
              "Tempo: 120 BPM\n"
              "Transpose +2\n"
              "\n"
              "0:00   | D . . . | A . . . |\n");
    // Without beats, and without the recording's key, the chart is the one by phrases
    // with the key most of the song is in.
    const std::string byPhrases = chordChartText(music, {}, ChartHead{"Song", {}, 0.0}, {});
    EXPECT_EQ(byPhrases.rfind("Song\nKey: C major / A minor\n\n0:00   C ", 0), 0u) << byPhrases;
    // A three-beat bar after a pickup; beats past the audio are left out.
    const std::vector<ChartBar> waltz =
        chartBars(song({{0.0, {0, major}}, {1.0, {5, major}}}, 2.0), steadyBeats(0.0, 3.0, 3, 3), {});
    ASSERT_EQ(waltz.size(), 2u);
    EXPECT_EQ(waltz[0].beats, std::vector<std::string>({"C"}));
    EXPECT_EQ(waltz[1].beats, std::vector<std::string>({"C", "F", "."}));
    EXPECT_DOUBLE_EQ(waltz[1].seconds, 0.5);
    // Beats that begin or end far from the chords would leave chords out: the chart is then
    // the one by phrases.
    for (const BeatTrack& partial : {steadyBeats(8.0, 16.0, 4), steadyBeats(0.0, 8.0, 4)}) {
        EXPECT_TRUE(chartBars(music, partial, {}).empty());
        const std::string text = chordChartText(music, partial, head, {});
        EXPECT_EQ(text.find('|'), std::string::npos) << text;
    }
}

} // namespace
