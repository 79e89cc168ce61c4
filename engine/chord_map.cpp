// The chord type table and the conversions between chord values and chord texts.
#include "engine/chord_map.h"

#include <cctype>
#include <stdexcept>

namespace tonalyx {

// Keeps the chord types in a table keyed by interval mask and converts chord values to text and
// back through it. The shared table is filled on the first call, which the start-up reference
// below forces; default-constructed maps copy its rows. Naming looks a mask up directly, while
// parsing searches the suffixes.
const ChordMap& processChordMap() {
    static const ChordMap table = [] {
        // The tagged constructor starts with no rows; the default one copies this very table and
        // would re-enter its initialisation.
        ChordMap t{ChordMap::EmptyTag{}};
        // Bit i of a mask is the tone i semitones above the root: 145 = 1 + 16 + 128 sets bits 0,
        // 4 and 7.
        t.safeAdd({-1, 145, 85, "Major", ""});
        t.safeAdd({-1, 137, 85, "Minor", "m"});
        t.safeAdd({-1, 2193, 80, "Major Seventh", "M7"});
        t.safeAdd({-1, 1169, 80, "Seventh", "7"});
        t.safeAdd({-1, 1161, 80, "Minor Seventh", "m7"});
        t.safeAdd({-1, 529, 80, "Sixth", "6"});
        t.safeAdd({-1, 1297, 79, "Seventh Aug Fifth", "7#5"});
        t.safeAdd({-1, 273, 70, "Aug Fifth", "+"});
        t.safeAdd({-1, 585, 65, "Diminished", "dim"});
        t.safeAdd({-1, 1173, 65, "Ninth", "9"});
        t.safeAdd({-1, 521, 60, "Minor Sixth", "m6"});
        t.safeAdd({-1, 2197, 50, "Major Ninth", "M9"});
        t.safeAdd({-1, 1165, 50, "Minor Ninth", "m9"});
        t.safeAdd({-1, 1105, 35, "Seventh Diminished Fifth", "7b5"});
        t.safeAdd({-1, 1097, 35, "Minor Seventh Diminished Fifth", "m7b5"});
        return t;
    }();
    return table;
}

namespace {
// Builds the table while the process starts, before any thread can read it.
[[maybe_unused]] const ChordMap& builtAtStartUp = processChordMap();
} // namespace

ChordMap::ChordMap() : rows(processChordMap().rows) {}

void ChordMap::safeAdd(const ChordType& chord) {
    if (rows.contains(chord.mask))
        throw std::runtime_error("CHORDMAP::BSafeAdd: duplicate chord type");
    rows.emplace(chord.mask, chord);
}

// The pointer leads into this map's own row: later safeAdd calls leave it valid, but it must not
// outlive the map.
const ChordType* ChordMap::find(int32_t mask) const {
    const auto it = rows.find(mask);
    return it == rows.end() ? nullptr : &it->second;
}

ChordValue ChordMap::parseChord(const std::string& text) const {
    if (text.empty())
        return {};
    std::string rootText(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    std::string suffixText;
    if (text.size() >= 2) {
        const char second = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        if (second == '#' || second == 'b') {
            // The accidental is kept as written, so "AB" finds no root.
            rootText += text[1];
            suffixText = text.substr(2);
        } else {
            suffixText = text.substr(1);
        }
    }
    int32_t root = -1;
    for (int32_t i = 0; i < 12 && root < 0; ++i)
        if (rootText == sharpNames[i])
            root = i;
    // Tried only when no sharp name matched: "Bbm7" finds "Bb" here at 10, and its suffix "m7"
    // then gives mask 1161.
    for (int32_t i = 0; i < 12 && root < 0; ++i)
        if (rootText == flatNames[i])
            root = i;
    if (root < 0)
        return {};
    // The suffix must match exactly, case included, since "M7" and "m7" are different types; "C/E"
    // leaves "/E", which matches no row.
    for (const auto& [mask, row] : rows)
        if (row.suffix == suffixText)
            return {root, mask};
    return {};
}

// Looks the mask up in the shared table, so a type added only to a copy is unknown here.
std::string chordName(const ChordValue& chord, bool useFlats) {
    const ChordType* row = processChordMap().find(chord.mask);
    if (!row)
        return "?chord?";
    const auto& names = useFlats ? flatNames : sharpNames;
    std::string name = std::string(names[static_cast<size_t>(mod12(chord.root))]) + row->suffix;
    // The bass counts from the root: root 9, mask 137 and bass 3 give 12, wrapped to 0, hence
    // "Am/C".
    if (mod12(chord.bass) != 0)
        name += std::string("/") + names[static_cast<size_t>(mod12(chord.root + chord.bass))];
    return name;
}

} // namespace tonalyx
