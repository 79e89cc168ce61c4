// Builds the font table: every size from 8 to 199 points is asked for twice (x and
// x + 0.5 points truncate to the same size) and the second font replaces the first.
#include "ui/font_cache.h"

namespace tonalyx {

FontCache::FontCache() {
    for (float x = 8.0f; x < 200.0f; x += 0.5f) {
        const int32_t points = static_cast<int32_t>(x);
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(points);
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        // Grey anti-aliasing keeps the glyph colours pure hues in the off-screen picture.
        font.setStyleStrategy(QFont::NoSubpixelAntialias);
        const int32_t reported = font.pointSize();
        const int32_t key = reported > 0 ? reported * unitsPerPoint : points * unitsPerPoint;
        fonts[key] = font;
    }
}

const QFont& FontCache::lookup(int32_t wantedKey) const {
    auto found = fonts.lower_bound(wantedKey);
    if (found == fonts.end())
        return fonts.rbegin()->second;
    return found->second;
}

} // namespace tonalyx
