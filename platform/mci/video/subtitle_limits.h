// What one subtitle cue may ask of the renderer: a screen shows at most a
// glyph as tall as itself, and a blur or an outline past a few dozen pixels
// shows nothing more, while libass would spend seconds and gigabytes drawing
// it. Override tags asking for more are brought within reach; the rest of the
// cue is left as it stands.
#pragma once

#include <string>

namespace mci {

// The size a track's script is laid out at (PlayResY), on which sizes are measured.
std::string boundedOverrides(std::string_view line, int scriptHeight);

}  // namespace mci
