#include "audio/ffmpeg_audio_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace mci {
namespace {

// A run of packets that the decoder rejects one after another means the rest
// of the stream is not audio we can use.
constexpr int kMaxBadPacketsInARow = 1000;
constexpr std::int64_t kSeekLeadMs = 500;  // see seekFrame()
// A file cut short ends in one damaged packet; more than that right up to
// the end mean sound the file says it has was lost.
constexpr int kMaxBadPacketsAtTheEnd = 1;

bool hardError(int ret) { return ret == AVERROR(ENOMEM) || ret == AVERROR(EIO) || ret == AVERROR_EXIT; }

// WAVE codecs whose every block holds the same number of samples, decoded on its own.
bool fixedBlocks(const AVCodecParameters* par) {
  if (par->block_align <= 0) return false;
  if (av_get_exact_bits_per_sample(par->codec_id) > 0) return true;  // PCM, mu-law, A-law
  switch (par->codec_id) {
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_GSM_MS:
      return true;
    default:
      return false;
  }
}

// The size a WAVE file's data chunk declares. FFmpeg tells an empty chunk
// and one that claims sound the file does not hold apart by nothing.
std::uint32_t declaredWaveData(const MediaFile& file) {
  std::int64_t pos = 12;
  std::uint8_t header[8];
  while (file.readAt(pos, header, 8) == 8) {
    const std::uint32_t size = std::uint32_t{header[4]} | std::uint32_t{header[5]} << 8 |
                               std::uint32_t{header[6]} << 16 | std::uint32_t{header[7]} << 24;
    if (std::memcmp(header, "data", 4) == 0) return size;
    pos += 8 + std::int64_t{size} + (size & 1);
  }
  return 0;
}

}  // namespace

FfmpegAudioSource::~FfmpegAudioSource() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  av_frame_free(&probed_);
  codec_.reset();  // before the input whose stream it decodes
}

ErrorCode FfmpegAudioSource::open(std::unique_ptr<FfmpegInput> input, int streamIndex,
                                  std::unique_ptr<FfmpegAudioSource>& out) {
  out.reset();
  if (!input || !input->context()) return MCIERR_INVALID_FILE;
  AVFormatContext* context = input->context();
  int index = streamIndex;
  if (index < 0) {
    index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return MCIERR_INVALID_FILE;
  } else if (static_cast<unsigned>(index) >= context->nb_streams ||
             context->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    return MCIERR_INVALID_FILE;
  }
  AVStream* stream = context->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) return MCIERR_INVALID_FILE;
  if (par->sample_rate > kMaxRate) return MCIERR_UNSUPPORTED_FORMAT;

  std::unique_ptr<FfmpegAudioSource> self(new FfmpegAudioSource);
  if (ErrorCode err = input->openDecoder(index, self->codec_)) return err;
  self->packet_ = av_packet_alloc();
  self->frame_ = av_frame_alloc();
  self->probed_ = av_frame_alloc();
  if (!self->packet_ || !self->frame_ || !self->probed_) return MCIERR_OUT_OF_MEMORY;

  const AVCodecContext* codec = self->codec_.get();
  const int rate = codec->sample_rate > 0 ? codec->sample_rate : par->sample_rate;
  const int channels = codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : par->ch_layout.nb_channels;
  if (rate > kMaxRate) return MCIERR_UNSUPPORTED_FORMAT;
  self->decodedChannels_ = channels;
  self->format_ = AudioFormat{rate, std::min(channels, kMaxChannels)};
  self->converter_ = std::make_unique<SampleConverter>(rate, channels);
  // Find out now, not on the decoding thread, whether the samples can be converted at all.
  if (codec->sample_fmt != AV_SAMPLE_FMT_NONE &&
      !self->converter_->configure(codec->sample_fmt,
                                   codec->ch_layout.nb_channels > 0 ? codec->ch_layout : par->ch_layout, rate))
    return MCIERR_UNSUPPORTED_FORMAT;

  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (static_cast<int>(i) != index) context->streams[i]->discard = AVDISCARD_ALL;

  self->index_ = index;
  self->timeBase_ = stream->time_base;
  self->startTime_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const AVRational perFrame{1, rate};
  const std::int64_t start = av_rescale_q(self->startTime_, self->timeBase_, perFrame);
  std::int64_t duration = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    duration = av_rescale_q(stream->duration, self->timeBase_, perFrame);
  else if (stream->nb_frames > 0 && av_get_exact_bits_per_sample(par->codec_id) > 0)
    duration = stream->nb_frames;  // PCM in an AVI: no stream duration, but its frames are its samples
  else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
    duration = av_rescale_q(context->duration, AV_TIME_BASE_Q, perFrame);

  // The first packet tells where the samples begin. For PCM in a WAVE file
  // that bounds the length by what the file really holds: a data chunk may
  // claim more than was ever written, or nothing when it was never finished.
  self->input_ = std::move(input);
  int ret = av_read_frame(context, self->packet_);
  while (ret >= 0 && self->packet_->stream_index != index) {
    av_packet_unref(self->packet_);
    ret = av_read_frame(context, self->packet_);
  }
  if (ret >= 0) {
    self->packetHeld_ = true;
    if (self->input_->kind() == FfmpegInput::Kind::Wave && fixedBlocks(par) && self->packet_->pos >= 0 &&
        self->timeBase_.num == 1 && self->timeBase_.den == rate) {
      self->dataStart_ = self->packet_->pos;
      self->blockAlign_ = par->block_align;
      self->blockFrames_ = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), par->block_align);
      if (self->blockFrames_ <= 0) self->dataStart_ = -1;
      self->placePacket();
    }
    if (self->dataStart_ >= 0 && av_get_exact_bits_per_sample(par->codec_id) > 0) {
      const std::int64_t held = (self->input_->file().size() - self->dataStart_) / self->blockAlign_ * self->blockFrames_;
      duration = duration > 0 ? std::min(duration, held) : held;
    }
    self->probing_ = true;
    const int decoded = self->decodeMore();
    self->probing_ = false;
    if (decoded < 0 && decoded != AVERROR_INVALIDDATA) return FfmpegInput::errorFor(decoded);
    if (decoded <= 0) return MCIERR_INVALID_FILE;  // packets, but no sound in them
  } else if (ret == AVERROR_EOF) {
    // No packet at all: an empty stream plays as such, but a header that
    // promises sound the file does not hold is damage.
    if (duration > 0) return MCIERR_INVALID_FILE;
    if (self->input_->kind() == FfmpegInput::Kind::Wave && declaredWaveData(self->input_->file()) > 0)
      return MCIERR_INVALID_FILE;
  } else {
    return FfmpegInput::errorFor(ret);
  }
  self->endFrame_ = start + duration;
  self->originFrame_ = start;
  out = std::move(self);
  return MCIERR_NONE;
}

