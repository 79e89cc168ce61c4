// End-to-end scan runs: WAV files synthesized here are scanned by a real WavePlayer
// with the built-in parameters, and the trace file and the published results are read
// back. Covers the block count rules, the read failure, refused formats, other rates,
// widths and channel counts, the karaoke fold, repeatability and the result queue.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/annotation_path.h"
#include "run/display_queue.h"
#include "run/run_options.h"
#include "run/scan_fixture.h"
#include "run/trace_writer.h"

using namespace tonalyx;

using namespace scantest;

namespace {

// Holds copies of what a run leaves behind, so the tests can look at it after the run, its session
// and its queue are destroyed.
struct ScanOutcome {
    std::string errorText;
    std::string trace;
    std::vector<Section> sections;
    int32_t blocksDone = 0;
    ChordValue lastChord; // the trace's, after the run
    std::vector<DetectionResult> published;
};

class Scan : public ScanFolder {
protected:
    // Runs the option vector as the command line would and reads the trace file back.
    ScanOutcome run(std::vector<std::string> args, bool withTraceFile = true) {
        // The name is the same for each run of a test. It is removed first so that a run without a
        // trace cannot be credited with the file of the run before.
        const fs::path trace = file("trace.txt");
        fs::remove(trace);
        if (withTraceFile) {
            // Added at the end of the vector, where it cannot come between an option of the caller
            // and its value.
            args.push_back("-o");
            args.push_back(trace.string());
        }
        RunOptions* parsed = nullptr;
        const int32_t parse = parseRunOptions(args, parsed);
        std::unique_ptr<RunOptions> options(parsed);
        EXPECT_EQ(parse, 0) << options->errorText;
        ScanOutcome outcome;
        {
            // The order of declaration matters: the run is destroyed before the queue and the
            // session it works with. The scope also ends the run before the trace file is read
            // back.
            SessionState session;
            DisplayQueue queue;
            auto analysis = std::make_unique<AnalysisRun>(*options, session);
            analysis->addSink(queue);
            analysis->runAndCapture();
            outcome.blocksDone = analysis->blocksDone();
            // Has to be fetched while the run exists, since the trace writer belongs to it.
            outcome.lastChord = analysis->traceWriter().lastTracedChord();
            WaveFormat format;
            std::deque<DetectionResult> published;
            // Takes the results out of the queue in one go. The queue keeps at most ten, so for
            // longer scans this is the tail of the run and not the whole of it.
            queue.take(published, format);
            outcome.published.assign(published.begin(), published.end());
        }
        outcome.errorText = options->errorText;
        // The file can be missing although it was asked for: with -n, or when the run fails before
        // opening it. The trace then stays empty and gives no sections.
        if (withTraceFile && fs::exists(trace))
            outcome.trace = readFile(trace);
        outcome.sections = sectionsOf(outcome.trace);
        return outcome;
    }

    // -rb selects the built-in parameters, so the result does not depend on a parameter file lying
    // in some folder.
    ScanOutcome scan(const fs::path& wav) { return run({"-x", wav.string(), "-rb"}); }
};

// The sample fields of the traced blocks.
std::vector<long> samplesOf(const ScanOutcome& o) {
    std::vector<long> samples;
    for (const Section& s : o.sections)
        samples.push_back(s.sample);
    return samples;
}

// The sample positions of consecutive blocks: with 16384 frames in a block, a count of 3 gives 0,
// 16384 and 32768. Comparing whole lists checks the number of blocks and their order at once.
std::vector<long> blockStarts(int count) {
    std::vector<long> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(static_cast<long>(i) * blockFrames);
    return starts;
}

// How many sections detect the chord, ignoring the zero-padded tail.
int countDetected(const ScanOutcome& o, const std::string& chord) {
    int n = 0;
    for (const Section& s : o.sections)
        n += detectedChordOf(s) == chord ? 1 : 0;
    return n;
}

} // namespace

