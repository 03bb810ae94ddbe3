#include "video/video_decoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "video/orientation.h"
#include "video/tone_map.h"
#include "video/video_output.h"
#include "video/window_fit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace mci {

namespace {

int ceilShift(int value, int shift) { return -((-value) >> shift); }

// One decoding thread for every 1080p30 of pictures a second, and where one
// is not enough at least four: 1080p30 and less on one, 1080p60 and 2160p30
// on four. One thread decodes 1080p30 in under a quarter of its time, and
// frame threads cost CPU of their own (H.264 about 8 % more on two to four,
// 20 % on sixteen; HEVC 40 % on two to four). Four start each picture three
// frames ahead of its time, which a busy machine's delays need: on two,
// 1080p60 lost frames beside 13 busy processes.
constexpr double kPixelRatePerThread = 1920.0 * 1080.0 * 30.0;
constexpr std::int64_t kFewestFrameThreads = 4;
// A rate past this is a time base taken for one, not a picture's.
constexpr double kMostFrameRate = 120.0;

// The frames that an AVI's index lists, which wins over what its headers say;
// 0 without a whole index. Without one the demuxer indexes keyframes as it
// reads: such an index ends near the start, a whole one where the data ends,
// just before the index itself.
std::int64_t indexedFrames(AVFormatContext& format, AVStream& stream) {
  const int count = avformat_index_get_entries_count(&stream);
  if (count <= 0) return 0;
  const AVIndexEntry* last = avformat_index_get_entry(&stream, count - 1);
  std::int64_t entries = 0;
  for (unsigned i = 0; i < format.nb_streams; ++i) entries += avformat_index_get_entries_count(format.streams[i]);
  constexpr std::int64_t kEntryBytes = 16, kSlack = 4096;
  const std::int64_t size = avio_size(format.pb);
  if (!last || size <= 0 || last->pos + last->size < size - entries * kEntryBytes - kSlack) return 0;
  return count;
}

}  // namespace

VideoDecoder::~VideoDecoder() {
  dropHandover();
  av_frame_free(&have_);
  av_frame_free(&ahead_);
  av_frame_free(&screen_);
  av_packet_free(&packet_);
}

ErrorCode VideoDecoder::open(std::unique_ptr<FfmpegInput> input, std::unique_ptr<VideoDecoder>& out) {
  auto self = std::unique_ptr<VideoDecoder>(new VideoDecoder);
  AVFormatContext* format = input->context();
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) return MCIERR_UNSUPPORTED_FORMAT;  // no picture, or none that FFmpeg decodes
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  AVStream* stream = format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  if (par->width <= 0 || par->height <= 0) return MCIERR_INVALID_FILE;
  if (av_image_check_size2(static_cast<unsigned>(par->width), static_cast<unsigned>(par->height),
                           FfmpegInput::kMaxPixels, AV_PIX_FMT_NONE, 0, nullptr) < 0)
    return MCIERR_TOO_LARGE;

  AVRational fps = stream->avg_frame_rate;
  if (fps.num <= 0 || fps.den <= 0) fps = stream->r_frame_rate;
  if (fps.num <= 0 || fps.den <= 0) fps = av_inv_q(stream->time_base);
  if (fps.num <= 0 || fps.den <= 0) return MCIERR_INVALID_FILE;
  const AVRational frameTime = av_inv_q(fps);
  std::int64_t frames = input->kind() == FfmpegInput::Kind::Avi ? indexedFrames(*format, *stream) : 0;
  if (frames <= 0) frames = stream->nb_frames;
  if (frames <= 0 && stream->duration != AV_NOPTS_VALUE)
    frames = av_rescale_q(stream->duration, stream->time_base, frameTime);
  if (frames <= 0 && format->duration != AV_NOPTS_VALUE)
    frames = av_rescale_q(format->duration, AV_TIME_BASE_Q, frameTime);
  if (frames <= 0) return MCIERR_INVALID_FILE;

  self->input_ = std::move(input);
  self->stream_ = stream;
  self->streamIndex_ = index;
  self->codecType_ = codec;
  self->fps_ = fps;
  self->frameTime_ = frameTime;
  self->frames_ = frames;
  self->start_ = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  self->ownTimes_ = self->input_->kind() != FfmpegInput::Kind::Avi;
  self->frameTicks_ = std::max<std::int64_t>(1, av_rescale_q(1, frameTime, stream->time_base));
  self->packet_ = av_packet_alloc();
  self->have_ = av_frame_alloc();
  self->ahead_ = av_frame_alloc();
  self->screen_ = av_frame_alloc();
  if (!self->packet_ || !self->have_ || !self->ahead_ || !self->screen_) return MCIERR_OUT_OF_MEMORY;
  if (ErrorCode err = self->openCodec(0, false)) return err;
  // A file that claims a picture must show one.
  if (!self->decodeAhead()) return MCIERR_INVALID_FILE;
  // Turned as the stream says, else as its first frame does (an H.264 orientation message).
  self->turn_ = orientationOf(*self->ahead_, orientationOf(*stream));
  self->scaler_.setStream(self->turn_, ToneMap::peakOf(*stream, ToneMap::kDefaultPeak));
  out = std::move(self);
  return MCIERR_NONE;
}

