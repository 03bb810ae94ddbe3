#include "video/subtitle_reader.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "input/text_encoding.h"
#include "input/webvtt_blocks.h"
#include "log/verbose_note.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace mci {
namespace {

// Bytes looked at to tell the character set: enough for most of a film's text.
constexpr std::int64_t kSniffBytes = 256 * 1024;
// A subtitle file larger than this is no film's text (a film's whole
// dialogue is well under a megabyte; a typeset one with its drawings a few):
// passed over unread, since FFmpeg holds a text file whole while reading it.
constexpr std::int64_t kMaxFileBytes = 16 * 1024 * 1024;
// A cue's text past this could not be read on a screen; it is cut.
constexpr std::size_t kMaxCueBytes = 16 * 1024;
// A text cue that says nothing of its end stays this long.
constexpr std::int64_t kUnendedMs = 5000;
constexpr AVRational kMs{1, 1000};

// Zero stands for a stream that cannot be used: not subtitles, no decoder for it in this FFmpeg,
// or neither text nor bitmap.
int propsOf(const AVCodecParameters* par) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
  if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || !descriptor || !avcodec_find_decoder(par->codec_id)) return 0;
  return descriptor->props & (AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB);
}

struct Decoding {
  CodecContextPtr codec;
  SubtitleTrack* text = nullptr;
  BitmapSubtitles* pictures = nullptr;
  AVRational timeBase{1, 1000};
  std::string name;     // for the log: the file, or the film's stream
  bool crowded = false;  // cues were passed over for overlapping too many
};

// A text packet as valid UTF-8, cut to kMaxCueBytes: the decoders refuse a
// cue whose text is not UTF-8, and a film's own stream may hold any bytes (a
// file beside it was made UTF-8 as a whole). False when no packet could be made.
bool readablePacket(Decoding& d, const AVPacket& packet, AVPacket& out) {
  std::string text = readableText(
      std::string_view(reinterpret_cast<const char*>(packet.data), static_cast<std::size_t>(packet.size)), {});
  if (cutText(text, kMaxCueBytes))
    noteOnce(d.name + ": a cue of " + std::to_string(packet.size) + " bytes was cut to " +
             std::to_string(kMaxCueBytes / 1024) + " KB");
  if (av_new_packet(&out, static_cast<int>(text.size())) < 0) return false;
  std::copy(text.begin(), text.end(), out.data);
  av_packet_copy_props(&out, &packet);
  return true;
}

void addText(Decoding& d, const AVSubtitle& subtitle, const AVPacket& packet, std::int64_t start) {
  std::int64_t duration = static_cast<std::int64_t>(subtitle.end_display_time) - subtitle.start_display_time;
  if (subtitle.end_display_time == 0 || duration <= 0)
    duration = packet.duration > 0 ? av_rescale_q(packet.duration, d.timeBase, kMs) : kUnendedMs;
  for (unsigned r = 0; r < subtitle.num_rects; ++r) {
    const AVSubtitleRect* rect = subtitle.rects[r];
    if (rect->type == SUBTITLE_ASS && rect->ass && !d.text->addEvent(rect->ass, start, duration) && !d.crowded) {
      d.crowded = true;
      noteOnce(d.name + ": more than " + std::to_string(SubtitleTrack::kMaxAtOnce) +
               " cues at once; the others are passed over");
    }
  }
}

void addPictures(Decoding& d, const AVSubtitle& subtitle, const AVPacket& packet, std::int64_t start) {
  // Decoders leave the end open (0 or all ones) when the next cue ends it.
  std::int64_t end = -1;
  // `start` already includes start_display_time, so that is taken off before the end is added: a
  // packet at 10000 shown from 500 to 3000 has start 10500 and end 13000.
  if (subtitle.end_display_time > subtitle.start_display_time && subtitle.end_display_time != UINT32_MAX)
    end = start - subtitle.start_display_time + subtitle.end_display_time;
  else if (packet.duration > 0)
    end = start + av_rescale_q(packet.duration, d.timeBase, kMs);
  d.pictures->add(subtitle, start, end);
}

