// End-to-end check of the bundled demo recording: it is a plain 44100 Hz 16-bit stereo
// file, and a scan run over it detects the annotated chord in every block that lies
// wholly inside one chord of the progression. Its .lab reference says what its annotation says.
#include "audio/wave_file.h"
#include "engine/reference/lab_annotations.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "tools/demo_song.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Writes the generated demo song to a scratch folder before each test and removes the folder
// afterwards, so the tests share no files and can run in any order.
class DemoRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process get the same name one after the other, which works because TearDown has removed
        // the folder by then.
        folder = fs::temp_directory_path() / ("tonalyx_demo_" + std::to_string(getpid()));
        fs::create_directories(folder);
        wave = folder / "demo.wav";
        // A fatal failure here keeps the test body from running on a missing wave file; TearDown
        // still cleans up.
        ASSERT_TRUE(wavtest::writeBytes(wave, demo::waveFile()));
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test can read it.
        std::ofstream(folder / "demo.cho") << demo::annotationText();
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path wave;
};

// One block of the trace as readTrace finds it: its start position and the first name in its chord
// list.
struct TracedBlock {
    int32_t sample = -1;
    std::string bestChord; // empty when the block has no chord list
};

// Reads line by line: a "Sample" line opens a block, and a later "Chords:" line fills in the
// latest one. "Sample 8192," followed by "Chords: [Am (" gives {8192, "Am"}. A file that cannot be
// opened gives an empty list, which the caller has to check.
std::vector<TracedBlock> readTrace(const fs::path& path) {
    std::vector<TracedBlock> blocks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int32_t sample = 0;
        // The result is 1 as soon as the number has been read; the comma after it is not verified.
        if (std::sscanf(line.c_str(), "Sample %d,", &sample) == 1) {
            // The name starts out empty, so a block without a chord list fails the comparison with
            // the annotated chord and is not passed over.
            blocks.push_back(TracedBlock{sample, {}});
        } else if (line.rfind("Chords:", 0) == 0 && !blocks.empty()) {
            const size_t open = line.find('[');
            // If there is no bracket, open is npos and this search finds nothing either, so the
            // test below covers both cases.
            const size_t end = line.find(" (", open);
            if (open != std::string::npos && end != std::string::npos)
                blocks.back().bestChord = line.substr(open + 1, end - open - 1);
        }
    }
    return blocks;
}

} // namespace

TEST_F(DemoRecordingTest, IsPlainCdFormatOfTheExpectedLength) {
    WaveReadState state;
    WaveFormatRecord format;
    // The file must be open before findDataChunk can look for the samples through the same state.
    ASSERT_EQ(openWaveFile(wave, state, format), 0);
    EXPECT_EQ(format.format.formatTag, 1);
    EXPECT_EQ(format.format.channels, 2);
    EXPECT_EQ(format.format.samplesPerSec, 44100u);
    EXPECT_EQ(format.format.bitsPerSample, 16);
    ASSERT_EQ(findDataChunk(state), 0);
    // The length is rounded to whole frames first and only then multiplied by 4, the bytes of one
    // 16-bit stereo frame. One second would be 44100 frames, or 176400 bytes.
    EXPECT_EQ(state.dataChunk.size, static_cast<uint32_t>(demo::totalSeconds() * 44100 + 0.5) * 4);
    EXPECT_EQ(demo::waveFile(), demo::waveFile()) << "the demo is the same on every build";
}

TEST_F(DemoRecordingTest, ScanDetectsTheProgression) {
    const fs::path trace = folder / "trace.txt";
    RunOptions* parsed = nullptr;
    // parsed is read for its error text even when parsing fails, so this relies on parseRunOptions
    // setting it in both cases. On success the unique_ptr takes ownership.
    ASSERT_EQ(parseRunOptions({"-x", wave.string(), "-o", trace.string()}, parsed), 0) << parsed->errorText;
    std::unique_ptr<RunOptions> options(parsed);
    {
        // The inner scope destroys the run and then its session before the trace is read back.
        SessionState session;
        AnalysisRun analysis(*options, session);
        analysis.runAndCapture();
        ASSERT_EQ(options->errorText, "");
    }
    const std::vector<TracedBlock> blocks = readTrace(trace);
    ASSERT_GT(blocks.size(), 2u);
    // The trace gives only start positions, so the length is the distance between the first two;
    // this holds as long as blocks follow each other evenly and without gaps.
    const int32_t blockLength = blocks[1].sample - blocks[0].sample;
    ASSERT_GT(blockLength, 0);

    const auto& chords = demo::progression();
    int checked = 0;
    for (const TracedBlock& block : blocks) {
        for (size_t i = 0; i < chords.size(); ++i) {
            const int32_t begin = demo::chordStartFrame(i);
            // For the last chord this asks for the start of the chord after it, which has to be
            // the end of the progression.
            const int32_t end = demo::chordStartFrame(i + 1);
            // The end is exclusive. With a chord from 44100 to 176400 and blocks of 22050, a block
            // at 154350 still counts and one at 154351 does not. Blocks across a chord change are
            // left out, as they have no single right answer.
            if (block.sample >= begin && block.sample + blockLength <= end) {
                EXPECT_EQ(block.bestChord, chords[i].name) << "block at sample " << block.sample;
                ++checked;
            }
        }
    }
    // Nine chords of 3 s hold about six whole blocks each.
    EXPECT_GE(checked, 9 * 5);
}

TEST_F(DemoRecordingTest, LabReferenceHoldsTheAnnotatedChords) {
    const fs::path lab = folder / "demo.lab";
    std::ofstream(lab) << demo::labText();
    std::vector<LabSegment> segments;
    ASSERT_TRUE(readLabSegments(lab.string(), segments));
    const auto& chords = demo::progression();
    // Has to be fatal: the loop below reads up to segments[i + 2], which for the last chord is the
    // closing silence.
    ASSERT_EQ(segments.size(), chords.size() + 2);
    // Silence before and after, each chord where the annotation file starts it.
    EXPECT_EQ(segments.front().label, "N");
    EXPECT_DOUBLE_EQ(segments.front().start, 0.0);
    EXPECT_EQ(segments.back().label, "N");
    EXPECT_NEAR(segments.back().end, demo::totalSeconds(), 1e-6);
    for (size_t i = 0; i < chords.size(); ++i) {
        const LabSegment& segment = segments[i + 1];
        // Adding 0.5 before the cast rounds to the nearest frame; plain truncation would turn
        // 132299.9999 into 132299.
        EXPECT_EQ(static_cast<int32_t>(segment.start * demo::rate + 0.5), demo::chordStartFrame(i)) << i;
        EXPECT_NEAR(segment.end - segment.start, demo::chordLength, 1e-6) << i;
        // No gap and no overlap: each chord ends exactly where the next segment starts, the last
        // one at the closing silence.
        EXPECT_DOUBLE_EQ(segment.end, segments[i + 2].start) << i;
        const std::string name = chords[i].name;
        // A trailing "m" marks a minor chord: "Am" becomes "A:min", while "C" becomes "C:maj".
        const std::string expected =
            name.back() == 'm' ? name.substr(0, name.size() - 1) + ":min" : name + ":maj";
        EXPECT_EQ(segment.label, expected) << i;
    }
    // Two labels written out by hand, so that the check does not rest on the conversion rule above
    // alone. Index 0 is the silence, so these are the second and the seventh chord.
    EXPECT_EQ(segments[2].label, "A:min");
    EXPECT_EQ(segments[7].label, "D:min");
}