QSize VideoDecoder::naturalSize() const {
  const AVCodecParameters* par = stream_->codecpar;
  const AVRational sar = av_guess_sample_aspect_ratio(input_->context(), stream_, nullptr);
  return turn_.turned(displaySize(par->width, par->height, sar.num, sar.den));
}

AVRational VideoDecoder::timeBase() const { return stream_->time_base; }

bool VideoDecoder::setDrawSize(QSize size) {
  // What cannot be seen is decoded with as little detail as the codec allows.
  const bool invisible = !VideoOutput::canBeSeen(size, naturalSize());
  const QSize shown = turn_.turned(QSize(stream_->codecpar->width, stream_->codecpar->height));
  const int width = shown.width(), height = shown.height();
  int lowres = 0;
  if (invisible) {
    lowres = codecType_->max_lowres;
  } else {
    while (lowres < codecType_->max_lowres && ceilShift(width, lowres + 1) >= size.width() &&
           ceilShift(height, lowres + 1) >= size.height())
      ++lowres;
  }
  if (lowres == lowres_ && invisible == invisible_) return true;
  if (openCodec(lowres, invisible)) openCodec(0, false);
  return false;
}

void VideoDecoder::setPlaying(bool playing) {
  const bool skip = playing && invisible_;
  setSkipFrame(skip ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT);
  if (skipped_ && !skip) needSeek_ = true;
  skipped_ = skip;
  lastSent_ = -1;
}

bool VideoDecoder::seek(std::int64_t target, const std::function<bool()>& keepGoing) {
  target = std::clamp<std::int64_t>(target, 0, frames_ - 1);
  if (!holdsBefore(target) || !cheaperOn(target)) seekStream(timestampOf(target), keyframeAtOrBefore(target) < target);
  struct Skipping {
    VideoDecoder& self;
    ~Skipping() {
      self.skipBefore_ = AV_NOPTS_VALUE;
      if (!self.skipped_) self.setSkipFrame(AVDISCARD_DEFAULT);
    }
  } skipping{*this};
  // Half a frame's time before the target's, so a jittered time of the target itself is kept.
  if (ownTimes_ && !skipped_) skipBefore_ = timestampOf(target) - frameTicks_ / 2;
  while (haveIndex_ != target) {
    if (!haveAhead_) {
      if (!keepGoing()) return false;
      if (!decodeAhead()) break;  // the stream ends before the target: have() is its last frame
    }
    if (aheadIndex_ > target) {
      if (haveIndex_ >= 0) break;
      // The seek landed past the target: where frames are reordered, a
      // keyframe's place in an AVI lies before its time. One keyframe back.
      const std::int64_t landed = firstDts_;
      if (landed != AV_NOPTS_VALUE && landed > start_) {
        seekStream(landed - 1);
        if (decodeAhead() && firstDts_ < landed) continue;
      }
      if (haveAhead_) takeAhead();  // nothing comes earlier: the first frame there is
      break;
    }
    takeAhead();
  }
  return true;
}

