// Guitar grips and piano voicings of every chord the program names: each of the fifteen
// chord types on each of the twelve roots, in root position and over each of its other
// tones as the bass. A grip sounds exactly the chord's tones (none left out, not even
// the fifth of a ninth chord), its bass on the lowest sounding string, within one reach of four frets, with
// at most four fingers (a barre counted once). The keys lit are the chord's tones once each, in close
// position over the bass. The familiar open and barre shapes come out as guitarists know them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run/chord_chart.h"
#include "run/chords_used.h"
#include "run/guitar_fingering.h"
#include "run/piano_voicing.h"

using namespace tonalyx;

namespace {

// "x32010": low E first, x for a muted string.
std::string gripText(const GuitarFingering& grip) {
    std::string text;
    for (const int32_t fret : grip.frets)
        text += fret == GuitarFingering::muted ? std::string("x")
                : fret < 10                    ? std::to_string(fret)
                                               : "(" + std::to_string(fret) + ")";
    return text;
}

std::string nameOf(const ChordValue& chord) {
    return chordName(chord, false);
}

// Every chord value: type x root x bass.
std::vector<ChordValue> everyChord() {
    std::vector<ChordValue> chords;
    for (const auto& [mask, type] : processChordMap())
        for (int32_t root = 0; root < 12; ++root)
            for (int32_t bass = 0; bass < 12; ++bass)
                if ((mask >> bass & 1) != 0)
                    chords.push_back(ChordValue{root, mask, bass});
    return chords;
}

} // namespace

TEST(GuitarFingering, EveryChordTypeRootAndBassSoundsItsTonesPlayably) {
    const std::vector<ChordValue> chords = everyChord();
    ASSERT_EQ(chords.size(), 12u * (5 * 3 + 7 * 4 + 3 * 5)); // triads, four- and five-tone chords
    for (const ChordValue& chord : chords) {
        SCOPED_TRACE(nameOf(chord) + " bass +" + std::to_string(chord.bass));
        const GuitarFingering grip = guitarFingering(chord);
        ASSERT_TRUE(grip.found());
        const std::string shape = gripText(grip);
        const int32_t tones = chordPitchClasses(chord);
        const int32_t sounding = grip.soundingMask();
        EXPECT_EQ(sounding & ~tones, 0) << shape << ": a tone foreign to the chord";
        EXPECT_EQ(sounding, tones) << shape << ": a tone missing";
        EXPECT_EQ(grip.bassPitchClass(), chordBassPitchClass(chord)) << shape;

        // Within one reach and on the board.
        int32_t low = 99, high = 0, soundingStrings = 0;
        for (const int32_t fret : grip.frets) {
            EXPECT_GE(fret, GuitarFingering::muted);
            EXPECT_LE(fret, GuitarFingering::highestFret);
            soundingStrings += fret >= 0 ? 1 : 0;
            if (fret > 0) {
                low = std::min(low, fret);
                high = std::max(high, fret);
            }
        }
        EXPECT_GE(soundingStrings, 3) << shape;
        if (high > 0) {
            EXPECT_LE(high - low, GuitarFingering::reach - 1) << shape;
        }

        // Fingers: every fretted string has one, open and muted strings none, at most
        // four; a finger on two strings is the barre, which lies across fretted strings
        // only, none of them below its fret.
        std::map<int32_t, std::vector<int32_t>> stringsOfFinger;
        for (int32_t s = 0; s < GuitarFingering::strings; ++s) {
            const int32_t fret = grip.frets[static_cast<size_t>(s)];
            const int32_t finger = grip.fingers[static_cast<size_t>(s)];
            if (fret > 0) {
                EXPECT_GE(finger, 1) << shape;
                EXPECT_LE(finger, GuitarFingering::fingerCount) << shape;
                stringsOfFinger[finger].push_back(s);
            } else {
                EXPECT_EQ(finger, 0) << shape;
            }
        }
        for (const auto& [finger, held] : stringsOfFinger) {
            if (held.size() == 1)
                continue;
            EXPECT_EQ(finger, grip.barreFinger) << shape;
            EXPECT_GT(grip.barreFret, 0) << shape;
            EXPECT_EQ(held.front(), grip.barreFrom) << shape;
            EXPECT_EQ(held.back(), grip.barreTo) << shape;
            for (int32_t s = grip.barreFrom; s <= grip.barreTo; ++s)
                EXPECT_GE(grip.frets[static_cast<size_t>(s)], grip.barreFret) << shape;
        }
        // A higher fret never takes a lower finger.
        for (int32_t a = 0; a < GuitarFingering::strings; ++a)
            for (int32_t b = 0; b < GuitarFingering::strings; ++b)
                if (grip.frets[static_cast<size_t>(a)] > 0 &&
                    grip.frets[static_cast<size_t>(a)] < grip.frets[static_cast<size_t>(b)]) {
                    EXPECT_LT(grip.fingers[static_cast<size_t>(a)], grip.fingers[static_cast<size_t>(b)])
                        << shape;
                }
        // The diagram's window holds every fretted note.
        if (high > 0) {
            EXPECT_GE(low, grip.baseFret) << shape;
            EXPECT_LT(high, grip.baseFret + GuitarFingering::diagramFrets) << shape;
        }
    }
}

