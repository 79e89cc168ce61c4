// The parameter table, the current values starting at the built-in ones, the number
// texts of the dump and the store, and the settings a load derives for the session.
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/session_state.h"

using namespace tonalyx;

namespace {

// Param values are cast to indexes into this table, so a row that moves without its enumerator
// would hand callers another parameter's value. The order is therefore checked along with the
// contents.
TEST(ParameterTable, RowsInOrderWithTheirLiterals) {
    struct Row {
        const char* name;
        double builtIn;
        bool scale;
    };
    const Row rows[] = {{"midiref_AgeFactor", 0.6, true},
                        {"midiref_BassBiasExp", 1.0, false},
                        {"midiref_NoteKeyBias", 0.266667, false},
                        {"keydetector_KeyDetectRewardExp", 1.2, false},
                        {"keydetector_KeyHistoryRewardFactor", 0, true},
                        {"keydetector_KeyRelatedBoostFactor", 0.1, false},
                        {"keydetector_NoteHistoryAgeFactor", 0.25, true},
                        {"keydetector_DetectThreshhold", 0, false},
                        {"keydetector_HistoryWeight", 0.666667, false},
                        {"chord_ToneWeightBoostFactor", 0.3, false},
                        {"chordmap_ToneLossFactor", 0.75, false},
                        {"chordmap_ToneOverweightExp", 1.0, false},
                        {"chordmap_PrevScoreBias", 0.3, true},
                        {"chordmap_KeyTonesFactor", 0, false},
                        {"chordmap_ChordRoleFactor", 1.2, false},
                        {"chordmap_ChordTransitionFactor", 3.0, false},
                        {"chordmap_MinimumToneWeight", 0, false},
                        {"detector_CentTuning", 0, false},
                        {"detector_SamplesPerBuffer", 20000, false},
                        {"detector_KaraokeMode", 0, false},
                        {"paramfile_SampleWindowSize", 766.667, false}};
    // This has to be an ASSERT: the loop below reads both arrays with one index, and a shorter
    // table would be read past its end.
    ASSERT_EQ(std::size(rows), parameterDefinitions.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(parameterDefinitions[i].name, rows[i].name);
        EXPECT_EQ(parameterDefinitions[i].builtIn, rows[i].builtIn) << rows[i].name;
        EXPECT_EQ(parameterDefinitions[i].scaleByRate, rows[i].scale) << rows[i].name;
    }
    // Ties the enumeration to the table at its far end: the last enumerator must land on row 20,
    // so an enumerator added or dropped before it without a matching row shows up here.
    EXPECT_STREQ(parameterDefinitions[static_cast<int>(Param::paramfile_SampleWindowSize)].name,
                 "paramfile_SampleWindowSize");
}

TEST(ParameterValues, StartAtTheBuiltInValuesAndGoBackToThem) {
    ParameterValues values;
    for (size_t i = 0; i < parameterDefinitions.size(); ++i)
        EXPECT_EQ(values[static_cast<Param>(i)], parameterDefinitions[i].builtIn)
            << parameterDefinitions[i].name;
    // The first and last rows are changed, and the untouched neighbour checked below shows that a
    // write stays in its own slot.
    values.set(Param::midiref_AgeFactor, 0.1);
    values.set(Param::paramfile_SampleWindowSize, 5);
    EXPECT_EQ(values[Param::midiref_AgeFactor], 0.1);
    EXPECT_EQ(values[Param::midiref_BassBiasExp], 1.0);
    values.reset();
    EXPECT_EQ(values[Param::midiref_AgeFactor], 0.6);
    EXPECT_EQ(values[Param::paramfile_SampleWindowSize], 766.667);
}

TEST(SessionSettings, AppliedMapRescalesAndDerivesTheSettings) {
    SessionState session;
    EXPECT_EQ(session.blockSizeSetting, 20000);
    EXPECT_EQ(session.presetTuning, 0.0);
    EXPECT_TRUE(session.autoTuning);
    EXPECT_FALSE(session.karaokeFold);
    EXPECT_EQ(session.store, nullptr);

    // At 48000 the rate ratio is 48000 / 44100, about 1.0884. Rows marked for scaling are divided
    // by it, so 0.5 becomes about 0.4594; the others are taken as given. An unknown name is passed
    // over without an error.
    session.applyParameterMap({{"midiref_AgeFactor", 0.5},
                               {"chordmap_PrevScoreBias", 0.3},
                               {"midiref_NoteKeyBias", 0.5},
                               {"detector_KaraokeMode", 0.5},
                               {"detector_SamplesPerBuffer", 5000},
                               {"zz_Unknown", 3}},
                              48000);
    // The .0 matters: in whole numbers 48000 / 44100 would be 1 and hide the scaling.
    EXPECT_EQ(session.parameters[Param::midiref_AgeFactor], 0.5 / (48000 / 44100.0));
    // A value equal to the built-in one is still rescaled when the map names it.
    EXPECT_EQ(session.parameters[Param::chordmap_PrevScoreBias], 0.3 / (48000 / 44100.0));
    EXPECT_EQ(session.parameters[Param::midiref_NoteKeyBias], 0.5);
    EXPECT_EQ(session.parameters[Param::midiref_BassBiasExp], 1.0);
    // 0.5 counts as on, so the switch is not cut down to a whole number first.
    EXPECT_TRUE(session.karaokeFold);
    // 5000 comes out as 4096, a power of two, although the initial 20000 is not one.
    EXPECT_EQ(session.blockSizeSetting, 4096);
    EXPECT_TRUE(session.autoTuning);

    // A cent correction that is not a number also stops automatic tuning, for good.
    session.parameters.reset();
    // At 44100 the ratio is 1, so scaling plays no part here.
    session.applyParameterMap({{"detector_CentTuning", std::numeric_limits<double>::quiet_NaN()}}, 44100);
    // NaN is unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(session.presetTuning));
    EXPECT_FALSE(session.autoTuning);
    // The map has no karaoke entry, so the flag follows the reset table value 0, unlike the block
    // size, which keeps its earlier setting.
    EXPECT_FALSE(session.karaokeFold);
    EXPECT_EQ(session.blockSizeSetting, 4096) << "no length in the map: the setting stays";
    session.parameters.reset();
    // Even an empty map derives the tuning again, from the reset 0, but it does not switch
    // automatic tuning back on.
    session.applyParameterMap({}, 44100);
    EXPECT_EQ(session.presetTuning, 0.0);
    EXPECT_FALSE(session.autoTuning);
}

TEST(ParameterText, NumbersIgnoreTheUserLocale) {
    EXPECT_EQ(formatParameterValue(0.266667), "0.266667");
    EXPECT_EQ(formatParameterValue(766.667), "766.667");
    EXPECT_EQ(formatParameterValue(20000), "20000");
    // Six significant digits are kept, so 1234567 is rounded and turns to exponent form, while
    // 20000 stays plain.
    EXPECT_EQ(formatParameterValue(1234567), "1.23457e+06");
    double value = 0;
    EXPECT_TRUE(scanStoredValue("0.6", value));
    // The text is read at float precision and then widened, so 0.6 comes back as the nearest float
    // and not as the double 0.6.
    EXPECT_EQ(value, 0.60000002384185791);
    EXPECT_FALSE(scanStoredValue("", value));
    EXPECT_FALSE(scanStoredValue("abc", value));
}

} // namespace
