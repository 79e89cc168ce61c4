// Whole block sections checked against the second reading of the block analysis in
// tests/support with the built-in parameters: each block's reading (tuning, notes, key,
// key scores, chords) is scored against the score points and written out as the trace
// lines, then compared with what a scored scan run writes for the same blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/detection_result.h"
#include "engine/reference/annotations.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "support/reference_analysis.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// Synthesises a short progression, has the program scan it with a score file beside it, and
// demands that the trace it writes equals text built here from an independent analysis of the same
// bytes. TraceText turns each block's reading into one section and carries the last chord, the
// current score point and the running score from block to block, so blocks must go through it once
// each and in order. The test then strips the parameter dump and the padding block from the
// written trace and compares the rest section by section.
std::string format(const char* f, auto... values) {
    char text[512];
    // Longer text is cut at 511 characters. The values go through C varargs, so strings have to be
    // passed as c_str().
    std::snprintf(text, sizeof text, f, values...);
    return text;
}

// One score point as the run is expected to read it from the score file. In mask, bit k stands for
// the note k semitones above the root: 145 = 1 + 16 + 128 is a major triad.
struct Point {
    int sample, root, mask;
    std::string chord, key, comment;
};

// The block's standing against the score points, as the trace reports it.
struct Scoring {
    int root = -1; // annotated chord; -1 where no score point covers the block
    int mask = 0;
    int sample = -1; // of the score point
    double blockScore = -1;
    double meanScore = 0;
};

// The trace text the run should write, one block at a time, from the second reading.
class TraceText {
public:
    // Has to equal the run's own block length, which the test asserts before comparing anything.
    static constexpr int n = 16384;

    TraceText(int rate, int channels, int bits, std::vector<Point> points)
        : rate(rate), points(std::move(points)),
          reading(rate, channels, bits, n, reference::Settings{}.rescaled(rate)) {}

    // Advances the chord and score state, so calling it twice for a block or out of order changes
    // later sections too.
    std::string block(const uint8_t* bytes, int number) {
        const uint32_t sample = static_cast<uint32_t>(number) * n;
        const reference::Block read = reading.block(bytes, number);
        std::string out;
        // Runs before the header is appended because it may write the score point announcement,
        // which belongs ahead of the header.
        const Scoring scoring = score(sample, read.chords, out);
        out += header(sample, number, read.tuning);
        out += keyLine(read.key, read.keyScores);
        std::string noteText = notesLine(read.notes);
        if (!read.chords.empty()) {
            // The change goes behind the notes although it comes from the chords, so it is
            // collected in noteText. A block without chords leaves the last chord as it was.
            noteText += chordChange(read.chords[0], read.key, sample);
            out += chordsLine(read.chords);
        }
        // The first line end closes the chords line, which has none of its own; without chords it
        // leaves an empty line.
        out += "\n" + noteText + "\n";
        out += scoreLines(scoring, sample);
        return out;
    }

private:
    // The score point whose stretch, widened by the window, holds the block's end (sample + n);
    // a change of point is announced ahead of the block's lines, and the block's score is
    // its annotated chord's share of the best chord's score.
    Scoring score(uint32_t sample, const std::vector<reference::Candidate>& chords, std::string& out) {
        Scoring result;
        if (points.empty())
            return result;
        // The division comes first and drops the remainder: 22050 gives 22 * 766 = 16852, 44100
        // gives 44 * 766 = 33704.
        const int window = (rate / 1000) * 766;
        const int p = static_cast<int>(sample) + n;
        int found = -1;
        for (size_t i = 0; i < points.size(); ++i) {
            // Relies on points sorted by sample: once one lies beyond the window, so do those
            // after it.
            if (points[i].sample - window > p)
                break;
            const int next = i + 1 < points.size() ? points[i + 1].sample : 2147483647;
            // A point gives way one window before its successor. With points at 16384 and 49152,
            // block 0 ends at 16384: at 22050 Hz 16384 + 16852 = 33236 keeps the first point, at
            // 44100 Hz 16384 + 33704 = 50088 already moves on to the second.
            if (p + window < next) {
                found = static_cast<int>(i);
                break;
            }
        }
        // Leaves root at -1 and the running mean untouched, so uncovered blocks don't count as
        // misses.
        if (found < 0)
            return result;
        const Point& point = points[found];
        if (found != currentPoint)
            out += format("\n>>>>REVISED SCORE POINT: score point %d, sample %d, chord %s, key [%s] %s",
                          found, point.sample, point.chord.c_str(), point.key.c_str(), point.comment.c_str());
        currentPoint = found;
        result.root = point.root;
        result.mask = point.mask;
        result.sample = point.sample;
        // Stays 0 when the annotated chord is not among the candidates, and that 0 enters the
        // mean.
        result.blockScore = 0;
        if (!chords.empty() && chords[0].score > 0)
            for (const reference::Candidate& c : chords)
                if (c.root == result.root && c.mask == result.mask) {
                    // The first candidate is taken as the best. An annotated chord scoring 60
                    // behind a best of 85 gets 60 / 85 = 0.705882.
                    const double r = static_cast<double>(c.score) / chords[0].score;
                    if (r > 0)
                        result.blockScore = r;
                    break;
                }
        scoreCount += 1;
        scoreSum += result.blockScore;
        // Mean over the blocks scored so far, this one included; scores of 1 and 0.5 give 0.75.
        result.meanScore = scoreSum / scoreCount;
        return result;
    }

