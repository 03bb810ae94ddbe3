// Where a video window of its own goes, and where its picture lies in it.
// Pure functions: any thread.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace mci {

// What a picture of `width` x `height` samples looks like on square pixels:
// the width carries the sample aspect (DV and DVD pictures are not square);
// an unknown or absurd aspect (num or den <= 0) leaves it as coded.
QSize displaySize(int width, int height, int sarNum, int sarDen);

// The window's client area for a picture of `picture` (square pixels, the
// sample aspect already applied): that size when it fits, with `frame` (the
// title bar and borders the window manager adds) around it, inside
// `available`; else scaled down to fit, keeping the aspect. Placed so that
// frame and title bar lie on `available` too, and covering as little of
// `avoid` (the main window, frame included) as it can: the first of the
// available area's corners, then beside `avoid`, that covers the least.
QRect fitWindow(QSize picture, QRect available, QMargins frame, QRect avoid = {});

// The largest rectangle of the aspect of `picture` centred in `area`, of an
// even width and height where it is scaled and large; the rest of the area
// is bars.
QRect letterbox(QSize picture, QRect area);

}  // namespace mci
