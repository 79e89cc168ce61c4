// The improved mode's key stage: the 24 keys from their own scales' chroma, and pieces in a
// known key through the whole improved analyser, both ways of deciding: the key of the
// piece locally and for the whole recording, a modulation found within a few seconds, a
// cadence with secondary dominants that keeps its key, silence that shows no key and
// keeps the key's history, and the default chain that names no key with a mode.
#include "engine/improved/key_estimator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/improved/improved_analyser.h"
#include "engine/session_state.h"
#include "support/counting_new.h"
#include "support/key_pieces.h"

using namespace tonalyx;
namespace wavtest = tonalyx::wavtest;

namespace {

constexpr int rate = 44100;

struct KeyedResult {
    double seconds = 0.0;
    MusicalKey key;
    int32_t majorIndex = -1;
    bool chord = false;
};

struct KeyRun {
    std::vector<KeyedResult> results;
    MusicalKey recordingKey;
    long blockAllocations = 0;
};

// The signal through an analyser as a run drives one, block by block, then finish.
KeyRun analyse(Analyser& analyser, const wavtest::Signal& signal, bool wholePath) {
    const wavtest::Bytes pcm = wavtest::pcmBytes(wavtest::toSamples(signal, 16), 16);
    AnalyserConfig config;
    config.sampleRate = rate;
    config.channels = 1;
    config.bitsPerSample = 16;
    config.wholeRecording = wholePath;
    config.expectedFrames = static_cast<int64_t>(signal.size());
    analyser.setUp(config);
    const auto blockBytes = static_cast<size_t>(analyser.blockLength()) * 2;
    std::vector<uint8_t> block(blockBytes);
    DetectionResult result;
    KeyRun run;
    run.results.reserve(signal.size() / 1024 + 64);
    const auto take = [&] {
        while (analyser.nextResult(result))
            run.results.push_back({static_cast<double>(result.position.u.sample) / rate, result.localKey,
                                   result.key, !result.chords.empty()});
    };
    for (size_t at = 0; at < pcm.size(); at += blockBytes) {
        const size_t got = std::min(blockBytes, pcm.size() - at);
        std::fill(block.begin(), block.end(), 0);
        std::copy(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                  pcm.begin() + static_cast<std::ptrdiff_t>(at + got), block.begin());
        MediaTime position{};
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(at / 2);
        const long before = countingnew::allocations.load();
        // The first results size the result's lists once.
        const bool sized = !run.results.empty();
        analyser.analyseBlock(block.data(), position);
        take();
        if (sized)
            run.blockAllocations += countingnew::allocations.load() - before;
    }
    analyser.finish();
    take();
    run.recordingKey = analyser.summary().recordingKey;
    return run;
}

KeyRun improved(const wavtest::Signal& signal, bool wholePath) {
    SessionState session;
    ImprovedAnalyser analyser(session);
    return analyse(analyser, signal, wholePath);
}

// Share of the results in [from, to) seconds that show the key.
double shareOf(const KeyRun& run, MusicalKey key, double from, double to) {
    int total = 0;
    int hits = 0;
    for (const KeyedResult& r : run.results) {
        if (r.seconds < from || r.seconds >= to)
            continue;
        ++total;
        hits += r.key == key ? 1 : 0;
    }
    return total == 0 ? 0.0 : static_cast<double>(hits) / total;
}

std::string keyText(MusicalKey key) {
    if (!key.valid())
        return "no key";
    return std::to_string(key.tonic) + (key.minor ? " minor" : " major");
}

constexpr MusicalKey cMajor{0, false};
constexpr MusicalKey eMajor{4, false};
constexpr MusicalKey aMinor{9, true};

} // namespace