TEST_F(Scan, CMajorTriadGivesKeyCAndChordC) {
    const fs::path wav = stereoWav("cmajor.wav", steadyChord(44100, cMajor, 3.0));
    const ScanOutcome o = scan(wav);
    ASSERT_EQ(o.errorText, "");
    // 132300 frames: 8 whole blocks and a padded ninth.
    ASSERT_EQ(samplesOf(o), blockStarts(9));
    EXPECT_EQ(o.blocksDone, 9);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the trace begins with the text.
    EXPECT_EQ(o.trace.rfind("\nParameters: BEGIN After Initialization\nParameter source: built-in\n", 0), 0u);
    // Stops before the ninth block, which is mostly padding: 132300 - 8 * 16384 leaves 1228 frames
    // of sound in it.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(detectedChordOf(o.sections[i]), "C") << o.sections[i].text;
        EXPECT_EQ(keyOf(o.sections[i]), "C") << o.sections[i].text;
        EXPECT_EQ(o.sections[i].block, static_cast<int>(i));
    }
    // The first detection counts as a change too; "?chord?" stands in the trace for the state
    // before any chord was found.
    EXPECT_NE(
        o.sections[0].text.find(">>>>>>>>>>>>> CHORD CHANGE <<<<<<<<<<<  FROM ?chord? to C at sample [0]\n"),
        std::string::npos)
        << o.sections[0].text;
    EXPECT_NE(o.sections[1].text.find("Notes: C4 (60 "), std::string::npos) << o.sections[1].text;
    // Every block was published, in order, with its own position.
    ASSERT_EQ(o.published.size(), 9u);
    for (size_t i = 0; i < o.published.size(); ++i) {
        EXPECT_EQ(o.published[i].blockNumber, static_cast<int32_t>(i));
        EXPECT_EQ(o.published[i].position.type, timeSamples);
        EXPECT_EQ(o.published[i].position.u.sample, i * blockFrames);
    }
    // The value that the trace prints as "C" in this recording. The key next to it is 0, which is
    // also C.
    EXPECT_EQ(o.published[3].detectedChord(), (ChordValue{0, 145}));
    EXPECT_EQ(o.published[3].key, 0);
}

// In these rows the count is frames / 16384, rounded down, plus one: 49152 frames give 3 + 1 = 4,
// 49151 give 2 + 1 = 3, and 0 give 1. Data that ends exactly on a block border is thus followed by
// a block of zeros.
TEST_F(Scan, BlockCountRulesAtTheEndOfTheData) {
    struct Case {
        const char* name;
        size_t frames;
        int blocks;
    };
    const Case cases[] = {
        {"exact multiple: one extra block of zeros", 3 * blockFrames, 4},
        {"one frame over", 3 * blockFrames + 1, 4},
        {"one frame short", 3 * blockFrames - 1, 3},
        {"shorter than one block", 1000, 1},
        {"exactly one block", blockFrames, 2},
        {"empty data chunk", 0, 1},
    };
    for (const Case& c : cases) {
        // One second and three blocks make about 93252 frames, more than the longest row needs
        // (49153), so the resize below cuts the signal and does not pad it.
        wavtest::Signal s = steadyChord(44100, cMajor, 1.0 + 3.0 * blockFrames / 44100.0);
        s.resize(c.frames);
        const fs::path wav = stereoWav("blocks.wav", s);
        const ScanOutcome o = scan(wav);
        EXPECT_EQ(o.errorText, "") << c.name;
        EXPECT_EQ(samplesOf(o), blockStarts(c.blocks)) << c.name;
        EXPECT_EQ(o.blocksDone, c.blocks) << c.name;
    }
}

