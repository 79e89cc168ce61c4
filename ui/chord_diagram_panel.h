// The diagrams beside the timeline in the "Detected Chords" window (D shows and hides
// them): the chord sounding now and the next one the song changes to, each as a guitar
// grip and piano keys, named as the window names them. The chords come from the song
// scan at the heard frame; before the scan has ended, the picture's best chord stands
// as the chord of now.
#pragma once

#include <QRect>

#include <cstdint>

#include "engine/chord_map.h"
#include "run/chord_chart.h"
#include "run/chord_segment.h"

class QPainter;

namespace tonalyx {

class ChordDiagramPanel {
public:
    // The chords shown, already moved by the transposition's shift, with the keys
    // that name them; root -1: none.
    struct Chords {
        ChordValue now;
        int32_t nowKey = -1;
        ChordValue next;
        int32_t nextKey = -1;

        bool operator==(const Chords&) const = default;
    };

    // Size of the panel at the window's resolution (logical dots per inch).
    static int32_t heightFor(int32_t resolution);
    static int32_t widthFor(int32_t resolution);

    // The chord at sample in the song and the next different chord after it; without
    // a song (null), picture and pictureKey as the chord of now.
    static Chords chordsAt(const SongChords* song, int64_t sample, const ChordValue& picture,
                           int32_t pictureKey, int32_t shift);

    void paint(QPainter& painter, const QRect& area, const Chords& chords,
               const Transposition& transposition) const;
};

} // namespace tonalyx
