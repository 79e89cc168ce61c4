// The chord timeline below the "Detected Chords" picture: the whole song as a thin
// overview row, and under it the chords around the play position as labelled blocks
// that scroll past a fixed position line, with the coming chords readable seconds
// ahead, with a tick at each beat and a line at each bar where the beats are known.
// A loop, or the stretch being dragged out for one, is shaded in both rows.
// The strip also maps a point back to the sample frame under it (click to seek).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

#include "core/beat.h"
#include "run/chord_chart.h"
#include "run/chord_segment.h"

class QPainter;

namespace tonalyx {

class TimelineStrip {
public:
    // The detail row shows this much before and after the play position.
    static constexpr double secondsBefore = 3.0;
    static constexpr double secondsAfter = 9.0;

    struct View {
        int64_t position = -1; // sample frame at the line; -1: not playing yet
        int64_t loopStart = 0; // loop or selection shaded; none when end <= start
        int64_t loopEnd = 0;
        Transposition transposition;
        std::string status;               // shown while there are no chords (scanning, a failure)
        const BeatTrack* beats = nullptr; // ticks at the beats, lines at the bars; none: none drawn
        std::string notice;               // a word on the strip's right ("at the end")
    };

    // Height of the strip at the window's resolution (logical dots per inch).
    static int32_t heightFor(int32_t resolution);

    // Paints the strip into area.
    void paint(QPainter& painter, const QRect& area, const SongChords* song, const View& view);

    // The sample frame under x (in the row that holds y); -1 outside the strip.
    static int64_t sampleAt(const QRect& area, int32_t x, int32_t y, const SongChords& song,
                            int64_t position);
    static QRect overviewRow(const QRect& area);
    static QRect detailRow(const QRect& area);

private:
    QFont labelFont;
    int32_t labelFontHeight = -1;
};

// Background of a chord's block: a dark hue per root, grey without a chord.
QColor chordBlockColour(int32_t root, bool current);

} // namespace tonalyx
