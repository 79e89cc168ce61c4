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

Span fit(int64_t start, int64_t extent, int64_t before, int64_t after, int64_t areaStart, int64_t areaExtent,
         int64_t minimum) {
    const int64_t room = std::max<int64_t>(areaExtent - before - after, 1);
    const int64_t client = std::clamp<int64_t>(std::max(extent, minimum), 1, room);
    const int64_t whole = client + before + after;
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

} // namespace tonalyx