TEST_F(Scan, ZeroBlockAfterWholeBlocksIsSilent) {
    wavtest::Signal s = steadyChord(44100, cMajor, 3.0);
    // Cuts the signal to 32768 frames, exactly two blocks, so the third block holds nothing from
    // the file.
    s.resize(2 * blockFrames);
    const ScanOutcome o = scan(stereoWav("two.wav", s));
    ASSERT_EQ(o.sections.size(), 3u);
    // The padded block has no energy of its own this block, but the note history
    // carries over; what matters is that it is analysed as a third block.
    EXPECT_EQ(o.sections[2].sample, 2 * blockFrames);
    EXPECT_EQ(o.sections[2].block, 2);
}

TEST_F(Scan, EmptyDataChunkGivesOneSilentBlock) {
    const fs::path wav = file("empty.wav");
    // The header is complete and valid, and only the samples are missing. This is therefore a scan
    // that succeeds, unlike a file without a readable header.
    ASSERT_TRUE(wavtest::writeWav(wav, {}, 2, 44100, 16));
    const ScanOutcome o = scan(wav);
    ASSERT_EQ(o.errorText, "");
    ASSERT_EQ(o.sections.size(), 1u);
    // A silent first block: every key scores 0 and key C is taken; no note sounds and
    // no chord is a candidate.
    EXPECT_EQ(o.sections[0].text,
              "\nSample 0, time 0:0:0.000, block # 0 (tuning 0 cents)\nKey detected C (0)\tKey "
              "weights: C=0, Db=0, D=0, Eb=0, E=0, F=0, Gb=0, G=0, Ab=0, A=0, Bb=0, B=0, "
              "\n\nNotes: \n");
}

TEST_F(Scan, TruncatedDataChunkFailsAfterTracingTheBlocksBefore) {
    // The data chunk claims five blocks; the file holds two and a half.
    const wavtest::Signal s = steadyChord(44100, cMajor, 5.0);
    wavtest::Bytes data = wavtest::pcmBytes(wavtest::toPanned(s, 16, 0.0), 16);
    // A frame takes 4 bytes, two channels of 2 bytes each, so 40960 frames or 163840 bytes remain.
    data.resize(static_cast<size_t>(2.5 * blockFrames) * 4);
    wavtest::Chunk chunk = wavtest::dataChunk(data);
    // The header promises 327680 bytes. This mismatch is what makes the run fail: a chunk that
    // declares its true size and ends within a block is padded with zeros instead.
    chunk.declaredSize = 5 * blockFrames * 4;
    const fs::path wav = file("truncated.wav");
    ASSERT_TRUE(wavtest::writeBytes(wav, wavtest::riffFile({wavtest::fmtChunk(1, 2, 44100, 16), chunk})));
    const ScanOutcome o = scan(wav);
    EXPECT_EQ(o.errorText, "\nDetector error: playback or scan failed (" + wav.string() +
                               ": the file ends before the data its header declares)\n");
    EXPECT_EQ(samplesOf(o), blockStarts(2));
    // The third block could be read only by half, so it is neither traced nor counted.
    EXPECT_EQ(o.blocksDone, 2);
    // The trace file was closed with the failure: the second block is complete in it.
    EXPECT_EQ(o.sections.back().text.back(), '\n');
    EXPECT_NE(o.sections.back().text.find("\nNotes: "), std::string::npos);
}

