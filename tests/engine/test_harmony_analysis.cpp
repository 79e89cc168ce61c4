// The harmony step of a Detector: block after block from real PCM, and from note
// energies set directly, with the key carried into the next block and chord scoring.
#include <gtest/gtest.h>

#include <vector>

#include "engine/chord_score.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "harmony_fixtures.h"
#include "run/run_options.h"
#include "support/wav_writer.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

class HarmonyAnalysis : public ::testing::Test {
protected:
    HarmonyAnalysis() {
        options.paramSource = static_cast<int32_t>(ParameterSource::BuiltIn);
        detector.setUp(44100, 1, 16);
    }

    // One mono 16-bit block of the signal, starting at frame `first`.
    std::vector<uint8_t> blockOf(const wavtest::Signal& signal, size_t first) {
        const size_t n = static_cast<size_t>(detector.fftLength);
        wavtest::Signal part(n, 0.0);
        for (size_t i = 0; i < n && first + i < signal.size(); ++i)
            part[i] = signal[first + i];
        const auto bytes = wavtest::pcmBytes(wavtest::toSamples(part, 16), 16);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    void clearEnergies() {
        for (MidiNote& row : detector.noteTable.rows)
            row.current = row.history = 0.0;
    }

    ParameterOverride parameters;
    RunOptions options;
    Detector detector{&options};
};

void expectUnscored(const DetectionResult& result) {
    EXPECT_EQ(result.blockScore, -1.0);
    EXPECT_EQ(result.meanScore, 0.0);
    EXPECT_EQ(result.annotatedChord, ChordValue{});
    EXPECT_EQ(result.annotatedSample, -1);
}

TEST_F(HarmonyAnalysis, SilenceThenACMajorChordBlockByBlock) {
    const int32_t n = detector.fftLength;
    wavtest::Signal signal = wavtest::silence(44100, static_cast<double>(n) / 44100);
    wavtest::append(signal,
                    wavtest::chord(44100, {60, 64, 67}, 4.0 * n / 44100, 0.2, wavtest::ToneShape{3, 0.4}));

    for (int32_t block = 0; block < 5; ++block) {
        MediaTime position = samplePosition(static_cast<uint32_t>(block * n));
        const std::vector<uint8_t> bytes = blockOf(signal, static_cast<size_t>(block) * n);
        DetectionResult result;
        detector.analyseBlock(bytes.data(), position, result);
        SCOPED_TRACE(block);
        EXPECT_EQ(result.blockNumber, block);
        EXPECT_EQ(result.position.u.sample, position.u.sample);
        EXPECT_EQ(result.position.type, timeSamples);
        EXPECT_EQ(result.topCount, 7);
        ASSERT_EQ(result.notes.size(), 7u);
        ASSERT_EQ(result.keyScores.size(), 12u);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(result.keyScores[k], detector.keyDetector.keyScores[k]);
        EXPECT_EQ(detector.currentKey, result.key);
        expectUnscored(result);
        if (block == 0) {
            // Digital silence: no energy anywhere, key 0 from all-zero scores, no chord.
            for (const FrequencyEntry& entry : result.notes)
                EXPECT_EQ(entry.energy, 0.0);
            EXPECT_EQ(result.key, 0);
            EXPECT_TRUE(result.chords.empty());
        } else {
            EXPECT_EQ(result.key, 0);
            ASSERT_FALSE(result.chords.empty());
            EXPECT_EQ(result.detectedChord(), (ChordValue{0, 145}))
                << chordName(result.detectedChord(), false);
            // The three chord tones lead the note list.
            int32_t chordTones = 0;
            for (int i = 0; i < 3; ++i)
                chordTones |= 1 << detector.noteTable.rows[result.notes[i].noteIndex].pitchClass;
            EXPECT_EQ(chordTones, 0x91);
        }
    }
    EXPECT_EQ(detector.blockCount, 5);
}

TEST_F(HarmonyAnalysis, FieldsComeFromTheDetectorState) {
    clearEnergies();
    detector.noteTable.rows[60 - 21].current = 4; // C4
    detector.noteTable.rows[64 - 21].current = 3; // E4
    detector.noteTable.rows[67 - 21].current = 3; // G4
    detector.blockCount = 12;
    detector.tuningOffset = 0.15;
    DetectionResult result;
    detector.analyseHarmony(samplePosition(196608), result);
    EXPECT_EQ(result.blockNumber, 12);
    EXPECT_EQ(result.position.u.sample, 196608u);
    EXPECT_DOUBLE_EQ(result.tuning, 0.15);
    EXPECT_EQ(result.key, 0);
    EXPECT_EQ(result.keyScores[0],
              result.notes[0].weight * 2 + result.notes[1].weight * 2 + result.notes[2].weight * 2);
    EXPECT_EQ(detector.blockCount, 12) << "the block count moves in the block analysis, not here";

    NoteList expectedNotes;
    int32_t topCount = 0;
    buildNoteList(detector.noteTable, -1, expectedNotes, topCount);
    ASSERT_EQ(result.notes.size(), expectedNotes.size());
    for (size_t i = 0; i < expectedNotes.size(); ++i) {
        EXPECT_EQ(result.notes[i].noteIndex, expectedNotes[i].noteIndex);
        EXPECT_EQ(result.notes[i].weight, expectedNotes[i].weight);
    }
    ASSERT_EQ(result.chords.size(), 1u);
    EXPECT_EQ(result.chords.front().score, 85);
}

TEST_F(HarmonyAnalysis, TheKeyBiasesTheNextBlocksNoteList) {
    // A G major block makes G the current key ...
    clearEnergies();
    detector.noteTable.rows[67 - 21].current = 4;
    detector.noteTable.rows[71 - 21].current = 3;
    detector.noteTable.rows[62 - 21].current = 3;
    DetectionResult first;
    detector.analyseHarmony(samplePosition(0), first);
    ASSERT_EQ(first.key, 7);
    ASSERT_EQ(detector.currentKey, 7);
    // ... so in the next block C# (outside G's scale mask) loses 0.266667 of its energy.
    clearEnergies();
    detector.noteTable.rows[60 - 21].current = 1;
    detector.noteTable.rows[61 - 21].current = 1;
    detector.noteTable.rows[60 - 21].registerWeight = 1.0; // same register, so only the key bias differs
    detector.noteTable.rows[61 - 21].registerWeight = 1.0;
    DetectionResult second;
    detector.analyseHarmony(samplePosition(16384), second);
    EXPECT_EQ(second.notes[0].noteIndex, middleCRow);
    EXPECT_EQ(second.notes[0].weight, 577);
    EXPECT_EQ(second.notes[1].noteIndex, middleCRow + 1);
    EXPECT_EQ(second.notes[1].weight, 423);
}

TEST_F(HarmonyAnalysis, UseKeyFlagDecidesTheKeyGivenToScoring) {
    // D F# A scored with a key factor: in key D all tones fit, in no key nothing changes.
    for (bool useKey : {true, false}) {
        Detector d{&options};
        d.setUp(44100, 1, 16);
        ParameterOverride factor;
        factor.set(Param::chordmap_KeyTonesFactor, 5);
        d.useKey = useKey;
        for (MidiNote& row : d.noteTable.rows)
            row.current = row.history = 0.0;
        d.noteTable.rows[62 - 21].current = 4;
        d.noteTable.rows[66 - 21].current = 3;
        d.noteTable.rows[69 - 21].current = 3;
        DetectionResult result;
        d.analyseHarmony(samplePosition(0), result);
        ASSERT_EQ(result.key, 2);
        ChordList withoutKey;
        scoreChords(result.notes, d.noteTable, -1, withoutKey);
        ChordList withKey;
        scoreChords(result.notes, d.noteTable, result.key, withKey);
        EXPECT_EQ(result.chords, useKey ? withKey : withoutKey) << useKey;
        EXPECT_EQ(result.chords.front().score, useKey ? 97 : 85);
    }
}

} // namespace
