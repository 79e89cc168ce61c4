// The chord types of engine/chord_map by interval mask, in Harte's notation, with the
// bass of an inversion as a degree. Sixth chords are detected without their fifth; maj6
// and min6 are the nearest shorthands.
#include "run/harte_label.h"

#include <array>
#include <utility>

namespace tonalyx {

namespace {

constexpr std::array<std::pair<int32_t, const char*>, 15> harteTypes = {{
    {145, "maj"},
    {137, "min"},
    {2193, "maj7"},
    {1169, "7"},
    {1161, "min7"},
    {529, "maj6"},
    {1297, "(3,#5,b7)"},
    {273, "aug"},
    {585, "dim7"},
    {1173, "9"},
    {521, "min6"},
    {2197, "maj9"},
    {1165, "min9"},
    {1105, "(3,b5,b7)"},
    {1097, "hdim7"},
}};

// The bass as a degree above the root; the fifth of an augmented chord is sharp.
constexpr std::array<const char*, 12> bassDegrees = {"1",  "b2", "2",  "b3", "3",  "4",
                                                     "b5", "5",  "b6", "6",  "b7", "7"};

std::string bassSuffix(const ChordValue& chord) {
    const int32_t bass = mod12(chord.bass);
    if (bass == 0)
        return "";
    const bool augmented = bass == 8 && (chord.mask & (1 << 7)) == 0;
    return std::string("/") + (augmented ? "#5" : bassDegrees[static_cast<size_t>(bass)]);
}

} // namespace

std::string harteLabel(const ChordValue& chord, bool useFlats) {
    if (chord.root < 0 || chord.mask == 0)
        return "N";
    if (chord.root > 11)
        return "X";
    for (const auto& [mask, type] : harteTypes) {
        if (mask == chord.mask)
            return std::string((useFlats ? flatNames : sharpNames)[static_cast<size_t>(chord.root)]) + ":" +
                   type + bassSuffix(chord);
    }
    return "X";
}

} // namespace tonalyx
