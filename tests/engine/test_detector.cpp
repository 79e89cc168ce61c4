// The Detector as a pipeline: the checks of its set-up, the block length and bin width
// at every rate, the per-run state, and every field of every block's result against a
// second reading of the whole analysis, for several formats and parameter files.
#include "engine/detector.h"
#include "support/loaded_detector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wave_writer.h"
#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "support/counting_new.h"
#include "support/reference_analysis.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

using countingnew::allocations;

namespace {

// Request for the built-in values. A run with its own parameter file starts from this request and
// replaces both the source and the folder.
ParameterRequest builtIn() {
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    request.folder = "/nonexistent-folder";
    return request;
}

// Position counted in samples. The type tag says which member of the union is valid, so the two
// have to be set together.
MediaTime at(uint32_t sample) {
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = sample;
    return position;
}

// GoogleTest builds a new fixture for each test, so the session starts fresh every time. That
// matters because set-up writes to it: blockSizeSetting holds the block length afterwards.
// Detectors are locals of the test bodies and so are destroyed before the session they were given.
class DetectorSetUp : public ::testing::Test {
protected:
    SessionState session;
};

// WithParamInterface adds GetParam to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class RefusedWidth : public DetectorSetUp, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedWidth, FailsBeforeAnyParameterIsLoaded) {
    LoadedDetector detector(session, builtIn());
    try {
        detector.setUp(44100, 2, GetParam());
        FAIL() << "accepted " << GetParam() << " bits";
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: invalid bits per sample");
    }
    // Source Default, rather than BuiltIn, shows that the request was never acted on. The values
    // below are those of a detector that was not set up, so a refused width leaves no
    // half-finished state.
    EXPECT_EQ(detector.parameters().source(), ParameterSource::Default);
    EXPECT_TRUE(detector.parameters().values().empty());
    EXPECT_EQ(detector.sampleRate(), -1);
    EXPECT_EQ(detector.blockLength(), 0);
    EXPECT_EQ(detector.blockTransform().bitsPerSample(), 0);
}

// The other tests set up with 16 and 24 bits, which are the accepted widths used here.
INSTANTIATE_TEST_SUITE_P(Widths, RefusedWidth, ::testing::Values(0, 8, 20, 32));

TEST_F(DetectorSetUp, NoChannelsOrNoRateIsAClearError) {
    LoadedDetector detector(session, builtIn());
    // EXPECT_THROW checks the type but gives no access to the exception, so an inner handler
    // compares the message first.
    EXPECT_THROW(
        {
            try {
                detector.setUp(44100, 0, 16);
            } catch (const TextException& e) {
                EXPECT_STREQ(e.what(), "Detector: invalid channel count");
                // Rethrown so that the enclosing EXPECT_THROW still sees the exception; swallowing
                // it would make the check fail.
                throw;
            }
        },
        TextException);
    EXPECT_THROW(
        {
            try {
                detector.setUp(0, 2, 16);
            } catch (const TextException& e) {
                EXPECT_STREQ(e.what(), "Detector: invalid sample rate");
                throw;
            }
        },
        TextException);
    // Neither refused call got as far as loading parameters.
    EXPECT_TRUE(detector.parameters().values().empty());
}

struct LengthCase {
    int rate;
    int32_t n;
    // Sample rate divided by block length, for example 44100 / 16384 = 2.691650390625. The length
    // is a power of two, so the quotient is exact in a double and can be compared with EXPECT_EQ.
    double binWidth;
};

class BlockLength : public DetectorSetUp, public ::testing::WithParamInterface<LengthCase> {};

