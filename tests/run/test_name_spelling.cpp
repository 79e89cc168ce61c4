// The improved mode's spelling rule: sharps or flats by the signature of the key in force,
// the note table's names where no key sounds, and a chord's spelling held while it lasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/detection_result.h"
#include "run/harte_label.h"
#include "run/name_spelling.h"

using namespace tonalyx;

namespace {

constexpr int32_t major = 0x091;
constexpr int32_t minor = 0x089;

DetectionResult resultWith(int32_t root, int32_t mask, MusicalKey key, int32_t bass = 0) {
    DetectionResult r;
    r.chords.push_back(ChordScore(10, root, mask, bass));
    r.localKey = key;
    return r;
}

} // namespace

TEST(NameSpelling, TheKeySignatureChoosesSharpsOrFlats) {
    struct Case {
        MusicalKey key;
        bool flats;
        const char* pitchClass10;
    };
    const Case cases[] = {
        {{5, false}, true, "Bb"},  // F major
        {{2, true}, true, "Bb"},   // D minor, F major's signature
        {{3, false}, true, "Bb"},  // Eb major
        {{6, false}, false, "A#"}, // F# major
        {{3, true}, false, "A#"},  // D# minor, F# major's signature
        {{0, false}, false, "A#"}, // C major: sharps
        {{9, true}, false, "A#"},  // A minor
        {{}, false, "A#"},         // no key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.tonic * 2 + (c.key.minor ? 1 : 0));
        EXPECT_EQ(spellsWithFlats(c.key), c.flats);
        EXPECT_EQ(pitchClassName(10, c.key), c.pitchClass10);
    }
    EXPECT_EQ(harteLabel(ChordValue{10, major}, true), "Bb:maj");
    EXPECT_EQ(harteLabel(ChordValue{10, major}, false), "A#:maj");
    EXPECT_EQ(harteLabel(ChordValue{3, minor, 7}, true), "Eb:min/5");
    EXPECT_EQ(harteLabel(ChordValue{}, true), "N");
}

TEST(NameSpelling, NotesWithoutAKeyKeepTheTablesNames) {
    MidiReference table;
    table.rows.resize(2);
    table.rows[0] = MidiNote{58, 3, 10, 233.08, 1.0, 0.0, 0.0, "Bb/A#"};
    table.rows[1] = MidiNote{60, 4, 0, 261.63, 1.0, 0.0, 0.0, "C"};
    const FrequencyEntry bFlat(1.0, 233.08, 0, 500);
    const FrequencyEntry outside(1.0, 300.0, 2, 500);
    EXPECT_EQ(spelledNoteName(bFlat, table, MusicalKey{5, false}), "Bb3");
    EXPECT_EQ(spelledNoteName(bFlat, table, MusicalKey{4, false}), "A#3");
    EXPECT_EQ(spelledNoteName(bFlat, table, MusicalKey{}), "Bb/A#3");
    EXPECT_EQ(spelledNoteName(outside, table, MusicalKey{5, false}), "");
}

TEST(NameSpelling, AChordKeepsItsSpellingThroughAKeyChange) {
    ChordLabelSpeller speller;
    const MusicalKey fMajor{5, false};
    const MusicalKey dMajor{2, false};
    const std::vector<std::pair<DetectionResult, std::string>> stream = {
        {resultWith(10, major, fMajor), "Bb:maj"},
        {resultWith(10, major, dMajor), "Bb:maj"}, // the same chord goes on
        {resultWith(6, minor, dMajor), "F#:min"},
        {resultWith(10, major, dMajor), "A#:maj"}, // a new chord, spelled by its key
        {resultWith(10, major, fMajor, 4), "Bb:maj/3"},
    };
    for (const auto& [result, label] : stream)
        EXPECT_EQ(speller.labelOf(result), label);
    speller.restart();
    EXPECT_EQ(speller.labelOf(resultWith(10, major, dMajor)), "A#:maj");
}
