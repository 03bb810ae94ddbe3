/*
 * Collects the fonts among a container's attachment streams, copying the bytes of each one that
 * isFont accepts by codec, then MIME type, then file name, while a running total keeps the copies
 * within kMaxKeptBytes.
 */
#include "input/attached_fonts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "input/matroska_attachments.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mci {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // UTF-8 bytes can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view tag(const AVStream* stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
  // The view points into the stream's metadata, so it holds only while that is unchanged; a
  // missing tag gives an empty view.
  return entry ? std::string_view(entry->value) : std::string_view();
}

bool isFont(const AVStream* stream) {
  const AVCodecID codec = stream->codecpar->codec_id;
  if (codec == AV_CODEC_ID_TTF || codec == AV_CODEC_ID_OTF) return true;
  const std::string mime = lower(tag(stream, "mimetype"));
  if (mime.find("font") != std::string::npos || mime.find("opentype") != std::string::npos) return true;
  // Muxers write fonts as application/octet-stream too; the name tells them.
  if (!mime.empty() && mime != "application/octet-stream") return false;
  const std::string name = lower(tag(stream, "filename"));
  return name.ends_with(".ttf") || name.ends_with(".otf") || name.ends_with(".ttc");
}

}  // namespace

std::vector<AttachedFont> attachedFonts(const AVFormatContext* format) {
  std::vector<AttachedFont> fonts;
  std::int64_t taken = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_ATTACHMENT || !par->extradata || par->extradata_size <= 0 || !isFont(stream))
      continue;
    // A font that would pass the cap is skipped without ending the loop, so a smaller one after it
    // can still fit.
    if (taken + par->extradata_size > kMaxKeptBytes) continue;
    taken += par->extradata_size;
    // The bytes are copied out of extradata, so the fonts outlive the format context.
    fonts.push_back({std::string(tag(stream, "filename")),
                     std::make_shared<const std::string>(reinterpret_cast<const char*>(par->extradata),
                                                         static_cast<std::size_t>(par->extradata_size))});
  }
  return fonts;
}

}  // namespace mci
