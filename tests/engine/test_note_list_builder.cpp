// The note list of a block: pitch-class folding, ranked order, weights in thousandths,
// the key bias, the register weight and the scale masks.
#include "engine/note_list_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/chord_map.h"
#include "harmony_fixtures.h"

using namespace tonalyx;

namespace {

using namespace harmony_test;

TEST(NoteList, SilentBlockKeepsTheFirstSevenPitchClasses) {
    const ParameterValues parameters;
    const MidiReference table = flatTable();
    NoteList notes;
    int32_t topCount = 0;
    NoteListBuilder(parameters).build(table, -1, notes, topCount);
    EXPECT_EQ(topCount, 7);
    // An ASSERT, because the loop below indexes seven entries.
    ASSERT_EQ(notes.size(), 7u);
    for (int32_t i = 0; i < 7; ++i) {
        // Equal energies rank by pitch class, so silence gives C to F# in order. An entry names
        // the row in the octave of middle C.
        EXPECT_EQ(notes[i].noteIndex, middleCRow + i);
        EXPECT_EQ(notes[i].energy, 0.0);
        // The total is zero here, so the shares must come out as 0 rather than as the result of
        // dividing by zero.
        EXPECT_EQ(notes[i].weight, 0);
        EXPECT_DOUBLE_EQ(notes[i].frequency, table.rows[middleCRow + i].frequency);
    }
}

TEST(NoteList, SharesWeightsAndRankedOrder) {
    const ParameterValues parameters;
    MidiReference table = flatTable();
    table.rows[60 - 21].current = 4;                                  // C4
    table.rows[64 - 21].current = 1, table.rows[64 - 21].history = 2; // E4, energy 3
    // Row 43 - 21 belongs to pitch class 7, and the entry is reported at the middle-C octave
    // instead of at the row that sounded.
    table.rows[43 - 21].history = 3;                                  // G2: every octave folds in
    NoteList notes;
    int32_t topCount = 0;
    NoteListBuilder(parameters).build(table, -1, notes, topCount);
    ASSERT_EQ(notes.size(), 7u);
    // The total is 4 + 3 + 3 = 10, giving 400, 300 and 300 thousandths. E ranks before G because a
    // tie goes to the lower pitch class, and silent classes fill the last four places in the same
    // way.
    const int32_t pitchClasses[7] = {0, 4, 7, 1, 2, 3, 5};
    const int32_t weights[7] = {400, 300, 300, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(notes[i].noteIndex, middleCRow + pitchClasses[i]) << i;
        EXPECT_EQ(notes[i].weight, weights[i]) << i;
    }
    EXPECT_DOUBLE_EQ(notes[0].energy, 0.4);
}

TEST(NoteList, WeightsComeFromTheKeptEntries) {
    const ParameterValues parameters;
    MidiReference table = flatTable();
    // Pitch classes 0 to 7 get energies 8 down to 1, so the eighth, with energy 1, drops out of
    // the seven kept.
    for (int32_t p = 0; p < 8; ++p)
        table.rows[middleCRow + p].current = 8 - p;
    NoteList notes;
    int32_t topCount = 0;
    NoteListBuilder(parameters).build(table, -1, notes, topCount);
    const int32_t weights[7] = {229, 200, 171, 143, 114, 86, 57};
    ASSERT_EQ(notes.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(notes[i].weight, weights[i]);
        // Two different totals are in play. The energy is a share of all eight, 8 / 36 for the
        // first, while the weight is a share of the seven kept, 8 / 35 = 0.2286, rounded to 229.
        EXPECT_DOUBLE_EQ(notes[i].energy, (8 - i) / 36.0);
    }
}

TEST(NoteList, EqualSharesNeedNotAddUpTo1000) {
    const ParameterValues parameters;
    MidiReference table = flatTable();
    for (int32_t p : {0, 4, 7})
        table.rows[middleCRow + p].current = 1;
    NoteList notes;
    int32_t topCount = 0;
    NoteListBuilder(parameters).build(table, -1, notes, topCount);
    // Each third rounds to 333, so code that uses the weights cannot count on a sum of 1000.
    EXPECT_EQ(notes[0].weight + notes[1].weight + notes[2].weight, 999);
}

TEST(NoteList, KeyBiasAndRegisterWeight) {
    // first and second are the pitch classes expected at ranks 0 and 1.
    struct Case {
        int32_t key;
        double bassBiasExp;
        double weightOfC;
        int32_t first;
        int32_t second;
        int32_t firstWeight;
        int32_t secondWeight;
    };
    // A class outside the key's scale is scaled by 1 - 0.266667 = 0.733333, so the shares are 1 /
    // 1.733333 = 577 and 423. A register weight of 0.5 gives 1 against 0.5, or 667 to 333;
    // exponent 2 makes it 0.25, or 800 to 200.
    const std::vector<Case> cases = {
        {-1, 1.0, 1.0, 0, 1, 500, 500}, // equal energies keep the lower pitch class first
        {7, 1.0, 1.0, 0, 1, 577, 423},  // C# lies outside G's scale mask 0xADD
        {0, 1.0, 1.0, 0, 1, 577, 423},  // and outside C's
        {2, 1.0, 1.0, 1, 0, 577, 423},  // D's scale holds C# but not C
        {-1, 1.0, 0.5, 1, 0, 667, 333}, // register weight 0.5 on C
        {-1, 2.0, 0.5, 1, 0, 800, 200}, // squared by the bass bias exponent
    };
    // One builder for every case as well, as a detector keeps it: a changed exponent or
    // register weight must not meet factors kept from the case before.
    ParameterValues shared;
    // Built before the exponents are set. It has to see the later changes to shared, so it works
    // on the live values and not on a snapshot.
    const NoteListBuilder reused(shared);
    for (const Case& c : cases) {
        ParameterValues parameters;
        parameters.set(Param::midiref_BassBiasExp, c.bassBiasExp);
        MidiReference table = flatTable();
        table.rows[middleCRow].current = 1;
        table.rows[middleCRow].registerWeight = c.weightOfC;
        table.rows[middleCRow + 1].current = 1;
        NoteList notes;
        int32_t topCount = 0;
        NoteListBuilder(parameters).build(table, c.key, notes, topCount);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(notes[0].noteIndex, middleCRow + c.first);
        EXPECT_EQ(notes[1].noteIndex, middleCRow + c.second);
        EXPECT_EQ(notes[0].weight, c.firstWeight);
        EXPECT_EQ(notes[1].weight, c.secondWeight);

        shared.set(Param::midiref_BassBiasExp, c.bassBiasExp);
        NoteList again;
        int32_t againTop = 0;
        reused.build(table, c.key, again, againTop);
        ASSERT_EQ(again.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(again[i].noteIndex, notes[i].noteIndex) << i;
            // Exact equality: a reused builder must give the same bits as a fresh one.
            EXPECT_EQ(again[i].energy, notes[i].energy) << i;
            EXPECT_EQ(again[i].weight, notes[i].weight) << i;
        }
    }
}

TEST(NoteList, ScaleMasks) {
    // Bit p stands for pitch class p: 0xBB5 has bits 0, 2, 4, 5, 7, 8, 9 and 11 set. The mask of
    // key 7 is the same pattern turned up seven places modulo 12, and a negative key has an empty
    // mask.
    EXPECT_EQ(scaleMaskOfKey(0), 0xBB5);
    EXPECT_EQ(scaleMaskOfKey(7), 0xADD);
    EXPECT_EQ(scaleMaskOfKey(-1), 0);
}

TEST(NoteList, BadPitchClassIsAnOutOfRangeError) {
    const ParameterValues parameters;
    MidiReference table = flatTable();
    // Pitch classes run from 0 to 11, so 12 is the first value past the end.
    table.rows[5].pitchClass = 12;
    NoteList notes;
    int32_t topCount = 0;
    // Caught by hand instead of with EXPECT_THROW, because the text of the exception is checked
    // too.
    try {
        NoteListBuilder(parameters).build(table, -1, notes, topCount);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

} // namespace
