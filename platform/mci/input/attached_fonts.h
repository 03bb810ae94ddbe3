// The fonts a film carries as attachments, for its subtitles to be drawn in
// the faces they name. FFmpeg lists each attachment as a stream of its own,
// its bytes in the stream's extradata; those past the cap were never shown to
// it (matroska_attachments.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace mci {

struct AttachedFont {
  std::string name;  // the attachment's file name
  std::shared_ptr<const std::string> bytes;
};

// In file order, kMaxKeptBytes of them at most: an attachment is a font by its
// type or, untyped, by its name's extension.
std::vector<AttachedFont> attachedFonts(const AVFormatContext* format);

}  // namespace mci
