// The "Tahoma" fonts of the detection window, one per point size from 8 to 199,
// made once when the window's painter is built. Painting only looks sizes up, so no
// font is created while results are drawn.
#pragma once

#include <QFont>

#include <cstddef>
#include <cstdint>
#include <map>

namespace tonalyx {

class FontCache {
public:
    // Keys are point sizes times 10000, the way sizes are asked for while painting.
    static constexpr int32_t unitsPerPoint = 10000;

    FontCache();

    // The font with the smallest key not below the wanted one; above the largest
    // key, the largest font.
    const QFont& lookup(int32_t wantedKey) const;

    std::size_t size() const { return fonts.size(); }
    int32_t smallestKey() const { return fonts.begin()->first; }
    int32_t largestKey() const { return fonts.rbegin()->first; }
    bool contains(int32_t key) const { return fonts.count(key) != 0; }

private:
    std::map<int32_t, QFont> fonts;
};

} // namespace tonalyx
