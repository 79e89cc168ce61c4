// The clamping, done in 64 bits: the numbers may come straight from the settings file.
#include "ui/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace tonalyx {

namespace {

// One direction: the client extent, then the frame's start.
struct Span {
    int64_t start;
    int64_t extent;
};

// The size is settled before the place, because the last allowed start depends on the whole
// length. With an area of 1920 from 0 and margins of 8 and 8, an extent of 800 makes a whole of
// 816, so a start of 1500 is pulled back to 1104. An extent of 2500 is cut to 1904 and can only
// start at 0.
Span fit(int64_t start, int64_t extent, int64_t before, int64_t after, int64_t areaStart, int64_t areaExtent,
         int64_t minimum) {
    // At least 1, so the clamp below has a valid range even when the margins use up the area.
    const int64_t room = std::max<int64_t>(areaExtent - before - after, 1);
    const int64_t client = std::clamp<int64_t>(std::max(extent, minimum), 1, room);
    const int64_t whole = client + before + after;
    // A whole longer than the area would put the upper bound below areaStart, which std::clamp
    // does not allow; the max then pins the start to areaStart.
    const int64_t last = std::max(areaStart, areaStart + areaExtent - whole);
    return {std::clamp<int64_t>(start, areaStart, last), client};
}

} // namespace

WindowPlace fitWindow(QPoint frameTopLeft, QSize clientSize, const QMargins& frame, const QRect& area,
                      QSize minimum) {
    const Span x = fit(frameTopLeft.x(), clientSize.width(), frame.left(), frame.right(), area.x(),
                       area.width(), minimum.width());
    const Span y = fit(frameTopLeft.y(), clientSize.height(), frame.top(), frame.bottom(), area.y(),
                       area.height(), minimum.height());
    return {QPoint(static_cast<int>(x.start), static_cast<int>(y.start)),
            QSize(static_cast<int>(x.extent), static_cast<int>(y.extent))};
}

QPoint clearOfDialog(const QRect& frame, const QRect& controls, const QRect& dialog, const QRect& area) {
    constexpr int gap = 8;
    const auto onArea = [&](QPoint corner) {
        // right() is the last column inside the rectangle, hence the + 1. A frame wider than the
        // area goes to its left edge.
        const int x =
            std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
        const int y =
            std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
        return QPoint(x, y);
    };
    const auto covered = [&](QPoint corner, const QRect& what) {
        const QRect overlap = QRect(corner, frame.size()).intersected(what);
        return overlap.isEmpty() ? int64_t{0} : int64_t{overlap.width()} * overlap.height();
    };
    // The present place is taken as it is, the others are kept on the area, which can push them
    // back over the dialog. A frame 300 wide left of a dialog at x 200 would start at -108; on an
    // area from 0 it is moved to 0 and covers 100 columns, which the score then counts.
    const QPoint candidates[] = {
        frame.topLeft(),
        onArea(QPoint(dialog.right() + 1 + gap, frame.top())),
        onArea(QPoint(dialog.left() - gap - frame.width(), frame.top())),
        onArea(QPoint(frame.left(), dialog.bottom() + 1 + gap)),
        onArea(QPoint(frame.left(), dialog.top() - gap - frame.height())),
    };
    QPoint best = frame.topLeft();
    // Covered controls, covered dialog, distance moved; -1 marks that nothing has been scored yet.
    int64_t bestScore[3] = {-1, 0, 0};
    for (const QPoint& corner : candidates) {
        const int64_t score[3] = {covered(corner, controls), covered(corner, dialog),
                                  int64_t{(corner - frame.topLeft()).manhattanLength()}};
        // Only a strictly smaller score wins, so on a tie the earlier candidate stays.
        if (bestScore[0] < 0 || std::lexicographical_compare(score, score + 3, bestScore, bestScore + 3)) {
            best = corner;
            std::copy(score, score + 3, bestScore);
        }
    }
    return best;
}

} // namespace tonalyx