std::int64_t FfmpegAudioSource::lengthFrames() const { return std::max<std::int64_t>(0, endFrame_ - originFrame_); }

void FfmpegAudioSource::setOrigin(std::int64_t pts, AVRational base) {
  originFrame_ = av_rescale_q(pts, base, AVRational{1, format_.rate});
}

std::int64_t FfmpegAudioSource::frameAt(std::int64_t pts, AVRational base) const {
  return av_rescale_q(pts, base, AVRational{1, format_.rate}) - originFrame_;
}

bool FfmpegAudioSource::seekFrame(std::int64_t frame) {
  const std::int64_t target = std::clamp<std::int64_t>(frame, 0, lengthFrames());
  if (target == position_ && error_ == 0) return true;  // what is pending starts there already

  av_packet_unref(packet_);
  packetHeld_ = false;
  av_frame_unref(probed_);
  probedHeld_ = false;
  pending_.clear();
  pendingOffset_ = 0;
  silence_ = 0;
  error_ = 0;
  badPackets_ = 0;
  flushed_ = false;
  ended_ = false;
  synced_ = false;
  nextStart_ = kUnknown;
  position_ = target;
  if (target >= lengthFrames()) return true;  // read() has nothing left to give

  AVFormatContext* context = input_->context();
  // Land at or before the target; the frames' timestamps then say how many samples to drop.
  std::int64_t ts = av_rescale_q_rnd(target + originFrame_, AVRational{1, format_.rate}, timeBase_, AV_ROUND_DOWN);
  // A container that times its packets rather than its frames (an MPEG stream)
  // lands on the packet timed at or before the target, whose first frames are
  // a previous packet's tail and go undecoded: a little earlier still.
  if (input_->kind() == FfmpegInput::Kind::Media) ts -= av_rescale_q(kSeekLeadMs, AVRational{1, 1000}, timeBase_);
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  if (avformat_seek_file(context, index_, kEarliest, ts, ts, 0) < 0 &&
      avformat_seek_file(context, index_, kEarliest, startTime_, startTime_, 0) < 0) {
    // No timestamps to seek by: from the first byte, its samples counted on to the target.
    if (av_seek_frame(context, -1, 0, AVSEEK_FLAG_BYTE) < 0) return false;
    nextStart_ = 0;
  }
  avcodec_flush_buffers(codec_.get());
  converter_->forgetHeldBack();
  return true;
}