// The built-in length stays 16384 at every rate listed, so a higher rate gives wider bins instead
// of longer blocks.
TEST_P(BlockLength, BuiltInLengthAtEveryRate) {
    const LengthCase& c = GetParam();
    LoadedDetector detector(session, builtIn());
    detector.setUp(c.rate, 2, 16);
    EXPECT_EQ(session.blockSizeSetting, 16384);
    EXPECT_EQ(detector.blockLength(), c.n);
    EXPECT_EQ(detector.blockTransform().length(), c.n);
    EXPECT_EQ(detector.noteEnergies().binWidth(), c.binWidth);
    EXPECT_EQ(detector.sampleRate(), c.rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockLength,
                         ::testing::Values(LengthCase{44100, 16384, 2.691650390625},
                                           LengthCase{48000, 16384, 2.9296875},
                                           LengthCase{22050, 16384, 1.3458251953125},
                                           LengthCase{96000, 16384, 5.859375}));

TEST_F(DetectorSetUp, LengthWithoutASettingIsTheDefault) {
    // Zero stands for no setting. Set-up must write the default back to the session as well as use
    // it, which is why both are checked.
    session.blockSizeSetting = 0;
    LoadedDetector detector(session, builtIn());
    detector.setUp(44100, 1, 16);
    EXPECT_EQ(session.blockSizeSetting, 16384);
    EXPECT_EQ(detector.blockLength(), 16384);
}

// Runs one detector twice with different rates and channel counts. What the first run accumulates
// has to be gone after the second set-up, while the note table with its 73 rows exists even before
// the first.
TEST_F(DetectorSetUp, SetUpResetsRunState) {
    LoadedDetector detector(session, builtIn());
    EXPECT_EQ(detector.noteEnergies().tuningInterval(), 0);
    EXPECT_EQ(detector.noteEnergies().table().rows.size(), 73u);
    EXPECT_EQ(detector.blockCount(), 0);

    // A first run leaves blocks, a key and a tuning note behind ...
    detector.setUp(48000, 1, 16);
    // The signal lasts twelve blocks at 48000 Hz, of which eleven are analysed, one more than the
    // tuning interval of 10 checked below.
    const auto samples =
        wavtest::toSamples(wavtest::chord(48000, {60, 64, 67}, 12 * 16384 / 48000.0, 0.3), 16);
    const auto bytes = wavtest::pcmBytes(samples, 16);
    for (int b = 0; b < 11; ++b) {
        DetectionResult result;
        // Mono 16-bit samples take 2 bytes each, so block b starts at byte 2 * 16384 * b, while
        // its position counts samples.
        detector.analyseBlock(bytes.data() + 2 * 16384 * b, at(16384u * b), result);
    }
    // These are preconditions: if the first run had left nothing behind, the reset checks after
    // the second set-up would prove nothing. The notes 60, 64 and 67 are C, E and G, hence key 0.
    ASSERT_EQ(detector.blockCount(), 11);
    ASSERT_NE(detector.keyDetector().evaluations(), 0);
    ASSERT_EQ(detector.keyDetector().currentKey(), 0);

    // ... and the next set-up starts the run over.
    detector.setUp(44100, 2, 16);
    EXPECT_EQ(detector.blockCount(), 0);
    EXPECT_EQ(detector.noteEnergies().tuningNote(), -1);
    EXPECT_EQ(detector.noteEnergies().tuningInterval(), 10);
    EXPECT_EQ(detector.noteEnergies().tuningThreshold(), 0.005);
    EXPECT_EQ(detector.noteEnergies().tuningStep(), 0.05);
    // The tuning starts from the session's preset again, not from where the first run had moved
    // it.
    EXPECT_EQ(detector.noteEnergies().tuningOffset(), session.presetTuning);
    EXPECT_EQ(detector.keyDetector().period(), 44100);
    // Compares addresses: the key detector refers to the table inside the note energies instead of
    // keeping its own, so that table must stay in place while the key detector uses it.
    EXPECT_EQ(detector.keyDetector().noteTable(), &detector.noteEnergies().table());
    EXPECT_EQ(detector.keyDetector().evaluations(), 0);
    EXPECT_EQ(detector.keyDetector().currentKey(), -1);
    EXPECT_EQ(detector.sampleRate(), 44100);
    EXPECT_EQ(detector.blockTransform().channels(), 2);
    EXPECT_EQ(detector.blockTransform().bitsPerSample(), 16);

    // The first block of the new run is block 0 and its note list has no key bias.
    DetectionResult result;
    // Stereo at 16 bits is 4 bytes per frame, so one block is 65536 bytes of silence.
    std::vector<uint8_t> silence(4 * 16384, 0);
    detector.analyseBlock(silence.data(), at(0), result);
    EXPECT_EQ(result.blockNumber, 0);
    EXPECT_EQ(result.sampleRate, 44100);
}

TEST_F(DetectorSetUp, BlockBeforeSetUpIsAClearError) {
    LoadedDetector detector(session, builtIn());
    const uint8_t bytes[4] = {};
    DetectionResult result;
    try {
        detector.analyseBlock(bytes, at(0), result);
        FAIL();
    } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), "Detector: block analysed before set-up");
    }
    EXPECT_EQ(detector.blockCount(), 0);
    detector.setUp(44100, 1, 16);
    // Null data is refused even after a valid set-up. A refused block does not count, so
    // blockCount stays 0 and the next good block would still be number 0.
    EXPECT_THROW(detector.analyseBlock(nullptr, at(0), result), TextException);
    EXPECT_EQ(detector.blockCount(), 0);
}

