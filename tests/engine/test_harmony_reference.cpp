// The harmony stages (note list, key decision, chord scoring) against the plain
// reading of tests/support, written from the rules alone with std::stable_sort,
// pitch-class sets and 64-bit generator arithmetic, block by block on random energies
// and parameters. Energies are drawn from a few levels so that ties in every ranked
// order are common.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/chord_scorer.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"
#include "engine/note_list_builder.h"
#include "engine/parameters.h"
#include "harmony_fixtures.h"
#include "support/reference_analysis.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

// Copies the table into the reference's own row type, so that side needs no engine structures. Row
// order is kept, which lets an engine noteIndex be compared directly with a reference row number.
// The copy is a snapshot: it has to be taken after the block's energies are drawn.
std::vector<reference::Row> rowsOf(const MidiReference& table) {
    std::vector<reference::Row> rows;
    for (const MidiNote& row : table.rows) {
        reference::Row r;
        r.note = row.note;
        r.pitchClass = row.pitchClass;
        r.frequency = row.frequency;
        r.registerWeight = row.registerWeight;
        r.history = row.history;
        r.current = row.current;
        rows.push_back(r);
    }
    return rows;
}

// The settings below are filled by position, so reordering or inserting a field silently shifts
// their values. The second setting, for instance, differs from the first only in keyTones, 5
// instead of 0.
struct RunSetting {
    double noteKeyBias, bassBiasExp, historyReward, relatedBoost, threshold, historyWeight;
    double toneBoost, toneLoss, keyTones, minimumTone;
};

