// Drawing the chord timeline and finding the frame under a point.
#include "ui/timeline_strip.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Turns chord segments and a play position into pixels, and a point back into a sample frame.
// overviewRow and detailRow divide the area, and paint and sampleAt both build on them and on
// detailStart and framesPerPixel, so a click matches the picture only if sampleAt gets the same
// area and position as the last paint. paint works in layers, each over the one before: blocks,
// beats, loop shade, position line, then the words on the right. Between calls the strip keeps
// only its label font and the row height it was made for.
const QColor stripBackground(16, 16, 16);
const QColor loopShade(255, 255, 255, 48);
const QColor lineColour(255, 64, 64);
const QColor barLineColour(255, 255, 255, 120);
const QColor beatTickColour(255, 255, 255, 80);

// Left edge of the detail row's window on the song, in frames.
double detailStart(int64_t position, int32_t rate) {
    // A position of -1 counts as frame 0. Near the song's start the result is negative: at 44100
    // frames per second and position 0 it is -132300, which leaves the first quarter of the row
    // empty.
    return static_cast<double>(std::max<int64_t>(position, 0)) - TimelineStrip::secondsBefore * rate;
}

double framesPerPixel(const QRect& row, int32_t rate) {
    // The 12 seconds shown fill the row: at 44100 frames per second and 1200 pixels, one pixel
    // stands for 441 frames. The max keeps an empty row from dividing by zero.
    return (TimelineStrip::secondsBefore + TimelineStrip::secondsAfter) * rate / std::max(row.width(), 1);
}

} // namespace

QColor chordBlockColour(int32_t root, bool current) {
    if (root < 0)
        return current ? QColor(72, 72, 72) : QColor(40, 40, 40);
    // Roots a fifth apart get neighbouring hues, so related chords look related.
    const int hue = (root * 7 % 12) * 30;
    // Root 0 gets hue 0 and root 7 gets 30, since 49 % 12 is 1. The largest hue is 11 * 30 = 330,
    // within the range fromHsv accepts. The current chord differs by stronger saturation and
    // brightness, not by hue.
    return QColor::fromHsv(hue, current ? 200 : 150, current ? 150 : 80);
}

int32_t TimelineStrip::heightFor(int32_t resolution) {
    // 96 dpi gives 80 pixels and 120 dpi gives 100; 48 is the least.
    return std::max(48, resolution * 80 / 96);
}

QRect TimelineStrip::overviewRow(const QRect& area) {
    const int h = std::max(6, area.height() / 6);
    return QRect(area.left(), area.top() + 2, area.width(), h);
}

QRect TimelineStrip::detailRow(const QRect& area) {
    const QRect overview = overviewRow(area);
    const int top = overview.bottom() + 4;
    // QRect::bottom() is the last row inside the rectangle, not the one after it. In an area 80
    // high the overview takes rows 2 to 14 and this row 18 to 77, 60 in all.
    return QRect(area.left(), top, area.width(), std::max(1, area.bottom() - top - 1));
}

int64_t TimelineStrip::sampleAt(const QRect& area, int32_t x, int32_t y, const SongChords& song,
                                int64_t position) {
    if (!area.contains(x, y) || song.frames <= 0 || song.sampleRate <= 0)
        return -1;
    double frame = 0.0;
    const QRect overview = overviewRow(area);
    // The two pixels just under the overview still count as part of it; from there down the point
    // is read on the detail row's scale.
    if (y <= overview.bottom() + 2) {
        frame = static_cast<double>(x - area.left()) / std::max(area.width(), 1) *
                static_cast<double>(song.frames);
    } else {
        const QRect row = detailRow(area);
        frame =
            detailStart(position, song.sampleRate) + (x - row.left()) * framesPerPixel(row, song.sampleRate);
    }
    // The detail row can reach before the song's start or past its end; such points give the first
    // or the last frame, so -1 is left to mean outside the strip or no usable song.
    return std::clamp<int64_t>(static_cast<int64_t>(frame), 0, song.frames - 1);
}

