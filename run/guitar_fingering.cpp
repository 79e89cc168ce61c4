// The search for a chord's grip: every placement of the six strings within one reach of
// the fretboard, kept when it sounds the chord and can be fingered, scored by how easy
// it is to play.
#include "run/guitar_fingering.h"

#include <algorithm>
#include <climits>

namespace tonalyx {

namespace {

constexpr int32_t strings = GuitarFingering::strings;
constexpr int32_t muted = GuitarFingering::muted;

// How the fingers hold the fretted notes: one finger per note, or one of them laid
// across several strings at one fret. False when four fingers are not enough.
bool placeFingers(GuitarFingering& grip) {
    struct Unit {
        int32_t fret;
        int32_t string; // the lowest string it holds
        int32_t from;
        int32_t to;
    };
    int32_t fretted = 0;
    for (const int32_t fret : grip.frets)
        fretted += fret > 0 ? 1 : 0;

    // The barre: a contiguous run of strings, both ends on one fret and every string
    // between fretted at it or above, that leaves few enough notes for the other
    // fingers; the lowest fret such a run lies on (the index finger's), and there the
    // longest run.
    int32_t barreFret = 0, barreFrom = 0, barreTo = 0, barreHeld = 0;
    if (fretted > GuitarFingering::fingerCount) {
        for (int32_t from = 0; from < strings; ++from) {
            const int32_t fret = grip.frets[static_cast<size_t>(from)];
            if (fret <= 0)
                continue;
            int32_t held = 1;
            for (int32_t to = from + 1; to < strings; ++to) {
                const int32_t other = grip.frets[static_cast<size_t>(to)];
                if (other < fret)
                    break;
                if (other != fret)
                    continue;
                ++held;
                if (fretted - held + 1 > GuitarFingering::fingerCount)
                    continue;
                if (barreFret == 0 || fret < barreFret || (fret == barreFret && held > barreHeld)) {
                    barreHeld = held;
                    barreFret = fret;
                    barreFrom = from;
                    barreTo = to;
                }
            }
        }
        if (barreFret == 0)
            return false;
    }

    Unit units[strings];
    int32_t count = 0;
    if (barreFret > 0)
        units[count++] = Unit{barreFret, barreFrom, barreFrom, barreTo};
    for (int32_t s = 0; s < strings; ++s) {
        const int32_t fret = grip.frets[static_cast<size_t>(s)];
        const bool underBarre = barreFret > 0 && fret == barreFret && s >= barreFrom && s <= barreTo;
        if (fret > 0 && !underBarre)
            units[count++] = Unit{fret, s, s, s};
    }
    // Lower frets take the lower fingers; on one fret the lower string does (at most
    // six units: an insertion sort).
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0; --j) {
            const Unit& a = units[j - 1];
            const Unit& b = units[j];
            if (a.fret < b.fret || (a.fret == b.fret && a.string < b.string))
                break;
            std::swap(units[j - 1], units[j]);
        }
    grip.fingers = {};
    grip.barreFret = barreFret;
    grip.barreFrom = barreFrom;
    grip.barreTo = barreTo;
    grip.barreFinger = 0;
    // One finger per fret from the lowest where the units leave room: a note two frets
    // above the index finger takes the ring finger, not the middle one.
    int32_t finger = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Unit& unit = units[i];
        const int32_t perFret = 1 + unit.fret - units[0].fret;
        finger = std::min(std::max(finger + 1, perFret), GuitarFingering::fingerCount - (count - 1 - i));
        for (int32_t s = unit.from; s <= unit.to; ++s)
            if (grip.frets[static_cast<size_t>(s)] == unit.fret)
                grip.fingers[static_cast<size_t>(s)] = finger;
        if (barreFret > 0 && unit.from != unit.to)
            grip.barreFinger = finger;
    }
    return true;
}

// Lower is easier: muted strings (worst inside the chord), few sounding strings, the
// fingers and the barre, the stretch, and the distance from the nut.
int32_t difficulty(const GuitarFingering& grip) {
    int32_t lowest = strings, highest = -1;
    int32_t minFret = INT32_MAX, maxFret = 0, fingers = 0;
    for (int32_t s = 0; s < strings; ++s) {
        const int32_t fret = grip.frets[static_cast<size_t>(s)];
        if (fret == muted)
            continue;
        lowest = std::min(lowest, s);
        highest = std::max(highest, s);
        if (fret > 0) {
            minFret = std::min(minFret, fret);
            maxFret = std::max(maxFret, fret);
        }
        fingers = std::max(fingers, grip.fingers[static_cast<size_t>(s)]);
    }
    int32_t inner = 0, sounding = 0, open = 0, besideBarre = 0;
    for (int32_t s = lowest; s <= highest; ++s) {
        const int32_t fret = grip.frets[static_cast<size_t>(s)];
        if (fret == muted)
            ++inner;
        else
            ++sounding;
        open += fret == 0 ? 1 : 0;
        besideBarre += grip.barreFret > 0 && fret == grip.barreFret &&
                               grip.fingers[static_cast<size_t>(s)] != grip.barreFinger
                           ? 1
                           : 0;
    }
    int32_t cost = 6 * lowest + 14 * (strings - 1 - highest) + 30 * inner;
    cost += 3 * std::max(0, 5 - sounding);
    if (maxFret > 0) {
        const int32_t stretch = maxFret - minFret;
        cost += 3 * minFret + maxFret + 3 * stretch * stretch;
        // Open strings ring beside notes near the nut, seldom beside a high grip.
        cost += 6 * open * std::max(0, maxFret - 3);
    }
    cost += 2 * fingers + (grip.barreFret > 0 ? 4 : 0) + 6 * besideBarre;
    return cost;
}

