// The analyser a run uses: the format every analyser refuses, the choice between the two
// after the parameter load, the block length and hop each names, and a restart that gives
// the stream of a fresh set-up without touching the configuration.
#include "engine/analyser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"

using namespace tonalyx;

namespace {

TEST(AnalysableFormat, RefusesWhatNoAnalyserTakes) {
    struct Case {
        int32_t rate;
        int32_t channels;
        int32_t bits;
        const char* error; // nullptr: taken
    };
    // The last two rows break several rules at once, so the message they expect pins the order of
    // the checks as well as the checks themselves.
    for (const Case& c : {Case{44100, 2, 16, nullptr}, Case{8000, 1, 24, nullptr},
                          Case{44100, 2, 8, "Detector: invalid bits per sample"},
                          Case{44100, 2, 32, "Detector: invalid bits per sample"},
                          Case{44100, 0, 16, "Detector: invalid channel count"},
                          Case{0, 2, 16, "Detector: invalid sample rate"},
                          // The width is named first, then the channels, then the rate.
                          Case{0, 0, 12, "Detector: invalid bits per sample"},
                          Case{-1, 0, 16, "Detector: invalid channel count"}}) {
        // Stays empty when nothing is thrown, which is how an accepted format is told from a
        // refused one; the nullptr of such a row is turned into an empty string before the
        // comparison.
        std::string error;
        try {
            checkAnalysableFormat(c.rate, c.channels, c.bits);
        } catch (const TextException& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error ? c.error : "")
            << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits";
    }
}

// The width is fixed at 16 bits because play() cuts its blocks at two bytes per sample.
AnalyserConfig config(int32_t rate, int32_t channels) {
    AnalyserConfig c;
    c.sampleRate = rate;
    c.channels = channels;
    c.bitsPerSample = 16;
    return c;
}

TEST(ChooseAnalyser, TheRunOrTheParametersAskForTheImprovedMode) {
    struct Case {
        bool asked;
        bool inParameters;
        AnalysisMode expected;
    };
    for (const Case& c :
         {Case{false, false, AnalysisMode::Default}, Case{true, false, AnalysisMode::Improved},
          Case{false, true, AnalysisMode::Improved}, Case{true, true, AnalysisMode::Improved}}) {
        // Declared before the analyser, so it is destroyed after it. The parameter is written as 0
        // or 1 in every row, so the outcome doesn't depend on its built-in value.
        SessionState session;
        session.improved.set(ImprovedParam::detector_ImprovedMode, c.inParameters ? 1 : 0);
        const std::unique_ptr<Analyser> analyser = chooseAnalyser(session, AnalyserChoice{c.asked, true});
        ASSERT_TRUE(analyser);
        EXPECT_EQ(analyser->mode(), c.expected) << c.asked << c.inParameters;
        // The mode is already settled by the choice, before this call; block length, hop and
        // description are read only after it.
        analyser->setUp(config(44100, 2));
        if (c.expected == AnalysisMode::Default) {
            // One transform per block, one result per block.
            EXPECT_EQ(analyser->blockLength(), blockLengthOf(session.blockSizeSetting));
            EXPECT_EQ(analyser->hop(), analyser->blockLength());
            EXPECT_EQ(analyser->modeDescription(), "");
        } else {
            // A hop shorter than the block that also divides it means at least two whole hops per
            // block, so one block can bring several results.
            EXPECT_LT(analyser->hop(), analyser->blockLength());
            EXPECT_EQ(analyser->blockLength() % analyser->hop(), 0);
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test and the text after the bracket is free to vary.
            EXPECT_EQ(analyser->modeDescription().rfind("\nDetection mode: improved (", 0), 0u)
                << analyser->modeDescription();
        }
    }
}

// A request of 16383 drops to 8192, since 16384 would exceed it. Zero and negative requests give
// 16384, the same length as the built-in setting.
TEST(BlockLengthOf, TheLargestPowerOfTwoNotAboveTheRequest) {
    for (const auto& [requested, length] :
         std::vector<std::pair<int32_t, int32_t>>{{builtInBlockSetting, 16384},
                                                  {16384, 16384},
                                                  {16383, 8192},
                                                  {1025, 1024},
                                                  {0, 16384},
                                                  {-5, 16384}})
        EXPECT_EQ(blockLengthOf(requested), length) << requested;
}

// Every result of a stream of blocks, in order: the positions, keys and best chords.
struct Heard {
    // The three lists grow together: entry i of each comes from the same result.
    std::vector<uint32_t> positions;
    std::vector<int32_t> keys;
    std::vector<ChordValue> chords;
    // Compares all three lists, so a missing or additional result makes two streams differ just as
    // a changed key does.
    bool operator==(const Heard&) const = default;
};

// Feeds 16-bit PCM through a set-up analyser block by block and collects every result. The
// analyser must be set up first, because its block length decides how the bytes are cut. It is
// left finished, so a second play needs a restart() before it.
Heard play(Analyser& analyser, const std::vector<uint8_t>& pcm, int32_t channels) {
    Heard heard;
    const size_t blockBytes = static_cast<size_t>(analyser.blockLength()) * 2 * static_cast<size_t>(channels);
    std::vector<uint8_t> block(blockBytes);
    DetectionResult result;
    // Only full blocks are fed; a shorter remainder is dropped. With 132300 mono frames and blocks
    // of 16384, eight blocks go in and the last 1228 frames are not heard.
    for (size_t at = 0; at + blockBytes <= pcm.size(); at += blockBytes) {
        std::copy(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                  pcm.begin() + static_cast<std::ptrdiff_t>(at + blockBytes), block.begin());
        MediaTime position{};
        position.type = timeSamples;
        // Turns the byte offset into a frame index: the second stereo block of 16384 frames starts
        // at byte 65536, and 65536 / 4 gives 16384.
        position.u.sample = static_cast<uint32_t>(at / (2 * static_cast<size_t>(channels)));
        analyser.analyseBlock(block.data(), position);
        // Drained until empty, since a block need not bring exactly one result.
        while (analyser.nextResult(result)) {
            heard.positions.push_back(result.position.u.sample);
            heard.keys.push_back(result.key);
            heard.chords.push_back(result.detectedChord());
        }
    }
    // Results still held back when the input ends are collected after this call; without the
    // second loop they would be missing from the comparison.
    analyser.finish();
    while (analyser.nextResult(result)) {
        heard.positions.push_back(result.position.u.sample);
        heard.keys.push_back(result.key);
        heard.chords.push_back(result.detectedChord());
    }
    return heard;
}

TEST(AnalyserRestart, HearsTheSameAsAFreshSetUpAndKeepsTheConfiguration) {
    const wavtest::Signal tones = wavtest::chord(44100, {48, 60, 64, 67}, 3.0, 0.3);
    const auto pcm = wavtest::pcmBytes(wavtest::toSamples(tones, 16), 16);
    for (const bool improved : {false, true}) {
        // A new session for each mode, because the settings are changed further down and would
        // otherwise carry over into the second pass.
        SessionState session;
        const std::unique_ptr<Analyser> analyser = chooseAnalyser(session, AnalyserChoice{improved, true});
        analyser->setUp(config(44100, 1));
        const int32_t length = analyser->blockLength();
        const Heard first = play(*analyser, pcm, 1);
        // Two empty streams would compare equal, so the first must have produced something for the
        // final check to mean anything.
        ASSERT_FALSE(first.positions.empty());
        // Settings changed after the set-up are not the stream's: a restart keeps the
        // set-up's block length and hears the same as before.
        session.blockSizeSetting = 4096;
        session.improved.set(ImprovedParam::improved_FrameLength, 4096);
        session.karaokeFold = true;
        analyser->restart();
        EXPECT_EQ(analyser->blockLength(), length);
        // play() counts positions from 0 again, so the repeat matches only if nothing of the first
        // stream survives the restart. A changed block length would also move the cuts and show up
        // here.
        EXPECT_TRUE(play(*analyser, pcm, 1) == first) << (improved ? "improved" : "default");
    }
}

} // namespace