TEST(GuitarFingering, FamiliarChordsGetTheShapesGuitaristsKnow) {
    const ChordMap map;
    struct Case {
        const char* chord;
        int32_t bass;
        const char* shape;
        const char* fingers; // per string, 0 for none
        int32_t barreFret;
    };
    const Case cases[] = {
        {"C", 0, "x32010", "032010", 0},  {"G", 0, "320003", "210003", 0},   {"D", 0, "xx0232", "000132", 0},
        {"A", 0, "x02220", "001230", 0},  {"E", 0, "022100", "023100", 0},   {"Am", 0, "x02210", "002310", 0},
        {"Em", 0, "022000", "012000", 0}, {"Dm", 0, "xx0231", "000231", 0},  {"F", 0, "133211", "134211", 1},
        {"B", 0, "x24442", "012341", 2},  {"Bm", 0, "x24432", "013421", 2},  {"C7", 0, "x35353", "013141", 3},
        {"Fm", 0, "133111", "134111", 1}, {"C#m", 0, "x46654", "013421", 4}, {"Ab", 0, "466544", "134211", 4},
        {"C9", 0, "x32333", "021333", 3}, {"CM7", 0, "x32000", "021000", 0}, {"B7", 0, "x21202", "021304", 0},
        {"C", 4, "032010", "032010", 0},  {"D", 4, "200232", "100243", 0},   {"G", 4, "x20003", "010002", 0},
    };
    for (const Case& c : cases) {
        const ChordValue parsed = map.parseChord(c.chord);
        const ChordValue chord{parsed.root, parsed.mask, c.bass};
        const GuitarFingering grip = guitarFingering(chord);
        std::string fingers;
        for (const int32_t finger : grip.fingers)
            fingers += std::to_string(finger);
        EXPECT_EQ(gripText(grip), c.shape) << chordName(chord, false);
        EXPECT_EQ(fingers, c.fingers) << chordName(chord, false);
        EXPECT_EQ(grip.barreFret, c.barreFret) << chordName(chord, false);
    }
}

TEST(GuitarFingering, NoChordHasNoGripAndACapoRaisesWhatSounds) {
    EXPECT_FALSE(guitarFingering(ChordValue{}).found());
    EXPECT_TRUE(pianoVoicing(ChordValue{}).keys.empty());
    // The G shape under a capo on fret 2 sounds A, its bass on the low E string.
    const GuitarFingering g = guitarFingering(ChordValue{7, 145, 0});
    EXPECT_EQ(g.soundingMask(2), chordPitchClasses(ChordValue{9, 145, 0}));
    EXPECT_EQ(g.bassPitchClass(2), 9);
    EXPECT_EQ(g.noteOf(0, 2), 40 + 2 + 3);
}

TEST(PianoVoicing, EveryChordLightsItsTonesOnceInClosePositionOverItsBass) {
    for (const ChordValue& chord : everyChord()) {
        SCOPED_TRACE(nameOf(chord) + " bass +" + std::to_string(chord.bass));
        const PianoVoicing voicing = pianoVoicing(chord);
        ASSERT_EQ(static_cast<int32_t>(voicing.keys.size()), maskBitCount(chord.mask));
        int32_t lit = 0;
        for (const int32_t key : voicing.keys)
            lit |= 1 << mod12(key);
        EXPECT_EQ(lit, chordPitchClasses(chord));
        EXPECT_TRUE(std::is_sorted(voicing.keys.begin(), voicing.keys.end()));
        EXPECT_EQ(mod12(voicing.keys.front()), chordBassPitchClass(chord));
        EXPECT_LT(voicing.keys.back() - voicing.keys.front(), 12);
        EXPECT_GE(voicing.keys.front(), PianoVoicing::lowestShown);
        EXPECT_LE(voicing.keys.back(), PianoVoicing::highestShown);
    }
    // C/E: E3 G3 C4.
    EXPECT_EQ(pianoVoicing(ChordValue{0, 145, 4}).keys, (std::vector<int32_t>{52, 55, 60}));
    EXPECT_FALSE(isBlackKey(60));
    EXPECT_TRUE(isBlackKey(61));
}

TEST(ChordsUsed, DistinctChordsInTheOrderTheyFirstSoundMovedByTheShift) {
    SongChords song;
    song.sampleRate = 100;
    const auto add = [&](int32_t root, int32_t mask, int32_t key) {
        const int64_t start = song.segments.empty() ? 0 : song.segments.back().end;
        song.segments.push_back(ChordSegment{start, start + 100, ChordValue{root, mask, 0}, key});
        song.frames = start + 100;
    };
    add(-1, 0, -1);
    add(0, 145, 0);
    add(7, 145, 0);
    add(0, 145, 0);
    add(9, 137, 0);
    add(0, 145, 5);
    std::vector<UsedChord> used = chordsUsed(song, 0);
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(used[0].chord, (ChordValue{0, 145, 0}));
    EXPECT_EQ(used[1].chord, (ChordValue{7, 145, 0}));
    EXPECT_EQ(used[2].chord, (ChordValue{9, 137, 0}));
    // Two up: D, A, Bm in the key of D.
    used = chordsUsed(song, 2);
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(shownChordName(used[0].chord, used[0].key), "D");
    EXPECT_EQ(shownChordName(used[2].chord, used[2].key), "Bm");
    EXPECT_TRUE(chordsUsed(SongChords{}, 0).empty());
}