    std::string header(uint32_t sample, int number, double tuning) const {
        // Hours, minutes and seconds are taken off in turn and the milliseconds cut, not rounded:
        // sample 16384 at 44100 Hz is 0.3715 s and prints as 0:0:0.371.
        double t = static_cast<double>(sample) / rate;
        const int h = static_cast<int>(t / 3600);
        t -= h * 3600;
        const int m = static_cast<int>(t / 60);
        t -= m * 60;
        const int s = static_cast<int>(t);
        const int ms = static_cast<int>((t - s) * 1000);
        // The reading's tuning is a fraction of a semitone, so 0.05 prints as 5 cents.
        return format("\nSample %u, time %d:%d:%d.%03d, block # %d (tuning %g cents)\n", sample, h, m, s, ms,
                      number, tuning * 100);
    }

    static std::string keyLine(int key, const std::array<int, 12>& scores) {
        // Returning here also keeps -1 from being used as an index into the names and scores
        // below.
        if (key == -1)
            return "";
        std::string out = format(
            "Key detected %s (%d)",
            (reference::flatKey(key) ? reference::flatNames : reference::sharpNames)[key], scores[key]);
        out += "\tKey weights: ";
        // The weights use flat names whatever the key; just the detected key's own name follows
        // its flat or sharp spelling.
        for (int i = 0; i < 12; ++i)
            out += format("%s=%d, ", reference::flatNames[i], scores[i]);
        return out + "\n";
    }

    std::string notesLine(const std::vector<reference::Entry>& notes) const {
        const std::vector<reference::Row>& rows = reading.rows();
        std::string out = "Notes: ";
        // Entries without energy are fillers and are skipped, so a silent block still gets the
        // bare "Notes: " label.
        for (const reference::Entry& e : notes)
            if (e.energy > 0)
                out += format("%s%d (%d %d), ", rows[e.row].name.c_str(), rows[e.row].octave,
                              rows[e.row].note, e.weight);
        return out;
    }

    // Announced when the best chord differs from the last one announced.
    std::string chordChange(const reference::Candidate& best, int key, uint32_t sample) {
        // Compared with the last chord announced, not with the previous block, so the same chord
        // on both sides of a pause is announced once.
        if (best.root == lastRoot && best.mask == lastMask)
            return "";
        // The change is spelled to suit the key, unlike the candidates line, which passes false
        // for flats.
        const bool flats = reference::flatKey(key);
        const std::string out =
            format("\n>>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM %s to %s at sample [%ld]",
                   reference::chordText(lastRoot, lastMask, flats).c_str(),
                   reference::chordText(best.root, best.mask, flats).c_str(), static_cast<long>(sample));
        lastRoot = best.root;
        lastMask = best.mask;
        return out;
    }

