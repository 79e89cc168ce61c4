// The harmonic vocabulary: pitch classes, 12-bit interval masks and their
// rotations, the scale mask of a key, the fifteen chord types held in the
// process-wide ChordMap, the two note-name tables, and the conversions between a
// chord value and its text.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>

namespace tonalyx {

// A chord as (root, mask); (-1, 0) is "no chord". The bass is a tone of the chord in
// semitones above the root, 0 for root position (the default mode never sets it).
struct ChordValue {
    int32_t root = -1;
    int32_t mask = 0;
    int32_t bass = 0;

    bool operator==(const ChordValue&) const = default;
};

// One chord type. Table rows have no root.
struct ChordType {
    int32_t root = -1;
    int32_t mask = 0;
    int32_t weight = 0;
    std::string name;
    std::string suffix;
};

inline constexpr std::array<const char*, 12> sharpNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
inline constexpr std::array<const char*, 12> flatNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                          "Gb", "G",  "Ab", "A",  "Bb", "B"};

// One step up: rotate the 12-bit mask left, bit 11 wraps to bit 0.
constexpr int32_t rotateMaskUp(int32_t m) {
    return ((m << 1) | (m >> 11)) & 0xFFF;
}

// One step down: rotate right, bit 0 wraps to bit 11.
constexpr int32_t rotateMaskDown(int32_t m) {
    return (m >> 1) | ((m & 1) << 11);
}

// Pitch class arithmetic that always lands in 0..11.
constexpr int32_t mod12(int32_t v) {
    const int32_t r = v % 12;
    return r < 0 ? r + 12 : r;
}

// Transposes up by the given number of steps (taken mod 12), one rotation at a time.
constexpr int32_t transposeMaskUp(int32_t m, int32_t steps) {
    for (int32_t i = mod12(steps); i > 0; --i)
        m = rotateMaskUp(m);
    return m;
}

constexpr int32_t transposeMaskDown(int32_t m, int32_t steps) {
    for (int32_t i = mod12(steps); i > 0; --i)
        m = rotateMaskDown(m);
    return m;
}

constexpr int32_t maskBitCount(int32_t m) {
    return std::popcount(static_cast<uint32_t>(m));
}

// Pitch classes of a key's scale: the major scale plus the raised seventh of its relative minor.
inline constexpr int32_t keyScaleMask = 0xBB5;

// Scale mask of key 0..11, or 0 for no key.
constexpr int32_t scaleMaskOfKey(int32_t key) {
    if (key < 0 || key > 11)
        return 0;
    return transposeMaskUp(keyScaleMask, key);
}

// Sharp names for C, D, E, F#, G, A, B; flat names for the other keys and for no key.
constexpr bool keyUsesFlats(int32_t key) {
    switch (key) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 7:
    case 9:
    case 11:
        return false;
    default:
        return true;
    }
}

class ChordMap {
public:
    using Rows = std::map<int32_t, ChordType>;

    // A copy of the process-wide table, independent of it.
    ChordMap();

    // Stores a copy under its mask; a mask already present raises and changes nothing.
    void safeAdd(const ChordType& chord);

    // Reads a chord text such as "Am7" or "c#m"; (-1, 0) when it is not a chord.
    ChordValue parseChord(const std::string& text) const;

    // The row for a mask, or nullptr.
    const ChordType* find(int32_t mask) const;

    Rows::const_iterator begin() const { return rows.begin(); }
    Rows::const_iterator end() const { return rows.end(); }
    size_t size() const { return rows.size(); }

private:
    struct EmptyTag {};
    explicit ChordMap(EmptyTag) {}
    friend const ChordMap& processChordMap();

    Rows rows;
};

// The fifteen chord types, built once during static initialisation and never changed.
const ChordMap& processChordMap();

// Root name (flat or sharp) followed by the type's suffix and, for an inversion, "/" and
// the bass note's name ("C/E"); "?chord?" for an unknown mask.
std::string chordName(const ChordValue& chord, bool useFlats);

} // namespace tonalyx
