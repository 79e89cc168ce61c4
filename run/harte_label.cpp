// The chord types of engine/chord_map by interval mask, in Harte's notation. Sixth
// chords are detected without their fifth; maj6 and min6 are the nearest shorthands.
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

} // namespace

std::string harteLabel(const ChordValue& chord) {
    if (chord.root < 0 || chord.mask == 0)
        return "N";
    if (chord.root > 11)
        return "X";
    for (const auto& [mask, type] : harteTypes) {
        if (mask == chord.mask)
            return std::string(sharpNames[static_cast<size_t>(chord.root)]) + ":" + type;
    }
    return "X";
}

} // namespace tonalyx
