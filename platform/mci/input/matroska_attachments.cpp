#include "input/matroska_attachments.h"

#include <string_view>

#include "core/media_file.h"

namespace mci {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kAttachments = 0x1941A469,
                        kAttachedFile = 0x61A7, kFileMimeType = 0x4660, kFileData = 0x465C, kVoid = 0xEC;
// A film of hours has a few thousand clusters; past this the walk stops.
constexpr int kMaxElementsWalked = 1 << 16;
constexpr std::int64_t kMaxMimeBytes = 255;

struct Element {
  std::uint32_t id = 0;
  int idLength = 0, sizeLength = 0;
  std::int64_t at = 0, data = 0, size = 0;  // where it starts, where its data starts, its data's length
  bool unknownSize = false;
  std::int64_t end() const { return data + size; }
};

int vintLength(unsigned char first) {
  for (int length = 1; length <= 8; ++length)
    if (first & (0x80 >> (length - 1))) return length;
  return 0;
}

bool readElement(const MediaFile& file, std::int64_t at, Element& e) {
  unsigned char head[12];
  const std::int64_t n = file.readAt(at, head, sizeof head);
  if (n < 2) return false;
  e.at = at;
  e.idLength = vintLength(head[0]);
  if (e.idLength == 0 || e.idLength > 4 || e.idLength >= n) return false;
  e.id = 0;
  for (int k = 0; k < e.idLength; ++k) e.id = e.id << 8 | head[k];
  e.sizeLength = vintLength(head[e.idLength]);
  if (e.sizeLength == 0 || e.idLength + e.sizeLength > n) return false;
  std::uint64_t size = head[e.idLength] & (0xFF >> e.sizeLength);
  for (int k = 1; k < e.sizeLength; ++k) size = size << 8 | head[e.idLength + k];
  e.unknownSize = size == (std::uint64_t{1} << (7 * e.sizeLength)) - 1;
  e.size = static_cast<std::int64_t>(size);
  e.data = at + e.idLength + e.sizeLength;
  return true;
}

// What FFmpeg's reader makes something of: fonts for the subtitles, pictures as a cover.
bool isKept(std::string_view mime) {
  return mime.starts_with("image/") || mime.starts_with("font/") || mime.find("font") != std::string_view::npos ||
         mime.find("opentype") != std::string_view::npos;
}

// The element at `e` shown as one the reader skips, its length unchanged:
// a Void with a size field one byte longer, or (when the field is already
// as long as it gets) an ID no reader knows.
BytePatch skipped(const Element& e) {
  BytePatch patch{e.at, {}};
  if (e.idLength + e.sizeLength <= 8) {
    const int length = e.idLength + e.sizeLength - 1;
    const std::uint64_t field = static_cast<std::uint64_t>(e.size) | std::uint64_t{1} << (7 * length);
    patch.bytes.push_back(static_cast<char>(kVoid));
    for (int k = length - 1; k >= 0; --k) patch.bytes.push_back(static_cast<char>(field >> (8 * k) & 0xFF));
  } else {
    patch.bytes = std::string(static_cast<std::size_t>(e.idLength), '\xFF');
    patch.bytes[0] = static_cast<char>(0x80 >> (e.idLength - 1) | 0x0F);
  }
  return patch;
}

// The children of `parent`, in order, until `each` says to stop or they cannot be read.
template <typename Each>
void forChildren(const MediaFile& file, const Element& parent, std::int64_t end, int& walked, Each&& each) {
  Element child;
  for (std::int64_t at = parent.data; at < end && walked < kMaxElementsWalked; at = child.end(), ++walked)
    if (!readElement(file, at, child) || child.unknownSize || !each(child)) return;
}

}  // namespace

std::vector<BytePatch> hiddenAttachments(const MediaFile& file) {
  std::vector<BytePatch> patches;
  Element header, segment;
  if (!readElement(file, 0, header) || header.id != kEbml || header.unknownSize ||
      !readElement(file, header.end(), segment) || segment.id != kSegment)
    return patches;
  const std::int64_t segmentEnd = segment.unknownSize ? file.size() : std::min(segment.end(), file.size());
  std::int64_t kept = 0;
  int walked = 0;
  forChildren(file, segment, segmentEnd, walked, [&](const Element& top) {
    if (top.id != kAttachments) return true;
    forChildren(file, top, std::min(top.end(), segmentEnd), walked, [&](const Element& attached) {
      if (attached.id != kAttachedFile) return true;
      std::string mime;
      Element data;
      forChildren(file, attached, std::min(attached.end(), segmentEnd), walked, [&](const Element& field) {
        if (field.id == kFileMimeType && field.size <= kMaxMimeBytes) {
          mime.resize(static_cast<std::size_t>(field.size));
          if (file.readAt(field.data, mime.data(), field.size) != field.size) mime.clear();
        } else if (field.id == kFileData) {
          data = field;
        }
        return true;
      });
      if (data.id != kFileData) return true;
      if (isKept(mime) && kept + data.size <= kMaxKeptBytes) kept += data.size;
      else patches.push_back(skipped(data));
      return true;
    });
    return true;
  });
  return patches;
}

}  // namespace mci
