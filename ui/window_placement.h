// Puts a window's remembered place and size onto the screen it belongs to: the settings
// may hold a place on a screen that is gone, a size from a larger screen or another
// scale factor, or numbers nobody wrote.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tonalyx {

struct WindowPlace {
    QPoint frameTopLeft;
    QSize clientSize;
};

// The client size is brought into [minimum, what the area holds with the frame], the
// minimum giving way when the area is smaller; then the frame is moved, as little as
// needed, so that all of it lies on the area. Any int is taken without overflow.
WindowPlace fitWindow(QPoint frameTopLeft, QSize clientSize, const QMargins& frame, const QRect& area,
                      QSize minimum);

} // namespace tonalyx