TEST(HarmonyReference, EngineAgreesWithAPlainReadingBlockByBlock) {
    // The generator's sequence is fixed by the C++ standard and is reduced with a plain remainder
    // instead of a library distribution, so a failing block number can be reproduced on another
    // platform. Adding or removing a draw changes all later blocks.
    std::mt19937 random(20261220);
    const std::vector<RunSetting> settings = {
        {0.266667, 1.0, 0, 0.1, 0, 0.666667, 0.3, 0.75, 0, 0},
        {0.266667, 1.0, 0, 0.1, 0, 0.666667, 0.3, 0.75, 5, 0},
        {0.5, 2.0, 0.5, 0.3, 250.7, 1.5, 0.7, 0.6, -3, 120.5},
        {0.0, 0.5, 0.9, 0.0, -100, 0.2, 1.0, 1.0, 10, 80},
    };
    MidiReference table;
    buildMidiReference(table);
    // Few levels, so that equal energies (and equal scores) come up often.
    const std::vector<double> levels = {0, 0, 0, 1, 1, 2, 3, 5};
    int32_t compared = 0;
    for (const RunSetting& s : settings) {
        ParameterValues parameters;
        // Each value goes both into the engine's parameters and into the plain settings below. A
        // parameter added to one side only would show up as a disagreement between the two
        // readings.
        parameters.set(Param::midiref_NoteKeyBias, s.noteKeyBias);
        parameters.set(Param::midiref_BassBiasExp, s.bassBiasExp);
        parameters.set(Param::keydetector_KeyHistoryRewardFactor, s.historyReward);
        parameters.set(Param::keydetector_KeyRelatedBoostFactor, s.relatedBoost);
        parameters.set(Param::keydetector_DetectThreshhold, s.threshold);
        parameters.set(Param::keydetector_HistoryWeight, s.historyWeight);
        parameters.set(Param::chord_ToneWeightBoostFactor, s.toneBoost);
        parameters.set(Param::chordmap_ToneLossFactor, s.toneLoss);
        parameters.set(Param::chordmap_KeyTonesFactor, s.keyTones);
        parameters.set(Param::chordmap_MinimumToneWeight, s.minimumTone);
        reference::Settings plain;
        plain.noteKeyBias = s.noteKeyBias;
        plain.bassBiasExp = s.bassBiasExp;
        plain.historyReward = s.historyReward;
        plain.relatedBoost = s.relatedBoost;
        plain.detectThreshold = s.threshold;
        plain.historyWeight = s.historyWeight;
        plain.toneBoost = s.toneBoost;
        plain.toneLoss = s.toneLoss;
        plain.keyTonesFactor = s.keyTones;
        plain.minimumToneWeight = s.minimumTone;
        const NoteListBuilder builder(parameters);
        const ChordScorer scorer(parameters);
        // Both passes detect keys and feed them to the note list; the flag changes only the key
        // handed to chord scoring.
        for (int32_t useKey = 0; useKey < 2; ++useKey) {
            // New key detectors on both sides for each pass, since they carry state from block to
            // block. The table is shared, but its energies are cleared at each block.
            KeyDetector engineKeys(parameters);
            engineKeys.reset(44100, &table);
            reference::KeyReading refKeys(44100);
            // Each side carries its own previous key instead of sharing one, so the reference
            // never leans on the engine's decision.
            int32_t engineKey = -1;
            int32_t refKey = -1;
            for (int32_t block = 0; block < 400; ++block) {
                // A handful of sounding notes per block, the rest silent.
                for (MidiNote& row : table.rows)
                    row.current = row.history = 0;
                // Gives 2 to 11 draws. Fewer notes may sound, because a draw can pick level 0 or
                // land on a row already chosen, whose energies it then overwrites.
                const int32_t voices = 2 + static_cast<int32_t>(random() % 10);
                for (int32_t v = 0; v < voices; ++v) {
                    MidiNote& row = table.rows[random() % table.rows.size()];
                    row.current = levels[random() % levels.size()];
                    row.history = levels[random() % levels.size()] / 2;
                }
                // Blocks lie 49152 samples apart. The last position, 399 * 49152 = 19611648, fits
                // easily in 32 bits.
                const uint32_t sample = static_cast<uint32_t>(block) * 16384u * 3u;
                SCOPED_TRACE(testing::Message() << "setting " << (&s - settings.data()) << " useKey "
                                                << useKey << " block " << block);

                NoteList notes;
                int32_t topCount = 0;
                // engineKey still belongs to the previous block here, as refKey does two lines
                // below; both are replaced only once the lists have been compared.
                builder.build(table, engineKey, notes, topCount);
                const std::vector<reference::Row> rows = rowsOf(table);
                const std::vector<reference::Entry> refNotes = reference::noteList(rows, refKey, plain);
                ASSERT_EQ(topCount, 7);
                // Stops the test before the loop could index past the shorter list.
                ASSERT_EQ(notes.size(), refNotes.size());
                for (size_t i = 0; i < notes.size(); ++i) {
                    // Energies must be exactly equal, not merely close, so even a different order
                    // of floating-point operations on one side can break this. Rounding
                    // differences could otherwise turn ties into different rankings.
                    EXPECT_EQ(notes[i].energy, refNotes[i].energy);
                    EXPECT_EQ(notes[i].noteIndex, refNotes[i].row);
                    EXPECT_EQ(notes[i].frequency, refNotes[i].frequency);
                    EXPECT_EQ(notes[i].weight, refNotes[i].weight);
                }

                engineKey = engineKeys.detectKey(samplePosition(sample), notes);
                refKey = refKeys.detect(sample, refNotes, rows, plain);
                // A key mismatch ends the test at once, because the key biases the next block's
                // note list and would spread the difference to later blocks.
                ASSERT_EQ(engineKey, refKey);
                for (int32_t k = 0; k < 12; ++k)
                    EXPECT_EQ(engineKeys.keyScores()[k], refKeys.scores()[k]);

                ChordList list;
                scorer.score(notes, table, useKey ? engineKey : -1, list);
                const std::vector<reference::Candidate> refList =
                    reference::chordList(refNotes, rows, useKey ? refKey : -1, plain);
                ASSERT_EQ(list.size(), refList.size());
                for (size_t i = 0; i < list.size(); ++i) {
                    EXPECT_EQ(list[i].score, refList[i].score);
                    EXPECT_EQ(list[i].root, refList[i].root);
                    EXPECT_EQ(list[i].mask, refList[i].mask);
                }
                // Adds 1 for a block with at least one chord. Four settings, two passes and 400
                // blocks make 3200 blocks, of which more than 1000 must count.
                compared += !list.empty();
            }
        }
    }
    // The draw must have produced blocks with chords to compare, not only silence.
    EXPECT_GT(compared, 1000);
}

} // namespace