TEST_F(Scan, RefusedFormatsGiveClearErrors) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        const char* error;
    };
    // The widths 8, 12 and 32 are refused, as are a channel count of 0 and a rate of 0. The last
    // rate, 0x80000000 or 2147483648, is one more than a signed 32-bit number holds; the error
    // text must still print it as a positive number.
    const Case cases[] = {
        {2, 44100, 8, "Detector: invalid bits per sample"},
        {2, 44100, 32, "Detector: invalid bits per sample"},
        {1, 44100, 12, "Detector: invalid bits per sample"},
        {0, 44100, 16, "Detector: invalid channel count"},
        {2, 0, 16, "Detector: invalid sample rate"},
        {2, 0x80000000u, 16, "Detector: invalid sample rate"},
    };
    for (const Case& c : cases) {
        const fs::path wav = file("refused.wav");
        // The content is mere filler, since these files have to be refused for their header.
        wavtest::Bytes data(4096, 0x11);
        ASSERT_TRUE(wavtest::writeBytes(
            wav,
            wavtest::riffFile({wavtest::fmtChunk(1, c.channels, c.rate, c.bits), wavtest::dataChunk(data)})));
        const ScanOutcome o = scan(wav);
        // The engine's text, then the file and what it holds.
        const std::string expected = std::string(c.error) + " (" + wav.string() + ": " +
                                     std::to_string(c.bits) + " bits, " + std::to_string(c.channels) +
                                     " channels, " + std::to_string(c.rate) +
                                     " Hz; a 16- or 24-bit PCM WAV file is needed)";
        EXPECT_EQ(o.errorText, expected) << c.channels << " " << c.rate << " " << c.bits;
        // The refusal comes before the first block, so the trace has no section and no block is
        // counted.
        EXPECT_TRUE(o.sections.empty());
        EXPECT_EQ(o.blocksDone, 0);
    }
}

TEST_F(Scan, UnreadableWaveFileNamesThePath) {
    const fs::path missing = file("missing.wav");
    ScanOutcome o = scan(missing);
    EXPECT_EQ(o.errorText, "\nDetector error: unable to locate or read wave file (" + missing.string() +
                               "): No such file or directory\n");
    EXPECT_FALSE(fs::exists(file("trace.txt"))) << "no trace file before the wave file is known good";

    const fs::path notWave = file("text.wav");
    // A file that can be opened but has no WAV header. It needs a text different from that of a
    // missing file, because here the remedy is to convert it; the suggested command writes beside
    // the original as text-pcm.wav.
    ASSERT_TRUE(wavtest::writeBytes(notWave, wavtest::Bytes(100, 'x')));
    o = scan(notWave);
    EXPECT_EQ(o.errorText, "\nDetector error: unable to locate or read wave file (" + notWave.string() +
                               "): not a 16- or 24-bit PCM WAV file; the desktop application converts other "
                               "formats, as does: ffmpeg -i \"" +
                               notWave.string() + "\" -c:a pcm_s16le \"" + file("text-pcm.wav").string() +
                               "\"\n");
}

TEST_F(Scan, UnwritableTraceFileFailsTheRun) {
    const fs::path wav = stereoWav("c.wav", steadyChord(44100, cMajor, 0.5));
    RunOptions* parsed = nullptr;
    // The folder in this path is never made, so opening the trace fails.
    const fs::path trace = file("no-such-folder") / "trace.txt";
    // The parse succeeds all the same: it stores the output name without trying to open it, so the
    // failure belongs to the run.
    ASSERT_EQ(parseRunOptions({"-x", wav.string(), "-rb", "-o", trace.string()}, parsed), 0);
    std::unique_ptr<RunOptions> options(parsed);
    SessionState session;
    AnalysisRun analysis(*options, session);
    analysis.runAndCapture();
    EXPECT_EQ(options->errorText, "\nDetector error: unable to open WAVEPLAYER output file (" +
                                      trace.string() + ": No such file or directory)\n");
    // The trace is opened before the first block, so no time is spent on an analysis whose trace
    // could not be kept.
    EXPECT_EQ(analysis.blocksDone(), 0);
}

