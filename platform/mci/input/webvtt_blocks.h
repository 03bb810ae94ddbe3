// A WebVTT file's text with only what FFmpeg's reader takes: the header and
// the cues. Its reader stops at the first block that is neither (a REGION,
// a STYLE, a NOTE, a damaged block), and every cue after it is lost; a cue's
// settings stay on its timing line, where the decoder reads past them.
#pragma once

#include <string>
#include <string_view>

namespace mci {

bool isWebvtt(std::string_view text);

// `text` (UTF-8) without the blocks that hold no cue timing in their first two lines.
std::string webvttCues(std::string_view text);

}  // namespace mci