class GripSearch {
public:
    GripSearch(int32_t tones, int32_t bass) : tones(tones), bass(bass) {}

    // The easiest grip with every fretted note in [low, low + reach) and at least one on
    // low (all strings open only for low 1).
    void searchWindow(int32_t windowLow) {
        low = windowLow;
        grip = GuitarFingering{};
        place(0, 0, 0, false);
    }

    bool found = false;
    GuitarFingering best;

private:
    void place(int32_t string, int32_t sounded, int32_t soundingStrings, bool onLow) {
        if (string == strings) {
            finish(sounded, soundingStrings, onLow);
            return;
        }
        auto& fret = grip.frets[static_cast<size_t>(string)];
        // The bass is the lowest sounding string: until it sounds, only it may.
        const bool bassPlaced = soundingStrings > 0;
        fret = muted;
        place(string + 1, sounded, soundingStrings, onLow);
        const int32_t open = GuitarFingering::openNotes[static_cast<size_t>(string)];
        for (int32_t f = 0; f < low + GuitarFingering::reach && f <= GuitarFingering::highestFret; ++f) {
            if (f > 0 && f < low)
                continue;
            const int32_t pitch = mod12(open + f);
            if ((tones >> pitch & 1) == 0 || (!bassPlaced && pitch != bass))
                continue;
            fret = f;
            place(string + 1, sounded | 1 << pitch, soundingStrings + 1, onLow || f == low);
        }
        fret = muted;
    }

    void finish(int32_t sounded, int32_t soundingStrings, bool onLow) {
        if (sounded != tones || soundingStrings < std::max(3, maskBitCount(tones)))
            return;
        bool anyFretted = false;
        for (const int32_t fret : grip.frets)
            anyFretted = anyFretted || fret > 0;
        if (anyFretted ? !onLow : low != 1)
            return;
        GuitarFingering candidate = grip;
        if (!placeFingers(candidate))
            return;
        const int32_t cost = difficulty(candidate);
        if (!found || cost < bestCost) {
            found = true;
            bestCost = cost;
            best = candidate;
        }
    }

    int32_t tones;
    int32_t bass;
    int32_t low = 1;
    GuitarFingering grip;
    int32_t bestCost = 0;
};

GuitarFingering searchGrip(int32_t tones, int32_t bass) {
    GripSearch search(tones, bass);
    for (int32_t low = 1; low + GuitarFingering::reach - 1 <= GuitarFingering::highestFret; ++low)
        search.searchWindow(low);
    return search.found ? search.best : GuitarFingering{};
}

} // namespace

int32_t chordPitchClasses(const ChordValue& chord) {
    return chord.root < 0 ? 0 : transposeMaskUp(chord.mask & 0xFFF, chord.root);
}

int32_t chordBassPitchClass(const ChordValue& chord) {
    return chord.root < 0 ? -1 : mod12(chord.root + chord.bass);
}

int32_t GuitarFingering::noteOf(int32_t string, int32_t capo) const {
    if (string < 0 || string >= strings)
        return -1;
    const int32_t fret = frets[static_cast<size_t>(string)];
    return fret == muted ? -1 : openNotes[static_cast<size_t>(string)] + capo + fret;
}

int32_t GuitarFingering::soundingMask(int32_t capo) const {
    int32_t mask = 0;
    for (int32_t s = 0; s < strings; ++s)
        if (const int32_t note = noteOf(s, capo); note >= 0)
            mask |= 1 << mod12(note);
    return mask;
}

int32_t GuitarFingering::bassPitchClass(int32_t capo) const {
    for (int32_t s = 0; s < strings; ++s)
        if (const int32_t note = noteOf(s, capo); note >= 0)
            return mod12(note);
    return -1;
}

GuitarFingering guitarFingering(const ChordValue& chord) {
    const int32_t tones = chordPitchClasses(chord);
    if (tones == 0)
        return {};
    const int32_t bass = chordBassPitchClass(chord);
    GuitarFingering grip = searchGrip(tones, bass);
    if (!grip.found())
        return grip;
    int32_t minFret = INT32_MAX, maxFret = 0;
    for (const int32_t fret : grip.frets)
        if (fret > 0) {
            minFret = std::min(minFret, fret);
            maxFret = std::max(maxFret, fret);
        }
    grip.baseFret = maxFret <= GuitarFingering::diagramFrets ? 1 : minFret;
    return grip;
}

} // namespace tonalyx