// Guards the steady state of the analysis: once the first block has given the result's lists their
// capacity, later blocks must reuse it. Creating a new DetectionResult inside the loop would
// defeat this.
TEST_F(DetectorSetUp, ABlockIntoAReusedResultAllocatesNothing) {
    LoadedDetector detector(session, builtIn());
    detector.setUp(44100, 2, 16);
    const int n = detector.blockLength();
    // Six blocks of sound: one for warming up and five that are measured.
    const wavtest::Signal left = wavtest::chord(44100, {60, 64, 67, 71}, 6.0 * n / 44100, 0.2);
    const wavtest::Bytes bytes = wavtest::pcmBytes(wavtest::toStereo(left, left, 16), 16);
    DetectionResult result;
    detector.analyseBlock(bytes.data(), at(0), result); // the result's lists get their room
    // Read after the first block and directly before the loop. Anything else that allocates
    // between the two readings, such as a trace message, would be counted too.
    const long before = allocations.load();
    for (int b = 1; b < 6; ++b)
        detector.analyseBlock(bytes.data() + 4 * static_cast<size_t>(n) * b, at(static_cast<uint32_t>(b * n)),
                              result);
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(detector.blockCount(), 6);
    // Shows that the measured blocks led to real chord lists, so the unchanged count does not come
    // from an analysis with nothing to store.
    EXPECT_FALSE(result.chords.empty());
}

// ---------------------------------------------------------------- against the reading

struct RunCase {
    // Label of the case, printed by PrintTo and in the trace of each block.
    const char* what;
    int rate;
    int channels;
    int bits;
    double signalCents; // detuning of the recording
    std::string params; // parameter file of the run; empty: built-in values
    // Handed to the detector's constructor, not through the parameter file, so it has to agree
    // with settings.useKey by hand.
    bool useKey;
    int n; // block length the parameters give
    // The same choices as in params, restated for the reference, which does not read the file. A
    // parameter changed in one place and not in the other makes the two analyses disagree.
    reference::Settings settings;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// case would appear as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.what;
}

// Starts from the reference's defaults and applies one change. The argument is a plain function
// pointer, so the lambdas passed here cannot capture anything.
reference::Settings with(void (*change)(reference::Settings&)) {
    reference::Settings s;
    change(s);
    return s;
}

class AgainstReading : public ::testing::TestWithParam<RunCase> {};