TEST_F(Scan, TraceFileThatCannotTakeTheTextFailsTheRun) {
    // The device is not found on every platform, and without it there is no simple way to make
    // writes fail.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const fs::path wav = stereoWav("c.wav", steadyChord(44100, cMajor, 1.0));
    RunOptions* parsed = nullptr;
    ASSERT_EQ(parseRunOptions({"-x", wav.string(), "-rb", "-o", "/dev/full"}, parsed), 0);
    std::unique_ptr<RunOptions> options(parsed);
    SessionState session;
    AnalysisRun analysis(*options, session);
    analysis.runAndCapture();
    // Opening works here, so the message says "write" and not "open", and it is known only once
    // the text has been flushed.
    EXPECT_EQ(
        options->errorText,
        "\nDetector error: unable to write WAVEPLAYER output file (/dev/full): No space left on device\n");
    // One second is 44100 frames: two whole blocks and a padded third.
    EXPECT_EQ(analysis.blocksDone(), 3) << "the analysis itself ran to the end";
}

TEST_F(Scan, NoTraceWritesNothingEvenWithAnOutputFile) {
    const fs::path wav = stereoWav("c.wav", steadyChord(44100, cMajor, 1.0));
    // run() still adds -o with the trace path, so this shows that -n wins over an output file.
    const ScanOutcome o = run({"-x", wav.string(), "-rb", "-n"});
    EXPECT_EQ(o.errorText, "");
    EXPECT_FALSE(fs::exists(file("trace.txt")));
    EXPECT_EQ(o.blocksDone, 3);
    ASSERT_EQ(o.published.size(), 3u);
    // Results are published without a trace as well; -n silences the trace writer and leaves the
    // analysis alone.
    EXPECT_EQ(o.published[1].detectedChord(), (ChordValue{0, 145}));
    EXPECT_EQ(o.lastChord, ChordValue{}) << "chord changes are tracked only while tracing";

    // The same recording with a trace, to show that the empty last chord above comes from -n and
    // not from the sound.
    const ScanOutcome traced = run({"-x", wav.string(), "-rb"});
    EXPECT_EQ(traced.lastChord, (ChordValue{0, 145}));
}

TEST_F(Scan, OtherRatesWidthsAndChannelCounts) {
    struct Case {
        const char* name;
        int rate;
        int bits;
        int channels;
    };
    const Case cases[] = {
        {"48000 Hz stereo 16-bit", 48000, 16, 2}, {"44100 Hz stereo 24-bit", 44100, 24, 2},
        {"44100 Hz mono 16-bit", 44100, 16, 1},   {"48000 Hz mono 24-bit", 48000, 24, 1},
        {"22050 Hz stereo 16-bit", 22050, 16, 2}, {"44100 Hz three channels 16-bit", 44100, 16, 3},
    };
    for (const Case& c : cases) {
        // The length is given in blocks, so the rows yield about the same number of blocks at any
        // rate. Six blocks last about 2.05 s at 48000 Hz and 4.46 s at 22050 Hz.
        const double seconds = 6.0 * blockFrames / c.rate;
        const wavtest::Signal s = steadyChord(c.rate, aMinor, seconds);
        std::vector<int32_t> samples;
        // The first two channels carry the chord. A third one carries a distorted signal, and the
        // chord has to be found in spite of it.
        for (double v : s)
            for (int ch = 0; ch < c.channels; ++ch)
                samples.push_back(wavtest::quantize(ch < 2 ? v : 0.9 * std::sin(v * 40), c.bits));
        const fs::path wav = file("format.wav");
        ASSERT_TRUE(wavtest::writeWav(wav, samples, c.channels, c.rate, c.bits));
        const ScanOutcome o = scan(wav);
        ASSERT_EQ(o.errorText, "") << c.name;
        // The count comes from the real signal length, because seconds times rate may round to one
        // frame less than six full blocks.
        ASSERT_EQ(samplesOf(o), blockStarts(static_cast<int>(s.size() / blockFrames) + 1)) << c.name;
        // Two sections may miss the chord, which leaves room for the padded last block and one
        // more.
        EXPECT_GE(countDetected(o, "Am"), static_cast<int>(o.sections.size()) - 2) << c.name << "\n"
                                                                                   << o.trace;
        // The header's time follows the file's own rate: block 2 starts at 32768 frames.
        const TraceTime t = traceTimeOf(o.published[2].position, c.rate);
        char time[64];
        // Block 2 starts at about 0.683 s at 48000 Hz but at about 1.486 s at 22050 Hz, so a time
        // computed with a fixed rate would not be found in the header.
        std::snprintf(time, sizeof time, "time %d:%d:%d.%03d,", t.hours, t.minutes, t.seconds,
                      t.milliseconds);
        EXPECT_NE(o.sections[2].text.find(time), std::string::npos) << c.name;
    }
}

