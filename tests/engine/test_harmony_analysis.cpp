// The harmony steps of the pipeline: note list, key and chords in that order, with the
// key of a block carried into the next block's note list. Block after block through a
// Detector from real PCM, and through the stages by hand from note energies set directly.
#include <gtest/gtest.h>

#include <vector>

#include "audio/wave_writer.h"
#include "engine/chord_chain.h"
#include "engine/chord_scorer.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/key_detector.h"
#include "engine/note_list_builder.h"
#include "engine/session_state.h"
#include "harmony_fixtures.h"
#include "support/loaded_detector.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

// A request that names the built-in parameter set and leaves the other fields at their defaults;
// LoadedDetector takes it together with the session.
ParameterRequest builtIn() {
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    return request;
}

// One mono 16-bit block of the signal, starting at frame `first`.
std::vector<uint8_t> blockOf(const wavtest::Signal& signal, size_t first, size_t n) {
    // Starts as n zeros, so frames past the signal's end stay silent. The result holds n frames
    // even where converting blocks to seconds and back leaves the signal a frame short.
    wavtest::Signal part(n, 0.0);
    for (size_t i = 0; i < n && first + i < signal.size(); ++i)
        part[i] = signal[first + i];
    // Two bytes per frame, mono: the same format the fixture gives to setUp.
    const auto bytes = wavtest::pcmBytes(wavtest::toSamples(part, 16), 16);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Order counts as well as content. The doubles are compared exactly because both lists come from
// the same building step on the same table, so no rounding difference is expected.
void expectSameNotes(const NoteList& a, const NoteList& b) {
    // Stops this helper before the loop could index past the shorter list; the calling test still
    // runs on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].energy, b[i].energy) << i;
        EXPECT_EQ(a[i].frequency, b[i].frequency) << i;
        EXPECT_EQ(a[i].noteIndex, b[i].noteIndex) << i;
        EXPECT_EQ(a[i].weight, b[i].weight) << i;
    }
}

// No reference chords are supplied in these tests, so analysis has to leave the comparison fields
// at these values: -1 for the block score and the sample, 0 for the mean and a default chord.
void expectUnscored(const DetectionResult& result) {
    EXPECT_EQ(result.blockScore, -1.0);
    EXPECT_EQ(result.meanScore, 0.0);
    EXPECT_EQ(result.annotatedChord, ChordValue{});
    EXPECT_EQ(result.annotatedSample, -1);
}

// GoogleTest builds a new fixture for each test, so no key or block count passes from one test to
// another.
class HarmonyAnalysis : public ::testing::Test {
protected:
    HarmonyAnalysis() { detector.setUp(44100, 1, 16); }

    // Declared before the detector, which is constructed from it; members are destroyed in reverse
    // order, so the session also outlives the detector.
    SessionState session;
    LoadedDetector detector{session, builtIn()};
};

TEST_F(HarmonyAnalysis, SilenceThenACMajorChordBlockByBlock) {
    const int32_t n = detector.blockLength();
    // Exactly one block of silence, then four blocks of chord: block 0 is silent and blocks 1 to 4
    // hold C, E and G.
    wavtest::Signal signal = wavtest::silence(44100, static_cast<double>(n) / 44100);
    wavtest::append(signal,
                    wavtest::chord(44100, {60, 64, 67}, 4.0 * n / 44100, 0.2, wavtest::ToneShape{3, 0.4}));

    const NoteListBuilder builder(session.parameters);
    // -1 stands for no key yet, which is what the first block's note list is built with.
    int32_t previousKey = -1;
    for (int32_t block = 0; block < 5; ++block) {
        MediaTime position = samplePosition(static_cast<uint32_t>(block * n));
        const std::vector<uint8_t> bytes = blockOf(signal, static_cast<size_t>(block) * n, n);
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
            EXPECT_EQ(result.keyScores[k], detector.keyDetector().keyScores()[k]);
        // The note list was built in the previous block's key.
        NoteList expectedNotes;
        int32_t topCount = 0;
        // Rebuilding after the analysis works because the table still holds this block's energies.
        // Passing result.key here would hide a list built in the wrong key, so the key saved from
        // the last pass is used.
        builder.build(detector.noteEnergies().table(), previousKey, expectedNotes, topCount);
        expectSameNotes(result.notes, expectedNotes);
        previousKey = result.key;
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
            // 145 is 1 + 16 + 128, bits 0, 4 and 7: root, major third and fifth in semitones above
            // root 0.
            EXPECT_EQ(result.detectedChord(), (ChordValue{0, 145}))
                << chordName(result.detectedChord(), false);
            // The three chord tones lead the note list.
            int32_t chordTones = 0;
            // Rows give pitch classes, so octaves share a bit. The mask reaches 0x91 (bits 0, 4,
            // 7) only if the first three notes are three different chord tones, in whatever order.
            for (int i = 0; i < 3; ++i)
                chordTones |= 1 << detector.noteEnergies().table().rows[result.notes[i].noteIndex].pitchClass;
            EXPECT_EQ(chordTones, 0x91);
        }
    }
    // The silent block counts too.
    EXPECT_EQ(detector.blockCount(), 5);
}