std::int64_t VideoDecoder::keyframeAtOrBefore(std::int64_t target) const {
  target = std::clamp<std::int64_t>(target, 0, frames_ - 1);
  const int entry = av_index_search_timestamp(stream_, timestampOf(target), AVSEEK_FLAG_BACKWARD);
  const AVIndexEntry* key = entry < 0 ? nullptr : avformat_index_get_entry(stream_, entry);
  return key ? std::clamp<std::int64_t>(indexOf(key->timestamp), 0, target) : target;
}

bool VideoDecoder::decodeAhead() {
  if (haveAhead_) return true;
  if (!receive(ahead_, aheadIndex_)) return false;
  haveAhead_ = true;
  return true;
}

void VideoDecoder::takeAhead() {
  av_frame_unref(have_);
  av_frame_move_ref(have_, ahead_);
  haveIndex_ = aheadIndex_;
  haveAhead_ = false;
}

QImage VideoDecoder::renderAhead(QSize size) { return haveAhead_ ? scaler_.render(*ahead_, size) : QImage(); }

void VideoDecoder::shown() {
  av_frame_unref(screen_);
  av_frame_ref(screen_, have_);
}

QImage VideoDecoder::render(QSize size, bool screen) {
  AVFrame* frame = screen ? screen_ : have_;
  if (!frame->data[0] || size.isEmpty()) return {};
  if (!screen) {
    av_frame_unref(screen_);
    av_frame_ref(screen_, have_);
  }
  return scaler_.render(*frame, size);
}