// Builds one signal, cuts it into blocks and passes each to the detector and to the reference, in
// the same order. Both live for the whole run, because tuning and key depend on earlier blocks;
// restarting either one, or skipping a block, would let them drift apart.
TEST_P(AgainstReading, EveryFieldOfEveryBlock) {
    const RunCase& c = GetParam();
    SessionState session;
    scratch::ScratchFolder folder("detector");
    ParameterRequest request = builtIn();
    if (!c.params.empty()) {
        folder.write("detect.params", c.params);
        request.source = ParameterSource::File;
        request.folder = folder.path().string();
    }
    LoadedDetector detector(session, request, c.useKey);
    detector.setUp(c.rate, c.channels, c.bits);
    // Everything below cuts the signal by the case's n, so a different length in the detector
    // would shift the blocks and could read past the end. The 9000 frames case expects 8192, a
    // power of two.
    ASSERT_EQ(detector.blockLength(), c.n);
    const int n = c.n;

    // A progression with a pause of silence; the right channel an octave up and softer.
    const std::vector<std::vector<double>> progression = {{60, 64, 67}, {57, 60, 64, 67}, {},
                                                          {53, 57, 60}, {55, 59, 62, 65}, {50, 53, 57, 60}};
    wavtest::Signal left, right;
    // Each step of the progression lasts two blocks, so six steps make the twelve blocks required
    // below.
    const double seconds = 2.0 * n / c.rate;
    for (size_t i = 0; i < progression.size(); ++i) {
        for (double note : progression[i]) {
            wavtest::addTone(left, c.rate, wavtest::midiFrequency(note, c.signalCents), i * seconds, seconds,
                             0.12, wavtest::pianoShape());
            wavtest::addTone(right, c.rate, wavtest::midiFrequency(note + 12, c.signalCents), i * seconds,
                             seconds, 0.05);
        }
        // Pads or trims to the exact end of the step, so rounding of tone lengths cannot add up.
        // For the empty step this is also what creates the silence: with n = 16384 the signal ends
        // at sample 98304 after the third step.
        left.resize(static_cast<size_t>((i + 1) * 2 * n), 0.0);
        // Interleaving pairs the two channels sample by sample, so they need the same length.
        right.resize(left.size(), 0.0);
    }
    const std::vector<int32_t> samples =
        c.channels == 1 ? wavtest::toSamples(left, c.bits) : wavtest::toStereo(left, right, c.bits);
    const wavtest::Bytes bytes = wavtest::pcmBytes(samples, c.bits);
    // Bytes per sample times channels times frames: 24-bit stereo with 16384 frames gives 3 * 2 *
    // 16384 = 98304.
    const size_t blockBytes = static_cast<size_t>(c.bits / 8 * c.channels * n);
    const int blocks = static_cast<int>(bytes.size() / blockBytes);
    ASSERT_GE(blocks, 12);

    reference::BlockReading reading(c.rate, c.channels, c.bits, n, c.settings.rescaled(c.rate));
    int chordBlocks = 0;
    for (int b = 0; b < blocks; ++b) {
        SCOPED_TRACE(testing::Message() << c.what << ", block " << b);
        const uint8_t* block = bytes.data() + b * blockBytes;
        const MediaTime position = at(static_cast<uint32_t>(b * n));
        // A new result for each block, so the annotation fields checked at the end of the loop
        // hold their defaults unless the analysis itself touched them.
        DetectionResult result;
        detector.analyseBlock(block, position, result);
        const reference::Block expected = reading.block(block, b);

        EXPECT_EQ(result.blockNumber, b);
        EXPECT_EQ(result.position.type, timeSamples);
        EXPECT_EQ(result.position.u.sample, position.u.sample);
        EXPECT_EQ(result.sampleRate, c.rate);
        // Compared without tolerance, like the weights, frequencies and scores below. Even a
        // reordering of floating-point operations that changes the last bit can fail here.
        EXPECT_EQ(result.tuning, expected.tuning);
        EXPECT_EQ(result.topCount, 7);
        // The loop indexes both lists, so unequal lengths have to end the test first. The key
        // scores and chords are guarded in the same way.
        ASSERT_EQ(result.notes.size(), expected.notes.size());
        for (size_t i = 0; i < result.notes.size(); ++i) {
            EXPECT_EQ(result.notes[i].noteIndex, expected.notes[i].row) << i;
            EXPECT_EQ(result.notes[i].weight, expected.notes[i].weight) << i;
            EXPECT_EQ(result.notes[i].frequency, expected.notes[i].frequency) << i;
            // The two transforms round differently in the last places.
            EXPECT_NEAR(result.notes[i].energy, expected.notes[i].energy, 1e-9) << i;
        }
        EXPECT_EQ(result.key, expected.key);
        ASSERT_EQ(result.keyScores.size(), 12u);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(result.keyScores[k], expected.keyScores[k]) << k;
        ASSERT_EQ(result.chords.size(), expected.chords.size());
        for (size_t i = 0; i < result.chords.size(); ++i) {
            EXPECT_EQ(result.chords[i].score, expected.chords[i].score) << i;
            EXPECT_EQ(result.chords[i].root, expected.chords[i].root) << i;
            EXPECT_EQ(result.chords[i].mask, expected.chords[i].mask) << i;
        }
        EXPECT_EQ(result.chords.limit, 10);
        // Scoring is the run's business: the analysis leaves the annotation fields alone.
        EXPECT_EQ(result.annotatedChord, ChordValue{});
        EXPECT_EQ(result.scorePointIndex, -1);
        EXPECT_EQ(result.blockScore, -1.0);
        // Adds 1 for a block with at least one chord.
        chordBlocks += !result.chords.empty();
    }
    EXPECT_EQ(detector.blockCount(), blocks);
    // Two lists that are both empty would also match, so more than half of the blocks must have
    // produced chords; with twelve blocks that means at least seven.
    EXPECT_GT(chordBlocks, blocks / 2);
    // A preset tuning has to survive the whole run, even though the recording of that case is 20
    // cents sharp and the preset is 25. The division turns cents into the semitone units of the
    // offset.
    if (c.settings.centTuning != 0) {
        EXPECT_EQ(detector.noteEnergies().tuningOffset(), c.settings.centTuning / 100);
    }
    // Applies to the detuned recordings without a preset, 28 cents sharp and 30 cents flat, where
    // the offset must have moved away from zero.
    if (c.signalCents != 0 && c.settings.centTuning == 0) {
        EXPECT_NE(detector.noteEnergies().tuningOffset(), 0.0) << "the tuning followed the recording";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AgainstReading,
    ::testing::Values(
        RunCase{"44100 Hz stereo 16 bits, 28 cents sharp", 44100, 2, 16, 28, "", true, 16384, {}},
        RunCase{"48000 Hz mono 24 bits, 30 cents flat", 48000, 1, 24, -30, "", true, 16384, {}},
        RunCase{"22050 Hz stereo 24 bits, karaoke", 22050, 2, 24, 0, "detector_KaraokeMode 1\n", true, 16384,
                with([](reference::Settings& s) { s.karaoke = true; })},
        RunCase{"44100 Hz stereo 16 bits, 25 cents preset, 9000 frames", 44100, 2, 16, 20,
                "detector_CentTuning 25\ndetector_SamplesPerBuffer 9000\n", true, 8192,
                with([](reference::Settings& s) { s.centTuning = 25; })},
        RunCase{"44100 Hz mono 16 bits, key tones without the key", 44100, 1, 16, 0,
                "chordmap_KeyTonesFactor 5\nmidiref_BassBiasExp 2\n", false, 16384,
                with([](reference::Settings& s) {
                    // Mirrors the chordmap_KeyTonesFactor line of the parameter text; the next
                    // assignment mirrors midiref_BassBiasExp.
                    s.keyTonesFactor = 5;
                    s.bassBiasExp = 2;
                    // Has no line in the parameter text: its counterpart is the false passed as
                    // useKey in this case.
                    s.useKey = false;
                })},
        RunCase{"48000 Hz stereo 16 bits, key tones in the key, history reward", 48000, 2, 16, 0,
                "chordmap_KeyTonesFactor 5\nkeydetector_KeyHistoryRewardFactor 0.5\nmidiref_AgeFactor 0.3\n",
                true, 16384, with([](reference::Settings& s) {
                    // The same key tones factor as in the case before, but with the key in use, so
                    // the two cases cover it with and without a detected key.
                    s.keyTonesFactor = 5;
                    s.historyReward = 0.5;
                    s.ageFactor = 0.3;
                })}));

} // namespace
