// A Matroska file's attachments as FFmpeg is shown them. Its reader pulls
// every attachment in whole while it reads the header, so one large file (a
// 50 MB font) spends the probe's read budget and the film is refused as
// damaged. The layer walks the file's top-level elements itself, and the
// data of an attachment that is no font or picture, or that would take the
// kept ones past kMaxKeptBytes, is shown as a Void element of the same
// length, which the reader passes over by a seek.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mci {

class MediaFile;

// Bytes shown in place of the file's own at `offset`.
struct BytePatch {
  std::int64_t offset = 0;
  std::string bytes;
};

// What a film's attachments may hold in all; a film's fonts take a few megabytes.
constexpr std::int64_t kMaxKeptBytes = 16LL * 1024 * 1024;

// Empty for a file that is no Matroska file or has nothing to hide.
std::vector<BytePatch> hiddenAttachments(const MediaFile& file);

}  // namespace mci