// Every packet of the wanted streams, decoded into their tracks; true when
// any cue came out. `added` is told of every so many cues.
bool decodeAll(FfmpegInput& input, std::map<int, Decoding>& wanted, const std::function<void()>& added = {}) {
  constexpr int kCuesPerTelling = 64;
  int untold = 0;
  AVFormatContext* format = input.context();
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (!wanted.count(static_cast<int>(i))) format->streams[i]->discard = AVDISCARD_ALL;
  AVPacket* packet = av_packet_alloc();
  AVPacket* readable = av_packet_alloc();
  if (!packet || !readable) {
    av_packet_free(&packet);
    av_packet_free(&readable);
    return false;
  }
  bool any = false;
  while (!input.interrupted() && av_read_frame(format, packet) >= 0) {
    const auto found = wanted.find(packet->stream_index);
    if (found != wanted.end() && packet->pts != AV_NOPTS_VALUE) {
      Decoding& d = found->second;
      AVSubtitle subtitle{};
      int got = 0;
      const AVPacket* given = packet;
      if (d.text) given = readablePacket(d, *packet, *readable) ? readable : nullptr;
      if (given && avcodec_decode_subtitle2(d.codec.get(), &subtitle, &got, const_cast<AVPacket*>(given)) >= 0 &&
          got) {
        const std::int64_t start = av_rescale_q(packet->pts, d.timeBase, kMs) + subtitle.start_display_time;
        if (d.text) addText(d, subtitle, *packet, start);
        else addPictures(d, subtitle, *packet, start);
        any = true;
        if (added && ++untold == kCuesPerTelling) {
          untold = 0;
          added();
        }
        avsubtitle_free(&subtitle);
      }
      av_packet_unref(readable);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  av_packet_free(&readable);
  if (added) added();
  return any;
}

// The decoder for `index`.
bool openDecoder(const FfmpegInput& input, int index, const std::string& name, Decoding& out) {
  if (input.openDecoder(index, out.codec, 1)) return false;
  out.timeBase = input.context()->streams[index]->time_base;
  out.name = name;
  return true;
}

void giveHeader(const Decoding& d, SubtitleTrack& track) {
  const bool styled = d.codec->codec_id == AV_CODEC_ID_ASS || d.codec->codec_id == AV_CODEC_ID_SSA;
  if (d.codec->subtitle_header)
    track.setHeader(std::string_view(reinterpret_cast<const char*>(d.codec->subtitle_header),
                                     static_cast<std::size_t>(d.codec->subtitle_header_size)),
                    !styled);
}

}  // namespace

std::vector<int> subtitleStreams(const AVFormatContext* format) {
  std::vector<int> streams;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (propsOf(format->streams[i]->codecpar)) streams.push_back(static_cast<int>(i));
  return streams;
}

ErrorCode readSubtitleFile(MediaFile file, SubtitleTrack& track) {
  if (file.size() > kMaxFileBytes) return MCIERR_TOO_LARGE;
  const std::string name = std::filesystem::path(file.path()).filename().string();
  // Read whole and made UTF-8 here, as FFmpeg's readers would hold it whole
  // too: their own UTF-16 reading ends the text at a lone surrogate.
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t got = 0;
  for (std::int64_t n = 1; got < bytes.size() && n > 0; got += static_cast<std::size_t>(std::max<std::int64_t>(n, 0)))
    n = file.readAt(static_cast<std::int64_t>(got), bytes.data() + got, static_cast<std::int64_t>(bytes.size() - got));
  if (got == 0) return MCIERR_INVALID_FILE;
  bytes.resize(got);
  std::string text = fileText(bytes, localeCodeset(), kSniffBytes);
  std::string().swap(bytes);
  if (isWebvtt(text)) text = webvttCues(text);

  std::unique_ptr<FfmpegInput> input;
  if (ErrorCode err = FfmpegInput::openText(std::move(text), input)) return err;
  const std::vector<int> streams = subtitleStreams(input->context());
  if (streams.empty() || !(propsOf(input->context()->streams[streams.front()]->codecpar) & AV_CODEC_PROP_TEXT_SUB))
    return MCIERR_INVALID_FILE;
  std::map<int, Decoding> wanted;
  Decoding& d = wanted[streams.front()];
  if (!openDecoder(*input, streams.front(), name, d)) return MCIERR_INVALID_FILE;
  d.text = &track;
  giveHeader(d, track);
  return decodeAll(*input, wanted) ? MCIERR_NONE : MCIERR_INVALID_FILE;
}

EmbeddedSubtitles::EmbeddedSubtitles(std::unique_ptr<FfmpegInput> input, const std::vector<int>& streams,
                                     QSize picture, std::function<void()> added)
    : input_(std::move(input)) {
  auto wanted = std::make_shared<std::map<int, Decoding>>();
  for (int index : streams) {
    Decoding d;
    if (!openDecoder(*input_, index, "stream " + std::to_string(index), d)) continue;
    Track track;
    if (propsOf(input_->context()->streams[index]->codecpar) & AV_CODEC_PROP_TEXT_SUB) {
      track.text = std::make_shared<SubtitleTrack>();
      giveHeader(d, *track.text);
      d.text = track.text.get();
    } else {
      // Placed on the frame the stream says it was made for, else on the picture's.
      const QSize canvas = d.codec->width > 0 && d.codec->height > 0 ? QSize(d.codec->width, d.codec->height) : picture;
      track.pictures = std::make_shared<BitmapSubtitles>(canvas);
      d.pictures = track.pictures.get();
    }
    (*wanted)[index] = std::move(d);
    tracks_[index] = std::move(track);
  }
  if (wanted->empty()) return;
  loader_ = std::thread([this, wanted, added = std::move(added)] { decodeAll(*input_, *wanted, added); });
}

EmbeddedSubtitles::~EmbeddedSubtitles() {
  if (!loader_.joinable()) return;
  // Interrupted before the join, or the join would wait until the rest of the file was read. The
  // members the loader uses are destroyed only after it has ended.
  input_->interrupt();
  loader_.join();
}

}  // namespace mci