void TimelineStrip::paint(QPainter& painter, const QRect& area, const SongChords* song, const View& view) {
    painter.fillRect(area, stripBackground);
    const QRect overview = overviewRow(area);
    const QRect row = detailRow(area);
    // The font is rebuilt only when the row's height changes; a row of 60 pixels gives letters of
    // 24.
    if (labelFontHeight != row.height()) {
        labelFontHeight = row.height();
        labelFont = QFont(QStringLiteral("Tahoma"));
        labelFont.setPixelSize(std::max(8, row.height() * 2 / 5));
        labelFont.setBold(true);
    }
    painter.setFont(labelFont);
    const QFontMetrics metrics(labelFont);

    // Without a usable song only the status is drawn. Returning here also keeps the divisions by
    // frames and rate below from meeting zero.
    if (!song || song->frames <= 0 || song->sampleRate <= 0) {
        painter.setPen(QColor(160, 160, 160));
        painter.drawText(row, Qt::AlignCenter, QString::fromStdString(view.status));
        return;
    }
    const int32_t rate = song->sampleRate;
    const int32_t shift = view.transposition.shift();
    const int32_t current = segmentIndexAt(*song, std::max<int64_t>(view.position, 0));

    // The whole song: one thin block per chord, the play position as a line.
    const double overviewScale = static_cast<double>(overview.width()) / static_cast<double>(song->frames);
    for (size_t i = 0; i < song->segments.size(); ++i) {
        const ChordSegment& segment = song->segments[i];
        const int left = overview.left() + static_cast<int>(segment.start * overviewScale);
        const int right = overview.left() + static_cast<int>(segment.end * overviewScale);
        // A chord shorter than a pixel still gets one, so it does not vanish from the overview.
        painter.fillRect(QRect(left, overview.top(), std::max(1, right - left), overview.height()),
                         chordBlockColour(segment.chord.root, static_cast<int32_t>(i) == current));
    }

    // The chords around the play position, labelled.
    const double start = detailStart(view.position, rate);
    const double perPixel = framesPerPixel(row, rate);
    const double end = start + perPixel * row.width();
    const auto xOf = [&](double frame) {
        // floor, because a plain cast would round positions left of the row toward zero and so to
        // the right.
        return row.left() + static_cast<int>(std::floor((frame - start) / perPixel));
    };
    // Finds the first segment that ends after the left edge, so a chord already under way there is
    // included. The binary search needs the segments in order of time.
    const auto first = std::upper_bound(
        song->segments.begin(), song->segments.end(), start,
        [](double frame, const ChordSegment& s) { return frame < static_cast<double>(s.end); });
    for (auto it = first; it != song->segments.end() && static_cast<double>(it->start) < end; ++it) {
        const int left = std::max(row.left(), xOf(static_cast<double>(it->start)));
        const int right = std::min(row.right() + 1, xOf(static_cast<double>(it->end)));
        if (right <= left)
            continue;
        const bool isCurrent = (it - song->segments.begin()) == current;
        // One pixel less than the segment's width leaves a dark gap between neighbouring blocks.
        const QRect block(left, row.top(), right - left - 1, row.height());
        painter.fillRect(block, chordBlockColour(it->chord.root, isCurrent));
        const QString label = QString::fromStdString(
            shownChordName(transposedChord(it->chord, shift), transposedKey(it->key, shift)));
        // A label stays readable at the left of its block while the block scrolls out.
        const QRect room = block.adjusted(4, 0, -2, 0);
        // A name that does not fit is left out whole rather than cut, as part of a chord name
        // could read as another chord.
        if (metrics.horizontalAdvance(label) <= room.width()) {
            painter.setPen(isCurrent ? QColor(255, 255, 255) : QColor(210, 210, 210));
            painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    }

    // Beats as ticks at the row's edges, bars as lines across it.
    if (view.beats) {
        const double startSeconds = start / rate;
        // Beats are kept in seconds, so the edge is converted once for the search, which needs
        // them in ascending order.
        const auto beat = std::lower_bound(view.beats->begin(), view.beats->end(), startSeconds,
                                           [](const Beat& b, double seconds) { return b.seconds < seconds; });
        const int tick = std::max(2, row.height() / 5);
        for (auto it = beat; it != view.beats->end() && it->seconds * rate < end; ++it) {
            const int bx = xOf(it->seconds * rate);
            if (it->beatInBar == 1) {
                painter.fillRect(QRect(bx, row.top(), 1, row.height()), barLineColour);
            } else {
                painter.fillRect(QRect(bx, row.top(), 1, tick), beatTickColour);
                painter.fillRect(QRect(bx, row.bottom() - tick + 1, 1, tick), beatTickColour);
            }
        }
    }

    // Loop or selection.
    if (view.loopEnd > view.loopStart) {
        // Cut to the row, since a loop may begin or end outside the seconds shown; the overview
        // below holds the whole song and needs no such cut.
        const int left = std::max(row.left(), xOf(static_cast<double>(view.loopStart)));
        const int right = std::min(row.right() + 1, xOf(static_cast<double>(view.loopEnd)));
        if (right > left)
            painter.fillRect(QRect(left, row.top(), right - left, row.height()), loopShade);
        const int oLeft = overview.left() + static_cast<int>(view.loopStart * overviewScale);
        const int oRight = overview.left() + static_cast<int>(view.loopEnd * overviewScale);
        painter.fillRect(QRect(oLeft, overview.top(), std::max(1, oRight - oLeft), overview.height()),
                         loopShade);
    }

    // Where the sound is.
    if (view.position >= 0) {
        // While the position moves, this x stays at 3 of the 12 seconds: 300 pixels into a row of
        // 1200.
        const int x = xOf(static_cast<double>(view.position));
        painter.fillRect(QRect(x - 1, row.top(), 2, row.height()), lineColour);
        const int ox = overview.left() + static_cast<int>(view.position * overviewScale);
        painter.fillRect(QRect(ox - 1, overview.top(), 2, overview.height()), lineColour);
    }

    QString transposition = QString::fromStdString(view.transposition.text());
    // The notice comes first, joined to the transposition by a dash only when there is one.
    if (!view.notice.empty())
        transposition = QString::fromStdString(view.notice) +
                        (transposition.isEmpty() ? QString() : QStringLiteral(" - ") + transposition);
    if (!transposition.isEmpty()) {
        QFont small = labelFont;
        small.setPixelSize(std::max(8, overview.height()));
        small.setBold(false);
        // Beside the diagrams the strip may be narrow: the words get smaller until they fit,
        // and only then lose their end.
        constexpr int margin = 8;
        while (small.pixelSize() > 8 &&
               QFontMetrics(small).horizontalAdvance(transposition) + margin > area.width())
            small.setPixelSize(small.pixelSize() - 1);
        const QFontMetrics smallMetrics(small);
        transposition =
            smallMetrics.elidedText(transposition, Qt::ElideRight, std::max(0, area.width() - margin));
        painter.setFont(small);
        painter.setPen(QColor(255, 255, 255));
        const int width = smallMetrics.horizontalAdvance(transposition) + margin;
        // Set against the right edge, but never starting left of the area.
        const QRect box(std::max(area.left(), area.right() - width), row.top(), width, smallMetrics.height());
        painter.fillRect(box, QColor(0, 0, 0, 160));
        painter.drawText(box, Qt::AlignCenter, transposition);
    }
}

} // namespace tonalyx
