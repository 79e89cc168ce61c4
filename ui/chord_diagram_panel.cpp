// Choosing the chords of now and next, and laying their diagrams out side by side.
#include "ui/chord_diagram_panel.h"

#include <QPainter>

#include <algorithm>

#include "ui/chord_diagram_painter.h"

namespace tonalyx {

// 150 pixels at 96 dpi, in proportion elsewhere: 120 dpi gives 187. The multiplication comes first
// so that the integer division loses less than a pixel. The floor of 96 holds below 62 dpi.
int32_t ChordDiagramPanel::heightFor(int32_t resolution) {
    return std::max(96, resolution * 150 / 96);
}

int32_t ChordDiagramPanel::widthFor(int32_t resolution) {
    return std::max(320, resolution * 560 / 96);
}

// Moves the chords and their keys by shift itself, so callers pass them as detected. A heard frame
// of -1 counts as 0 and shows the song's first chord.
ChordDiagramPanel::Chords ChordDiagramPanel::chordsAt(const SongChords* song, int64_t sample,
                                                      const ChordValue& picture, int32_t pictureKey,
                                                      int32_t shift) {
    Chords chords;
    if (!song || song->segments.empty()) {
        chords.now = transposedChord(picture, shift);
        chords.nowKey = transposedKey(pictureKey, shift);
        return chords;
    }
    const int32_t index = segmentIndexAt(*song, std::max<int64_t>(sample, 0));
    if (index < 0)
        return chords;
    const ChordSegment& current = song->segments[static_cast<size_t>(index)];
    chords.now = transposedChord(current.chord, shift);
    chords.nowKey = transposedKey(current.key, shift);
    // Segments without a chord and repeats of the current one are passed over: from C, the run C,
    // N.C., C, G gives G as next.
    for (size_t i = static_cast<size_t>(index) + 1; i < song->segments.size(); ++i) {
        const ChordSegment& later = song->segments[i];
        if (later.chord.root >= 0 && later.chord != current.chord) {
            chords.next = transposedChord(later.chord, shift);
            chords.nextKey = transposedKey(later.key, shift);
            break;
        }
    }
    return chords;
}

void ChordDiagramPanel::paint(QPainter& painter, const QRect& area, const Chords& chords,
                              const Transposition& transposition) const {
    const DiagramColours colours = DiagramColours::window();
    painter.fillRect(area, colours.background);
    // Two chords side by side, each in a room of the same shape, centred.
    const QRectF inner = QRectF(area).adjusted(6, 4, -6, -4);
    // The height is the smaller of what the band and half the width allow. A 560 by 150 area
    // leaves 548 by 142 inside: half the width would allow 150.7, so 142 holds, each room is 258.2
    // wide and the gaps are 10.5.
    const double height = std::min(inner.height(), inner.width() / 2 * chordDiagramsAspect);
    const double width = height / chordDiagramsAspect;
    const double gap = std::max(0.0, (inner.width() - 2 * width) / 3);
    const double top = inner.top() + (inner.height() - height) / 2;
    const QRectF now(inner.left() + gap, top, width, height);
    const QRectF next(now.right() + gap, top, width, height);
    paintChordDiagrams(painter, now, chordDiagramsFor(chords.now, chords.nowKey, transposition),
                       QStringLiteral("Now"), colours);
    if (chords.next.root >= 0)
        paintChordDiagrams(painter, next, chordDiagramsFor(chords.next, chords.nextKey, transposition),
                           QStringLiteral("Next"), colours);
}

} // namespace tonalyx