    static std::string chordsLine(const std::vector<reference::Candidate>& chords) {
        std::string out = "Chords:  [";
        for (const reference::Candidate& c : chords)
            if (c.score > 0)
                out += format("%s (%d), ", reference::chordText(c.root, c.mask, false).c_str(), c.score);
        return out + "]";
    }

    std::string scoreLines(const Scoring& scoring, uint32_t sample) const {
        // An unscored block has a mean of 0, so it is the root of -1 that turns it away.
        if (scoring.meanScore < 0 || scoring.root == -1)
            return "";
        const std::string name = reference::chordText(scoring.root, scoring.mask, false);
        std::string out =
            format("==========  Current Score Point Chord:  %s  (@ sample %d / score point #%d at sample %d) "
                   "=======================\n",
                   name.c_str(), static_cast<int>(sample), currentPoint, scoring.sample);
        // Cut to hundredths of a percent: a mean of 0.123456 becomes 1234 and prints as 12.34%.
        const int percent = static_cast<int>(scoring.meanScore * 10000);
        out += format(">>>\tScore: %d.%02d%%  (%s, %s, %lf)\n", percent / 100, percent % 100, name.c_str(),
                      scoring.blockScore > 0.9999999 ? "hit"
                      : scoring.blockScore > 0.5     ? "close"
                                                     : "miss",
                      scoring.blockScore);
        return out;
    }

    int rate;
    std::vector<Point> points;
    reference::BlockReading reading;
    // No chord announced yet; the first block with a chord therefore reports a change.
    int lastRoot = -1, lastMask = 0;
    int currentPoint = -1;
    double scoreCount = 0, scoreSum = 0;
};

struct FormatCase {
    int rate;
    int channels;
    int bits;
    double cents;
};

class TraceReference : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TraceReference, BlockSectionsMatchASecondReading) {
    const FormatCase c = GetParam();
    const int n = TraceText::n;
    // A progression with a detuned tone (so the tuning moves) and a pause of silence.
    const std::vector<std::vector<double>> progression = {
        {60, 64, 67}, {57, 60, 64, 67}, {}, {53, 57, 60}, {55, 59, 62, 65}, {48, 52, 56}, {50, 53, 57, 60}};
    wavtest::Signal left, right;
    // Each chord lasts exactly three blocks, so the seven entries make 21 blocks at any rate.
    const double seconds = 3.0 * n / c.rate;
    for (size_t i = 0; i < progression.size(); ++i) {
        for (double note : progression[i]) {
            wavtest::addTone(left, c.rate, wavtest::midiFrequency(note, c.cents), i * seconds, seconds, 0.12,
                             wavtest::pianoShape());
            wavtest::addTone(right, c.rate, wavtest::midiFrequency(note + 12, c.cents), i * seconds, seconds,
                             0.05);
        }
        // Fixes the length to whole blocks whatever the tones left behind, and supplies the zeros
        // for the empty entry.
        left.resize(static_cast<size_t>((i + 1) * 3 * n), 0.0);
        right.resize(left.size(), 0.0);
    }
    const std::vector<int32_t> samples =
        c.channels == 1 ? wavtest::toSamples(left, c.bits) : wavtest::toStereo(left, right, c.bits);
    const wavtest::Bytes bytes = wavtest::pcmBytes(samples, c.bits);
    // Bits times channels before the division: 24-bit stereo is 48 / 8 = 6 bytes a frame, 98304 a
    // block.
    const size_t blockBytes = static_cast<size_t>(c.bits * c.channels / 8 * n);
    const int blocks = static_cast<int>(bytes.size() / blockBytes);