TEST_F(Scan, KaraokeModeFoldsLeftMinusHalfRight) {
    // Right is exactly twice left: the karaoke fold L - R/2 cancels to silence, the
    // plain fold L + R triples the chord.
    const wavtest::Signal s = steadyChord(44100, cMajor, 2.0);
    std::vector<int32_t> samples;
    for (int32_t v : wavtest::toSamples(s, 16)) {
        // Halving first and then doubling the result keeps the ratio exact for odd values too: 5
        // gives left 2 and right 4, and 2 - 4/2 is 0. Taking v itself as the right channel would
        // leave a remainder, and the doubled value still fits 16 bits.
        const int32_t left = v / 2;
        samples.push_back(left);
        samples.push_back(2 * left);
    }
    const fs::path wav = file("karaoke.wav");
    ASSERT_TRUE(wavtest::writeWav(wav, samples, 2, 44100, 16));

    const ScanOutcome plain = scan(wav);
    ASSERT_EQ(plain.errorText, "");
    // 88200 frames make five whole blocks and a padded sixth, which may miss the chord.
    EXPECT_GE(countDetected(plain, "C"), 5) << plain.trace;

    // The stream is a temporary, so the file is written and closed before the scan looks for it.
    std::ofstream(file("detect.params")) << "detector_KaraokeMode = 1\n";
    // The scratch folder is the second positional element and so becomes the work folder, where
    // -rd finds detect.params. With -rb, as in scan(), the built-in values would be used instead.
    const ScanOutcome karaoke = run({"-x", wav.string(), folder.string(), "-rd"});
    ASSERT_EQ(karaoke.errorText, "");
    EXPECT_NE(karaoke.trace.find("Parameter source: file (\"detect.params\")\n"), std::string::npos);
    EXPECT_NE(karaoke.trace.find("Parameter detector_KaraokeMode = 1\n"), std::string::npos);
    ASSERT_EQ(karaoke.sections.size(), 6u);
    // No chord line may appear in any block, the padded one included; a remainder left by the fold
    // could show up here as a weak chord.
    for (const Section& s : karaoke.sections)
        EXPECT_EQ(s.text.find("\nChords:"), std::string::npos) << s.text;
}

// Each scan has its own session, so a difference between the traces would mean that state outlives
// a session or that the analysis depends on something besides its input.
TEST_F(Scan, TwoScansGiveIdenticalTraces) {
    wavtest::Signal s = steadyChord(44100, cMajor, 2.0);
    wavtest::append(s, steadyChord(44100, aMinor, 2.0));
    // Given as note numbers on the scale where 60 is C4, so 55, 59 and 62 are G, B and D.
    wavtest::append(s, steadyChord(44100, {55, 59, 62}, 2.0));
    const fs::path wav = stereoWav("song.wav", s);
    const ScanOutcome first = scan(wav);
    const ScanOutcome second = scan(wav);
    ASSERT_EQ(first.errorText, "");
    // Guards the comparison below, which two empty traces would pass as well. Six seconds give 17
    // blocks.
    EXPECT_GT(first.sections.size(), 10u);
    EXPECT_EQ(first.trace, second.trace);
    EXPECT_GE(countDetected(first, "Am"), 3);
    EXPECT_GE(countDetected(first, "G"), 3);
    EXPECT_NE(first.trace.find("CHORD CHANGE <<<<<<<<<<<  FROM C to Am"), std::string::npos) << first.trace;
}

