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

// Where a window's frame goes on the area so that it covers as little as it can of the
// controls first, then of the rest of the dialog they are on, moved as little as it
// can: where it is when it covers neither, else beside the dialog (right, left, below
// or above, kept on the area).
QPoint clearOfDialog(const QRect& frame, const QRect& controls, const QRect& dialog, const QRect& area);

} // namespace tonalyx
