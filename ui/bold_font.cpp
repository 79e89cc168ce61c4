// Picks the largest pixel size whose line height still fits the wanted height.
#include "ui/bold_font.h"

#include <QFontMetrics>

namespace tonalyx {

QFont boldFontOfHeight(const QFont& base, int lineHeight) {
    QFont font = base;
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (int pixels = lineHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= lineHeight)
            return font;
    }
    font.setPixelSize(1);
    return font;
}

} // namespace tonalyx