    const scratch::ScratchFolder folder("trace-reference-" + std::to_string(c.rate));
    const std::filesystem::path wave = folder / "progression.wav";
    ASSERT_TRUE(wavtest::writeWav(wave, samples, c.channels, c.rate, c.bits));
    folder.write("progression.cho", "# progression\n[" + std::to_string(n) + "] (C) [C] start\n[" +
                                        std::to_string(3 * n) + "] (Am)\n[" + std::to_string(9 * n) +
                                        "] (F)   four\n[" + std::to_string(12 * n) + "] (G7)\n");
    // Must mirror the score file above entry for entry. The closing entry marks the end and is not
    // chosen, since the G7 point holds for the blocks after it.
    std::vector<Point> points = {{n, 0, 145, "C", "C", "start"},
                                 {3 * n, 9, 137, "Am", "", ""},
                                 {9 * n, 5, 145, "F", "", "four"},
                                 {12 * n, 7, 1169, "G7", "", ""},
                                 {2147483647, -1, 0, "", "", ""}};

    const std::filesystem::path tracePath = folder / "trace.txt";
    RunOptions* parsed = nullptr;
    ASSERT_EQ(parseRunOptions({"-x", wave.string(), "-rb", "-s", "-o", tracePath.string()}, parsed), 0);
    std::unique_ptr<RunOptions> options(parsed);
    {
        // The inner scope destroys the run and the session before the trace is read back.
        SessionState session;
        AnalysisRun analysis(*options, session);
        testing::internal::CaptureStderr();
        analysis.runAndCapture();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(options->errorText, "");
        ASSERT_EQ(analysis.shape().blockLength, n);
        // The file's data is a whole number of blocks: the scan adds one block of silence.
        ASSERT_EQ(analysis.blocksDone(), blocks + 1);
    }

    TraceText trace(c.rate, c.channels, c.bits, points);
    std::string expected;
    // In file order, because TraceText carries its state from one block to the next.
    for (int b = 0; b < blocks; ++b)
        expected += trace.block(bytes.data() + b * blockBytes, b);
    std::string written;
    {
        std::ifstream in(tracePath, std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The parameter block comes first; the block sections follow it.
    const std::string dumpEnd = "\nParameters: END After Initialization\n";
    const size_t sectionsStart = written.find(dumpEnd);
    ASSERT_NE(sectionsStart, std::string::npos);
    written.erase(0, sectionsStart + dumpEnd.size());
    // The padding block of silence after the last block of the file is not compared.
    const size_t padding =
        written.find("\nSample " + std::to_string(static_cast<uint32_t>(blocks * n)) + ",");
    ASSERT_NE(padding, std::string::npos);
    written.erase(padding);

    // Compare section by section so that a failure names the block.
    size_t at = 0, atExpected = 0;
    for (int b = 0; b < blocks; ++b) {
        // The comma keeps sample 16384 from matching 163840. A score point announcement stands
        // before its block's header, so a mismatch in it is reported under the block before,
        // except for block 0.
        const std::string marker = "\nSample " + std::to_string(static_cast<uint32_t>((b + 1) * n)) + ",";
        const size_t end = b + 1 < blocks ? written.find(marker, at) : written.size();
        const size_t endExpected = b + 1 < blocks ? expected.find(marker, atExpected) : expected.size();
        ASSERT_EQ(written.substr(at, end - at), expected.substr(atExpected, endExpected - atExpected))
            << "block " << b;
        at = end;
        atExpected = endExpected;
    }
    // Make sure that the recording really exercised these lines, which equal texts alone would not
    // show.
    EXPECT_NE(written.find("CHORD CHANGE"), std::string::npos);
    EXPECT_NE(written.find("REVISED SCORE POINT"), std::string::npos);
    if (c.cents != 0) {
        // The tones are off by 28 or -30 cents, yet the value looked for is 5 or -5: some block
        // must show the tuning moved that far in the right direction.
        EXPECT_NE(written.find(c.cents > 0 ? "(tuning 5 cents)" : "(tuning -5 cents)"), std::string::npos);
    }
}

// The rates differ in each case, which also keeps the scratch folder names apart.
INSTANTIATE_TEST_SUITE_P(Formats, TraceReference,
                         ::testing::Values(FormatCase{44100, 2, 16, 28}, FormatCase{48000, 1, 24, -30},
                                           FormatCase{22050, 2, 24, 0}));

} // namespace