std::int64_t FfmpegAudioSource::read(float* out, std::int64_t frames) {
  if (error_ < 0) return error_;
  const int channels = format_.channels;
  const std::int64_t want = std::min(frames, lengthFrames() - position_);
  std::int64_t done = 0;
  while (done < want) {
    float* to = out + done * channels;
    if (silence_ > 0) {
      const std::int64_t take = std::min(silence_, want - done);
      std::fill(to, to + take * channels, 0.0f);
      silence_ -= take;
      done += take;
      continue;
    }
    const std::int64_t pendingFrames = static_cast<std::int64_t>(pending_.size()) / channels;
    if (pendingOffset_ < pendingFrames) {
      const std::int64_t take = std::min(pendingFrames - pendingOffset_, want - done);
      std::memcpy(to, pending_.data() + pendingOffset_ * channels, static_cast<std::size_t>(take * channels) * sizeof(float));
      pendingOffset_ += take;
      done += take;
      continue;
    }
    const int ret = decodeMore();
    if (ret == 0) break;
    if (ret < 0) {
      error_ = ret;
      break;
    }
  }
  position_ += done;
  if (done == 0 && error_ < 0) return error_;
  return done;
}

int FfmpegAudioSource::decodeMore() {
  if (ended_) return 0;
  AVCodecContext* codec = codec_.get();
  for (;;) {
    int ret = 0;
    if (probedHeld_) {
      av_frame_move_ref(frame_, probed_);
      probedHeld_ = false;
    } else {
      ret = avcodec_receive_frame(codec, frame_);
    }
    if (ret == 0 && probing_ && frame_->nb_samples > 0) {
      av_frame_move_ref(probed_, frame_);
      probedHeld_ = true;
      return 1;
    }
    if (ret == 0) {
      badPackets_ = 0;
      const bool took = takeFrame();
      av_frame_unref(frame_);
      if (took) return 1;
      continue;
    }
    if (ret == AVERROR_EOF) return stoppedDecoding();
    if (hardError(ret)) return ret;
    if (ret != AVERROR(EAGAIN) && ++badPackets_ > kMaxBadPacketsInARow) return AVERROR_INVALIDDATA;
    if (flushed_) {
      // The decoder has been given everything and only reports damage now.
      if (ret == AVERROR(EAGAIN)) return stoppedDecoding();
      continue;
    }

    if (!packetHeld_) {
      ret = av_read_frame(input_->context(), packet_);
      if (ret < 0) {
        if (hardError(ret)) return ret;
        // The end of the file, or damage the demuxer cannot get past: play out what the decoder holds.
        avcodec_send_packet(codec, nullptr);
        flushed_ = true;
        continue;
      }
    }
    if (packet_->stream_index != index_) {
      av_packet_unref(packet_);
      packetHeld_ = false;
      continue;
    }
    if (!packetHeld_) placePacket();
    packetHeld_ = false;
    ret = avcodec_send_packet(codec, packet_);
    if (ret == AVERROR(EAGAIN)) {
      packetHeld_ = true;  // the decoder has frames to give first
      continue;
    }
    av_packet_unref(packet_);
    if (hardError(ret)) return ret;
    if (ret < 0 && ++badPackets_ > kMaxBadPacketsInARow) return AVERROR_INVALIDDATA;
  }
}

int FfmpegAudioSource::stoppedDecoding() {
  if (badPackets_ > kMaxBadPacketsAtTheEnd) return AVERROR_INVALIDDATA;
  ended_ = true;
  return 0;
}

void FfmpegAudioSource::placePacket() {
  // After a seek the WAVE demuxer derives timestamps from the header's byte
  // rate, which need not be exact; a block's place in the data chunk is.
  if (dataStart_ < 0 || packet_->pos < dataStart_) return;
  packet_->pts = packet_->dts = (packet_->pos - dataStart_) / blockAlign_ * blockFrames_;
}

bool FfmpegAudioSource::takeFrame() {
  const AVChannelLayout& layout = frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout : codec_->ch_layout;
  const int got = converter_->convert(*frame_, layout, converted_);
  if (got <= 0) return false;

  std::int64_t skip = 0;
  if (!synced_) {
    // The first frames after open or seek: their timestamps place them against
    // position_. A decoder may split a packet into frames of which only the
    // first carries one; the others follow on.
    const std::int64_t ts = frame_->best_effort_timestamp;
    const std::int64_t start =
        ts != AV_NOPTS_VALUE ? frameAt(ts, timeBase_) : (nextStart_ != kUnknown ? nextStart_ : position_);
    nextStart_ = start + got;
    if (start + got <= position_) return false;  // wholly before the target
    if (start > position_)
      silence_ = std::min(start - position_, lengthFrames() - position_);
    else
      skip = position_ - start;
    synced_ = true;
  }

  const int channels = format_.channels;
  const std::int64_t keep = got - skip;
  pending_.resize(static_cast<std::size_t>(keep * channels));
  pendingOffset_ = 0;
  const float* from = converted_.data() + skip * decodedChannels_;
  if (channels == decodedChannels_) {
    std::memcpy(pending_.data(), from, pending_.size() * sizeof(float));
  } else {
    for (std::int64_t i = 0; i < keep; ++i)
      std::memcpy(pending_.data() + i * channels, from + i * decodedChannels_, static_cast<std::size_t>(channels) * sizeof(float));
  }
  return true;
}

}  // namespace mci
