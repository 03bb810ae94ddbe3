// A short line of text shown over the picture for a while (the position after
// a seek, the volume, the speed): drawn at the top left of the frame, sized
// to the frame's height, so that it reads alike in a small window and in
// full screen.
//
// Threads: the user-interface thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace mci {

// The line drawn for a frame of `frame` pixels: a transparent picture of the
// box it takes, placed on that frame by its offset(). Null for an empty text.
QImage drawScreenMessage(const QString& text, QSize frame);

}  // namespace mci