TEST_F(HarmonyAnalysis, FieldsComeFromTheStagesInOrder) {
    // A detuned progression, so that the tuning, the key and the chords all move.
    const int32_t n = detector.blockLength();
    wavtest::Signal signal;
    const std::vector<std::vector<double>> chords = {
        {62, 66, 69}, {67, 71, 74}, {61, 64, 69}, {62, 66, 69, 72}};
    // Chord i fills blocks 3i to 3i + 2, for example blocks 6 to 8 for i = 2, so four chords make
    // up the twelve blocks of the loop. The closing 35 is the detuning.
    for (size_t i = 0; i < chords.size(); ++i)
        wavtest::addChord(signal, 44100, chords[i], 3.0 * n * i / 44100, 3.0 * n / 44100, 0.15,
                          wavtest::pianoShape(), 35);
    const NoteListBuilder builder(session.parameters);
    const ChordScorer scorer(session.parameters);
    int32_t previousKey = -1;
    bool keyChanged = false;
    for (int32_t block = 0; block < 12; ++block) {
        SCOPED_TRACE(block);
        const MediaTime position = samplePosition(static_cast<uint32_t>(block * n));
        DetectionResult result;
        // The temporary vector lives until the end of this statement, so its data stays valid for
        // the whole call.
        detector.analyseBlock(blockOf(signal, static_cast<size_t>(block) * n, n).data(), position, result);
        const MidiReference& table = detector.noteEnergies().table();
        EXPECT_EQ(result.blockNumber, block);
        EXPECT_EQ(result.sampleRate, 44100);
        EXPECT_EQ(result.tuning, detector.noteEnergies().tuningOffset());

        NoteList notes;
        int32_t topCount = 0;
        // Uses the key of the block before, while the scoring further down uses the key found in
        // this block.
        builder.build(table, previousKey, notes, topCount);
        expectSameNotes(result.notes, notes);
        EXPECT_EQ(result.topCount, topCount);

        const auto& scores = detector.keyDetector().keyScores();
        EXPECT_EQ(result.keyScores, std::vector<int32_t>(scores.begin(), scores.end()));
        if (result.key != -1) {
            EXPECT_EQ(result.key, detector.keyDetector().currentKey());
        }
        // Block 0 is left out, since going from the initial -1 to a first key is no change. This
        // has to run before previousKey is overwritten.
        keyChanged |= block > 0 && result.key != previousKey;
        previousKey = result.key;

        ChordList expected;
        scorer.score(result.notes, table, result.key, expected);
        EXPECT_EQ(result.chords, expected);
    }
    // These last two checks keep the test from passing on trivial input: without a tuning offset
    // and a key change, the comparisons above would not exercise either.
    EXPECT_NE(detector.noteEnergies().tuningOffset(), 0.0);
    EXPECT_TRUE(keyChanged);
}

TEST_F(HarmonyAnalysis, UseKeyFlagDecidesTheKeyGivenToScoring) {
    // D F# A scored with a key factor: in key D all tones fit, in no key nothing changes.
    const int32_t n = detector.blockLength();
    const wavtest::Signal signal = wavtest::chord(44100, {62, 66, 69}, 2.0 * n / 44100, 0.2);
    const ChordScorer scorer(session.parameters);
    // A new session and detector for both passes, so neither a key nor a parameter value carries
    // over from the first.
    for (bool useKey : {true, false}) {
        SessionState own;
        LoadedDetector d(own, builtIn(), useKey);
        d.setUp(44100, 1, 16);
        // The stages read the session's values at every block.
        own.parameters.set(Param::chordmap_KeyTonesFactor, 5);
        // The detector reads its own session and the scorer the fixture's, so both need the factor
        // before their results can be compared.
        session.parameters.set(Param::chordmap_KeyTonesFactor, 5);
        DetectionResult result;
        d.analyseBlock(blockOf(signal, 0, n).data(), samplePosition(0), result);
        ASSERT_EQ(result.key, 2);
        ChordList withoutKey;
        scorer.score(result.notes, d.noteEnergies().table(), -1, withoutKey);
        ChordList withKey;
        scorer.score(result.notes, d.noteEnergies().table(), result.key, withKey);
        // If the two lists were equal, the next check could not tell which key the detector had
        // scored with.
        EXPECT_FALSE(withKey == withoutKey);
        EXPECT_EQ(result.chords, useKey ? withKey : withoutKey) << useKey;
        // The mask is relative to the root, so D major has the same 145 as C major, with root 2.
        // The flag changes the scores but not the winning chord.
        EXPECT_EQ(result.detectedChord(), (ChordValue{2, 145}));
    }
}