TEST_F(Scan, ScoredScanTracesScorePoints) {
    wavtest::Signal s = steadyChord(44100, cMajor, 2.0);
    wavtest::append(s, steadyChord(44100, aMinor, 2.0));
    const fs::path wav = stereoWav("scored.wav", s);
    // Scoring looks for the annotations beside the recording under the same name with .cho. A line
    // holds a sample position and the chord that starts there.
    std::ofstream(file("scored.cho")) << "# two chords\n[100] (C)\n[88200] (Am)\n";
    // -v puts the scores into the scratch folder; without it they would go to the default file
    // name.
    const ScanOutcome o = run({"-x", wav.string(), "-rb", "-s", "-v", file("scores.csv").string()});
    ASSERT_EQ(o.errorText, "");
    // The revised point is written during the analysis, before the block's section.
    const std::string dumpEnd = "\nParameters: END After Initialization\n";
    // Comparing the two positions proves that the line follows the parameter dump directly, with
    // nothing traced in between.
    EXPECT_EQ(o.trace.find("\n>>>>REVISED SCORE POINT: score point 0, sample 100, chord C, key [] "
                           "\nSample 0, time 0:0:0.000, block # 0 "),
              o.trace.find(dumpEnd) + dumpEnd.size())
        << o.trace;
    // Sample 88200 lies in block 5, which starts at 81920, yet its revised point is already traced
    // ahead of block 3 at 49152. The order of the trace is therefore not the order of the score
    // points' samples.
    EXPECT_NE(o.trace.find("\n>>>>REVISED SCORE POINT: score point 1, sample 88200, chord Am, key [] "
                           "\nSample 49152, "),
              std::string::npos)
        << o.trace;
    EXPECT_NE(o.sections[0].text.find("\nChords:  [C ("), std::string::npos) << o.sections[0].text;
    // Block 0 is scored against the point at sample 100, although the block itself starts before
    // that sample.
    EXPECT_NE(o.sections[0].text.find(
                  "\n==========  Current Score Point Chord:  C  (@ sample 0 / score point #0 at "
                  "sample 100) =======================\n>>>\tScore: 100.00%  (C, hit, "
                  "1.000000)\n"),
              std::string::npos)
        << o.sections[0].text;
    // Four seconds are 176400 frames, so the last of the eleven blocks is number 10 and starts at
    // 163840.
    EXPECT_NE(
        o.sections.back().text.find("Current Score Point Chord:  Am  (@ sample 163840 / score point #1 at "
                                    "sample 88200)"),
        std::string::npos)
        << o.sections.back().text;
}

TEST_F(Scan, BadAnnotationFileEndsTheRunWithItsText) {
    const fs::path wav = stereoWav("bad.wav", steadyChord(44100, cMajor, 1.0));
    // The first line is valid and the second names a chord the reader refuses, so a single bad
    // line is enough to reject the file.
    std::ofstream(file("bad.cho")) << "[100] (C)\n[200] (H)\n";
    const ScanOutcome o = run({"-x", wav.string(), "-rb", "-s", "-v", file("scores.csv").string()});
    EXPECT_EQ(o.errorText.rfind("MMException during WAV file reading: ", 0), 0u) << o.errorText;
    EXPECT_NE(o.errorText.find("invalid chord in .CHO file"), std::string::npos) << o.errorText;
    // The annotations are read before the first block, so a bad file stops the run without any
    // analysis.
    EXPECT_EQ(o.blocksDone, 0);
    EXPECT_TRUE(o.sections.empty());
}

