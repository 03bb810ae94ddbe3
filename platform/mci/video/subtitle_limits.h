// What one subtitle cue may ask of the renderer: a screen shows at most a
// glyph as tall as itself, and a blur or an outline past a few dozen pixels
// shows nothing more, while libass would spend seconds and gigabytes drawing
// it. Override tags asking for more are brought within reach; the rest of the
// cue is left as it stands. A track's styles are held to the same limits.
#pragma once

#include <string>

struct ass_track;

namespace mci {

// The height a track's script is laid out at (PlayResY, or libass's default).
int scriptHeight(const ass_track& track);

// The styles of `track`'s header ([V4+ Styles]) brought within the limits
// boundedOverrides sets for their tags.
void boundStyles(ass_track& track);

// The size a track's script is laid out at (PlayResY), on which sizes are measured.
std::string boundedOverrides(std::string_view line, int scriptHeight);

}  // namespace mci