ErrorCode VideoDecoder::openCodec(int lowres, bool invisible) {
  dropHandover();
  lane_ = Lane::Play;
  seekCodec_.reset();
  codec_.reset();
  // Threads pay off only for many pixels a second: frame threads, one picture
  // on each, since a stream of one slice a picture leaves slice threads idle.
  // The frames they hold back are placed by their own times all the same.
  const std::int64_t pixels = std::int64_t{stream_->codecpar->width} * stream_->codecpar->height;
  const double rate = std::clamp(av_q2d(fps_), 1.0, kMostFrameRate);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::int64_t budget = FfmpegInput::kMaxThreadPixels / std::max<std::int64_t>(pixels, 1);
  const std::int64_t most =
      std::max<std::int64_t>(1, std::min<std::int64_t>({cores + 1, FfmpegInput::kMaxDecoderThreads, budget}));
  const auto needed = static_cast<std::int64_t>(std::ceil(static_cast<double>(pixels) * rate / kPixelRatePerThread - 1e-9));
  const std::int64_t wanted = std::clamp<std::int64_t>(needed > 1 ? std::max(needed, kFewestFrameThreads) : 1, 1, most);
  const int threads = invisible ? 1 : static_cast<int>(wanted);
  const auto configure = [&](AVCodecContext& codec) {
    codec.lowres = lowres;
    codec.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (invisible) {
      codec.skip_loop_filter = AVDISCARD_ALL;
      codec.flags2 |= AV_CODEC_FLAG2_FAST;
    }
  };
  if (ErrorCode err = input_->openDecoder(streamIndex_, codec_, threads, configure)) return err;
  // The handover needs frames placed by their own times; a picture nobody sees seeks to keyframes alone.
  const bool frameThreads = (codecType_->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
  if (!invisible && ownTimes_ && frameThreads && most > threads &&
      input_->openDecoder(streamIndex_, seekCodec_, static_cast<int>(std::max<std::int64_t>(most - threads, threads + 1)),
                          configure) != MCIERR_NONE)
    seekCodec_.reset();  // seeks then decode on the play's context, as slowly as it plays
  warmSeeks_ = seekCodec_ != nullptr;
  lowres_ = lowres;
  invisible_ = invisible;
  ++generation_;
  forgetPosition();
  needSeek_ = true;
  return MCIERR_NONE;
}

std::int64_t VideoDecoder::timestampOf(std::int64_t index) const {
  return start_ + av_rescale_q(index, frameTime_, stream_->time_base);
}

std::int64_t VideoDecoder::indexOf(std::int64_t timestamp) const {
  return av_rescale_q_rnd(timestamp - start_, stream_->time_base, frameTime_,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

bool VideoDecoder::cheaperOn(std::int64_t target) const {
  if (haveAhead_ && aheadIndex_ > target) return true;
  if (ended_) return true;
  const int entry = av_index_search_timestamp(stream_, timestampOf(target), AVSEEK_FLAG_BACKWARD);
  if (entry < 0) return target - haveIndex_ <= 2 * fps_.num / fps_.den;
  const AVIndexEntry* key = avformat_index_get_entry(stream_, entry);
  return !key || indexOf(key->timestamp) <= haveIndex_;
}

void VideoDecoder::forgetPosition() {
  av_frame_unref(have_);
  av_frame_unref(ahead_);
  haveIndex_ = -1;
  haveAhead_ = false;
  inputDone_ = false;
  ended_ = false;
  lastIndex_ = -1;
  lastSent_ = -1;
  firstDts_ = lastDts_ = drainDts_ = AV_NOPTS_VALUE;
  deinterlacer_.reset();
}

void VideoDecoder::seekStream(std::int64_t timestamp, bool past_key) {
  AVFormatContext* format = input_->context();
  if (av_seek_frame(format, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format, streamIndex_, start_, AVSEEK_FLAG_BACKWARD) < 0)
    av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);  // no timestamps to seek by: from the first byte
  if (codec_) avcodec_flush_buffers(codec_.get());
  // Waits for what its threads decode, a warming included: at most about one frame's time.
  if (seekCodec_) avcodec_flush_buffers(seekCodec_.get());
  warmSeeks_ = false;
  dropHandover();
  // A target on its keyframe gains nothing from more threads: their pipeline only delays the first frame.
  lane_ = seekCodec_ && past_key && !skipped_ ? Lane::Seek : Lane::Play;
  forgetPosition();
  needSeek_ = false;
}

void VideoDecoder::setSkipFrame(int discard) {
  if (codec_) codec_->skip_frame = static_cast<AVDiscard>(discard);
  if (seekCodec_) seekCodec_->skip_frame = static_cast<AVDiscard>(discard);
}

void VideoDecoder::takeOver() {
  // Waits for the frames its threads still decode: at most about one frame's time.
  avcodec_flush_buffers(seekCodec_.get());
  seekCodec_->skip_frame = AVDISCARD_DEFAULT;
  lane_ = Lane::Play;
}

void VideoDecoder::dropHandover() {
  for (AVPacket*& packet : handoverPackets_) av_packet_free(&packet);
  handoverPackets_.clear();
  handoverTime_ = AV_NOPTS_VALUE;
}

bool VideoDecoder::receive(AVFrame* frame, std::int64_t& index) {
  // A progressive frame, or any that nobody sees, goes straight on.
  for (;;) {
    if (deinterlacer_.take(frame, index)) return true;
    if (!decode(frame, index)) {
      if (!deinterlacer_.holds()) return false;
      deinterlacer_.finish();
      continue;
    }
    if (invisible_ || !deinterlacer_.wants(*frame)) return true;
    deinterlacer_.put(frame, index);
  }
}

bool VideoDecoder::decode(AVFrame* frame, std::int64_t& index) {
  for (;;) {
    if (ended_ || !codec_) return false;
    const int got = avcodec_receive_frame(receiving(), frame);
    if (got == 0) {
      if (handoverTime_ != AV_NOPTS_VALUE) {
        const std::int64_t at = frame->best_effort_timestamp;
        if (lane_ == Lane::Handover && at != AV_NOPTS_VALUE && at >= handoverTime_) {
          // The seek's context reached the keyframe: the play's goes on from it.
          av_frame_unref(frame);
          takeOver();
          continue;
        }
        if (lane_ == Lane::Play) {
          if (at == AV_NOPTS_VALUE || at < handoverTime_) {
            av_frame_unref(frame);  // shown from the seek's context, or a leading picture it lacked the references of
            continue;
          }
          handoverTime_ = AV_NOPTS_VALUE;
        }
      }
      // A frame that carries its own time is placed by it, however long the
      // decoder's threads held it back. An AVI keeps only the order of
      // decoding: a frame carries the time of the packet that let it out,
      // which is as many frames late as the decoder reorders. Draining frames
      // carry none: they follow the last packet as if more had come.
      const std::int64_t own =
          ownTimes_ && frame->pts != AV_NOPTS_VALUE ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
      std::int64_t dts = frame->pkt_dts;
      if (dts == AV_NOPTS_VALUE && drainDts_ != AV_NOPTS_VALUE) dts = drainDts_ += frameTicks_;
      if (own != AV_NOPTS_VALUE)
        index = indexOf(own);
      else
        index = dts == AV_NOPTS_VALUE ? lastIndex_ + 1 : indexOf(dts) - codec_->has_b_frames;
      // Timestamps may repeat or jitter; indices only rise, within the medium.
      index = std::clamp<std::int64_t>(std::max(index, lastIndex_ + 1), 0, frames_ - 1);
      lastIndex_ = index;
      return true;
    }
    if (got != AVERROR(EAGAIN)) {
      ended_ = true;
      return false;
    }
    if (lane_ == Lane::Play && !handoverPackets_.empty()) {
      AVPacket* packet = handoverPackets_.front();
      handoverPackets_.pop_front();
      // What lies before the keyframe was shown from the seek's context: only references are decoded.
      codec_->skip_frame = packet->pts != AV_NOPTS_VALUE && packet->pts < handoverTime_ ? AVDISCARD_NONREF
                                                                                       : AVDISCARD_DEFAULT;
      avcodec_send_packet(codec_.get(), packet);
      av_packet_free(&packet);
      if (handoverPackets_.empty()) codec_->skip_frame = AVDISCARD_DEFAULT;
      continue;
    }
    if (inputDone_) {
      ended_ = true;  // drained without a frame
      return false;
    }
    if (input_->readFrame(packet_) < 0) {
      inputDone_ = true;
      drainDts_ = lastDts_;
      if (lane_ == Lane::Handover) {
        // The seek's context plays out to the end; the play's is not needed again before the next seek.
        dropHandover();
        lane_ = Lane::Seek;
      }
      avcodec_send_packet(receiving(), nullptr);
      continue;
    }
    if (packet_->stream_index == streamIndex_ && wanted(*packet_)) {
      // The first keyframe past the seek's target is where the play's context
      // takes over; the seek's threads read that far ahead while it decodes.
      if (lane_ == Lane::Seek && (packet_->flags & AV_PKT_FLAG_KEY) && packet_->pts != AV_NOPTS_VALUE &&
          (skipBefore_ == AV_NOPTS_VALUE || packet_->pts > skipBefore_)) {
        lane_ = Lane::Handover;
        handoverTime_ = packet_->pts;
      }
      AVCodecContext* to = receiving();
      if (skipBefore_ != AV_NOPTS_VALUE)
        to->skip_frame = packet_->pts != AV_NOPTS_VALUE && packet_->pts < skipBefore_ ? AVDISCARD_NONREF
                                                                                     : AVDISCARD_DEFAULT;
      if (firstDts_ == AV_NOPTS_VALUE) firstDts_ = packet_->dts;
      if (packet_->dts != AV_NOPTS_VALUE) lastDts_ = packet_->dts;
      if (lane_ == Lane::Handover) {
        if (AVPacket* copy = av_packet_clone(packet_)) handoverPackets_.push_back(copy);
      }
      if (warmSeeks_ && lane_ == Lane::Play && (packet_->flags & AV_PKT_FLAG_KEY)) {
        warmSeeks_ = false;
        // One picture on each thread but the last, which would wait for the first's: none of it waits.
        for (int i = 1; i < seekCodec_->thread_count; ++i) avcodec_send_packet(seekCodec_.get(), packet_);
      }
      avcodec_send_packet(to, packet_);  // a damaged packet is skipped
    }
    av_packet_unref(packet_);
  }
}

bool VideoDecoder::wanted(const AVPacket& packet) {
  if (!skipped_) return true;
  if (!(packet.flags & AV_PKT_FLAG_KEY)) return false;
  const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (ts == AV_NOPTS_VALUE) return true;
  // Two pictures a second are plenty for what nobody sees, even when every frame is a keyframe.
  const std::int64_t index = indexOf(ts);
  if (lastSent_ >= 0 && index - lastSent_ < std::max<std::int64_t>(1, fps_.num / fps_.den / 2)) return false;
  lastSent_ = index;
  return true;
}

}  // namespace mci