TEST(KeyEstimator, EachOfTheTwentyFourKeysFromItsOwnScale) {
    // The scale's tones, the tonic triad's stronger: major, or harmonic minor.
    const std::array<int, 7> majorScale = {0, 2, 4, 5, 7, 9, 11};
    const std::array<int, 7> minorScale = {0, 2, 3, 5, 7, 8, 11};
    for (int32_t state = 0; state < KeyEstimator::keyCount; ++state) {
        const MusicalKey key = KeyEstimator::keyOf(state);
        const auto& scale = key.minor ? minorScale : majorScale;
        Chroma chroma;
        for (size_t degree = 0; degree < scale.size(); ++degree) {
            const auto pc = static_cast<size_t>((key.tonic + scale[degree]) % 12);
            chroma.treble[pc] = degree % 2 == 0 && degree < 5 ? 2.0 : 1.0;
        }
        chroma.bass[static_cast<size_t>(key.tonic)] = 1.0;
        KeyEstimator stage;
        stage.prepare(0.1, true, 100);
        for (int hop = 0; hop < 100; ++hop)
            stage.observe(chroma, false);
        stage.finish();
        std::vector<int16_t> states;
        stage.traceBack(0, states);
        ASSERT_EQ(states.size(), 100U);
        for (int16_t s : states)
            ASSERT_EQ(s, state) << keyText(key);
        EXPECT_EQ(stage.recordingKey(), key) << keyText(key);
        // The pair scores name the key's relative major as the best pair.
        const auto& pairs = stage.pairScores();
        EXPECT_EQ(std::max_element(pairs.begin(), pairs.end()) - pairs.begin(), key.relativeMajor())
            << keyText(key);
    }
}

TEST(KeyEstimator, NothingSoundedGivesNoKey) {
    KeyEstimator stage;
    stage.prepare(0.1, false, 0);
    for (int hop = 0; hop < 20; ++hop) {
        stage.observe(Chroma{}, true);
        EXPECT_EQ(stage.currentKey(), -1);
    }
    EXPECT_FALSE(stage.recordingKey().valid());
    EXPECT_FALSE(KeyEstimator::keyOf(-1).valid());
    EXPECT_FALSE(KeyEstimator::keyOf(24).valid());
}

TEST(KeyStage, APieceInAKeyGivesThatKeyLocallyAndForTheRecording) {
    const struct {
        const char* name;
        const keytest::Progression& chords;
        MusicalKey key;
        int32_t majorIndex; // of the key and its relative major together
    } cases[] = {{"A minor i-iv-V-i", keytest::aMinorCadence, aMinor, 0},
                 {"C major I-IV-V-I", keytest::cMajorCadence, cMajor, 0},
                 {"E major I-IV-V-I", keytest::eMajorCadence, eMajor, 4}};
    for (const auto& c : cases) {
        const wavtest::Signal signal = keytest::piece(rate, c.chords, 2.0, 4);
        for (const bool wholePath : {true, false}) {
            const KeyRun run = improved(signal, wholePath);
            SCOPED_TRACE(std::string(c.name) + (wholePath ? ", whole path" : ", fixed lag"));
            ASSERT_FALSE(run.results.empty());
            EXPECT_EQ(run.recordingKey, c.key) << keyText(run.recordingKey);
            // A whole path knows the key from the start; a fixed lag within a few seconds.
            EXPECT_GE(shareOf(run, c.key, wholePath ? 0.0 : 4.0, 31.0), 0.95);
            for (const KeyedResult& r : run.results) {
                if (r.key.valid()) {
                    ASSERT_EQ(r.majorIndex, r.key.relativeMajor()) << r.seconds;
                }
            }
            EXPECT_EQ(run.recordingKey.relativeMajor(), c.majorIndex);
            EXPECT_EQ(run.blockAllocations, 0);
        }
    }
}

TEST(KeyStage, AModulationIsFoundWithinAFewSeconds) {
    // 32 s of C major, then 32 s of E major.
    wavtest::Signal signal = keytest::piece(rate, keytest::cMajorCadence, 2.0, 4);
    wavtest::append(signal, keytest::piece(rate, keytest::eMajorCadence, 2.0, 4));
    constexpr double change = 32.0;
    for (const bool wholePath : {true, false}) {
        SCOPED_TRACE(wholePath ? "whole path" : "fixed lag");
        const KeyRun run = improved(signal, wholePath);
        // A scan places the change within a few seconds; a play run, deciding each hop as it
        // comes, waits for the new key's lead to pass its cost.
        const double settle = wholePath ? 3.0 : 8.0;
        EXPECT_GE(shareOf(run, cMajor, settle, change - 1.0), 0.95);
        EXPECT_GE(shareOf(run, eMajor, change + settle, 64.0), 0.95);
        // The first result in E major lies within a few seconds of the change.
        double found = -1.0;
        for (const KeyedResult& r : run.results)
            if (r.key == eMajor) {
                found = r.seconds;
                break;
            }
        EXPECT_GE(found, change - 2.0);
        EXPECT_LE(found, change + settle);
    }
}