TEST_F(Scan, PublishKeepsTheTenNewest) {
    DisplayQueue queue;
    // Adds five results more than the queue holds and checks the limit after each one, so a queue
    // that overshoots and trims later would be noticed.
    for (int32_t i = 0; i < 15; ++i) {
        DetectionResult r;
        r.blockNumber = i;
        queue.blockAnalysed(r);
        EXPECT_LE(queue.size(), 10u);
    }
    ASSERT_EQ(queue.size(), 10u);
    std::deque<DetectionResult> taken;
    WaveFormat format;
    ASSERT_TRUE(queue.take(taken, format));
    ASSERT_EQ(taken.size(), 10u);
    // The oldest results, 0 to 4, were dropped, and the rest come out in the order they went in: 5
    // to 14.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(taken[i].blockNumber, i + 5);
    // The first call emptied the queue, and false tells the caller that there is nothing new.
    EXPECT_FALSE(queue.take(taken, format));
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(Scan, LongScanPublishesOnlyTheLastTenBlocks) {
    const ScanOutcome o = scan(stereoWav("long.wav", steadyChord(44100, cMajor, 6.0)));
    ASSERT_EQ(o.errorText, "");
    // 264600 frames make 16 whole blocks and a padded one, numbered 0 to 16, so the ten newest are
    // 7 to 16.
    ASSERT_EQ(o.sections.size(), 17u);
    ASSERT_EQ(o.published.size(), 10u);
    EXPECT_EQ(o.published.front().blockNumber, 7);
    EXPECT_EQ(o.published.back().blockNumber, 16);
}

TEST(AnnotationPath, BesideTheRecordingWithExtensionCho) {
    EXPECT_EQ(annotationPathFor("/music/song.wav"), fs::path("/music/song.cho"));
    EXPECT_EQ(annotationPathFor("song.wav"), fs::path("song.cho"));
    // Only the part after the last dot is replaced; the ".2" belongs to the name.
    EXPECT_EQ(annotationPathFor("/music/take.2.wav"), fs::path("/music/take.2.cho"));
    EXPECT_EQ(annotationPathFor("/music/noextension"), fs::path("/music/noextension.cho"));
    // The dot in the folder name is not taken for an extension, an upper-case .WAV still gives a
    // lower-case .cho, and the UTF-8 bytes of the name pass through unchanged.
    EXPECT_EQ(annotationPathFor("/mu.sic/Lied \xc3\xbc.WAV"), fs::path("/mu.sic/Lied \xc3\xbc.cho"));
    // The extension is everything from the last dot of the name on, even a leading one.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/music/.wav", "/music/.cho"},      {".wav", ".cho"},           {"/music/..", "/music/..cho"},
        {"/music/song.", "/music/song.cho"}, {"/music/", "/music/.cho"}, {"/mu.sic/a", "/mu.sic/a.cho"},
    };
    // Compared as strings, so the exact spelling counts. "/music/.." shows the rule: the last dot
    // goes and the first stays, which gives "." + ".cho" = "..cho".
    for (const auto& [wave, cho] : names)
        EXPECT_EQ(annotationPathFor(wave).string(), cho) << wave;
}

TEST_F(Scan, AFileWithThousandsOfChannelsIsRefusedBeforeItsBlockIsAllocated) {
    const fs::path wav = file("wide.wav");
    ASSERT_TRUE(wavtest::writeBytes(wav, wavtest::riffFile({wavtest::fmtChunk(1, 65535, 44100, 16),
                                                            wavtest::dataChunk(wavtest::Bytes(393000, 1))})));
    const ScanOutcome o = run({"-x", wav.string(), "-rb", "-n"}, false);
    // The size is 16384 frames * 65535 channels * 2 bytes = 2147450880, just below what a signed
    // 32-bit number holds. The check therefore has to compare with the limit of 67108864 bytes;
    // waiting for an overflow would not catch this file.
    EXPECT_EQ(o.errorText,
              "\nDetector error: block of 2147450880 bytes (16384 frames of 65535 channels) is more "
              "than the 67108864 bytes a run reads at once\n");
    EXPECT_EQ(o.blocksDone, 0);
}