// The chord chain on note energies set directly.
class HarmonyStages : public ::testing::Test {
protected:
    // The table is filled before the chain gets its address, and it is declared ahead of the chain
    // so that it outlives it.
    HarmonyStages() {
        buildMidiReference(table);
        chain.reset(44100, &table);
    }

    // Clears history along with current, so that only the energies a test sets afterwards count.
    // Register weights are left alone.
    void clearEnergies() {
        for (MidiNote& row : table.rows)
            row.current = row.history = 0.0;
    }

    // Note list in the key of the last block, key, chords: one block into result.
    void analyse(const MediaTime& position, DetectionResult& result) {
        chain.analyse(table, position, result);
    }

    ParameterValues parameters;
    MidiReference table;
    NoteListBuilder builder{parameters};
    ChordScorer scorer{parameters};
    ChordChain chain{parameters};
};

TEST_F(HarmonyStages, ScoresOfAMajorTriad) {
    clearEnergies();
    // Row 0 is MIDI note 21, so a note's row is its MIDI number minus 21: C4 is row 39.
    table.rows[60 - 21].current = 4; // C4
    table.rows[64 - 21].current = 3; // E4
    table.rows[67 - 21].current = 3; // G4
    DetectionResult result;
    analyse(samplePosition(196608), result);
    EXPECT_EQ(result.key, 0);
    // Every one of the three chord tones adds twice its weight to the score of key 0.
    EXPECT_EQ(result.keyScores[0],
              result.notes[0].weight * 2 + result.notes[1].weight * 2 + result.notes[2].weight * 2);

    NoteList expectedNotes;
    int32_t topCount = 0;
    // Built with key -1: the chain has just been reset, so there is no earlier key, even though
    // the position lies well into a recording.
    builder.build(table, -1, expectedNotes, topCount);
    ASSERT_EQ(result.notes.size(), expectedNotes.size());
    for (size_t i = 0; i < expectedNotes.size(); ++i) {
        EXPECT_EQ(result.notes[i].noteIndex, expectedNotes[i].noteIndex);
        EXPECT_EQ(result.notes[i].weight, expectedNotes[i].weight);
    }
    ASSERT_EQ(result.chords.size(), 1u);
    EXPECT_EQ(result.chords.front().score, 85);
}

TEST_F(HarmonyStages, TheKeyBiasesTheNextBlocksNoteList) {
    // A G major block makes G the current key ...
    clearEnergies();
    table.rows[67 - 21].current = 4;
    table.rows[71 - 21].current = 3;
    table.rows[62 - 21].current = 3;
    DetectionResult first;
    analyse(samplePosition(0), first);
    ASSERT_EQ(first.key, 7);
    // This is the state that the chain carries into the next call.
    ASSERT_EQ(chain.lastKey(), 7);
    // ... so in the next block C# (outside G's scale mask) loses 0.266667 of its energy.
    clearEnergies();
    table.rows[60 - 21].current = 1;
    table.rows[61 - 21].current = 1;
    table.rows[60 - 21].registerWeight = 1.0; // same register, so only the key bias differs
    table.rows[61 - 21].registerWeight = 1.0;
    DetectionResult second;
    analyse(samplePosition(16384), second);
    EXPECT_EQ(second.notes[0].noteIndex, middleCRow);
    // C keeps 1 and C# keeps 1 - 0.266667 = 0.733333, together 1.733333. Weights are shares of
    // 1000: 1 / 1.733333 gives 577 and 0.733333 / 1.733333 gives 423.
    EXPECT_EQ(second.notes[0].weight, 577);
    EXPECT_EQ(second.notes[1].noteIndex, middleCRow + 1);
    EXPECT_EQ(second.notes[1].weight, 423);
}

TEST_F(HarmonyStages, KeyTonesFactorRewardsAChordInTheKey) {
    // Set after the chain and scorer were constructed; both see it because they read the
    // parameters when they run.
    parameters.set(Param::chordmap_KeyTonesFactor, 5);
    clearEnergies();
    table.rows[62 - 21].current = 4;
    table.rows[66 - 21].current = 3;
    table.rows[69 - 21].current = 3;
    DetectionResult result;
    analyse(samplePosition(0), result);
    ASSERT_EQ(result.key, 2);
    // The energies are those of the C major test moved up to D, so the score without a key is 85
    // again. The key found in this same block lifts it to 97.
    EXPECT_EQ(result.chords.front().score, 97);
    ChordList withoutKey;
    scorer.score(result.notes, table, -1, withoutKey);
    EXPECT_EQ(withoutKey.front().score, 85);
}

} // namespace