TEST(KeyStage, SecondaryDominantsDoNotMoveTheKey) {
    const wavtest::Signal signal = keytest::piece(rate, keytest::cMajorSecondaryDominants, 2.0, 3);
    for (const bool wholePath : {true, false}) {
        SCOPED_TRACE(wholePath ? "whole path" : "fixed lag");
        const KeyRun run = improved(signal, wholePath);
        EXPECT_EQ(run.recordingKey, cMajor) << keyText(run.recordingKey);
        // After the first bars every result is in C major, the A7 and D7 bars too.
        for (const KeyedResult& r : run.results) {
            if (r.seconds >= 6.0 && r.key.valid()) {
                ASSERT_EQ(r.key, cMajor) << r.seconds << ": " << keyText(r.key);
            }
        }
    }
}

TEST(KeyStage, SilenceShowsNoKeyAndKeepsTheKeysHistory) {
    // A minor, 8 s of silence, A minor again.
    wavtest::Signal signal = keytest::piece(rate, keytest::aMinorCadence, 2.0, 3);
    wavtest::append(signal, wavtest::silence(rate, 8.0));
    wavtest::append(signal, keytest::piece(rate, keytest::aMinorCadence, 2.0, 2));
    for (const bool wholePath : {true, false}) {
        SCOPED_TRACE(wholePath ? "whole path" : "fixed lag");
        const KeyRun run = improved(signal, wholePath);
        bool sawSilence = false;
        bool firstAfter = true;
        for (const KeyedResult& r : run.results) {
            // Well inside the gap, where the last notes have died away.
            if (r.seconds > 26.0 && r.seconds < 31.0) {
                EXPECT_FALSE(r.key.valid()) << r.seconds << ": " << keyText(r.key);
                EXPECT_EQ(r.majorIndex, -1) << r.seconds;
                sawSilence = true;
            }
            // The first result that sounds again has the key at once: its history stayed.
            if (r.seconds > 32.5 && r.key.valid() && firstAfter) {
                EXPECT_EQ(r.key, aMinor) << r.seconds << ": " << keyText(r.key);
                firstAfter = false;
            }
        }
        EXPECT_TRUE(sawSilence);
        EXPECT_FALSE(firstAfter);
        EXPECT_EQ(run.recordingKey, aMinor);
    }
}

TEST(KeyStage, FixedLagAndWholePathAgreeOnASteadyPiece) {
    const wavtest::Signal signal = keytest::piece(rate, keytest::cMajorCadence, 2.0, 6);
    const KeyRun whole = improved(signal, true);
    const KeyRun lagged = improved(signal, false);
    ASSERT_EQ(whole.results.size(), lagged.results.size());
    size_t same = 0;
    for (size_t i = 0; i < whole.results.size(); ++i)
        same += whole.results[i].key == lagged.results[i].key ? 1 : 0;
    EXPECT_GE(static_cast<double>(same) / static_cast<double>(whole.results.size()), 0.9);
    EXPECT_EQ(whole.recordingKey, lagged.recordingKey);
}

TEST(KeyStage, TheDefaultChainNamesNoKeyWithAMode) {
    SessionState session;
    Detector detector(session);
    const KeyRun run = analyse(detector, keytest::piece(rate, keytest::aMinorCadence, 2.0, 2), true);
    ASSERT_FALSE(run.results.empty());
    bool anyKey = false;
    for (const KeyedResult& r : run.results) {
        EXPECT_FALSE(r.key.valid());
        anyKey = anyKey || r.majorIndex >= 0;
    }
    EXPECT_TRUE(anyKey); // its own key, 0..11, is still there
    EXPECT_FALSE(run.recordingKey.valid());
}
