#include "avi_video_device.h"

#include <QFileInfo>
#include <QImage>
#include <QSize>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ffmpeg_audio_source.h"
#include "ffmpeg_input.h"
#include "frame_scaler.h"
#include "video_output.h"
#include "window_fit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace mci {

namespace {

using Clock = std::chrono::steady_clock;

// However late the decoding runs, a picture is shown at least this often.
constexpr auto kMaxUnseen = std::chrono::milliseconds(100);
constexpr int kSilenceRate = 48000;

// A silent AVI's sound: as long as its picture, so the same clock paces it.
class SilenceSource : public PcmSource {
 public:
  explicit SilenceSource(std::int64_t frames) : length_(frames) {}
  AudioFormat format() const override { return {kSilenceRate, 1}; }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override {
    at_ = std::clamp<std::int64_t>(frame, 0, length_);
    return true;
  }
  std::int64_t read(float* out, std::int64_t frames) override {
    const std::int64_t n = std::min(frames, length_ - at_);
    std::fill(out, out + n, 0.0f);
    at_ += n;
    return n;
  }

 private:
  std::int64_t length_;
  std::int64_t at_ = 0;
};

// The sound track carried on with silence to `length`, so that the clock runs
// until the last picture when the sound is the shorter of the two.
class PaddedSource : public PcmSource {
 public:
  PaddedSource(std::unique_ptr<PcmSource> inner, std::int64_t length)
      : inner_(std::move(inner)), innerLength_(inner_->lengthFrames()), length_(std::max(length, innerLength_)) {}
  AudioFormat format() const override { return inner_->format(); }
  std::int64_t lengthFrames() const override { return length_; }
  bool seekFrame(std::int64_t frame) override {
    at_ = std::clamp<std::int64_t>(frame, 0, length_);
    innerDone_ = at_ >= innerLength_;
    return innerDone_ || inner_->seekFrame(at_);
  }
  // The sound plays out whole even where it runs past the length its header gave.
  std::int64_t read(float* out, std::int64_t frames) override {
    if (!innerDone_) {
      const std::int64_t n = inner_->read(out, frames);
      if (n < 0) return n;
      if (n > 0) {
        at_ += n;
        return n;
      }
      innerDone_ = true;
    }
    frames = std::min(frames, length_ - at_);
    if (frames <= 0) return 0;
    std::fill(out, out + frames * format().channels, 0.0f);
    at_ += frames;
    return frames;
  }

 private:
  std::unique_ptr<PcmSource> inner_;
  std::int64_t innerLength_;
  std::int64_t length_;
  std::int64_t at_ = 0;
  bool innerDone_ = false;
};

int ceilShift(int value, int shift) { return -((-value) >> shift); }

}  // namespace

// The video stream of one FfmpegInput: decodes frames in order or from the
// keyframe before a given one, and scales them to images. Video thread only,
// after open().
class VideoDecoder {
 public:
  ~VideoDecoder() {
    av_frame_free(&have_);
    av_frame_free(&ahead_);
    av_frame_free(&screen_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
  }

  static ErrorCode open(std::unique_ptr<FfmpegInput> input, std::unique_ptr<VideoDecoder>& out) {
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
    std::int64_t frames = stream->nb_frames;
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
    self->frameTicks_ = std::max<std::int64_t>(1, av_rescale_q(1, frameTime, stream->time_base));
    self->packet_ = av_packet_alloc();
    self->have_ = av_frame_alloc();
    self->ahead_ = av_frame_alloc();
    self->screen_ = av_frame_alloc();
    if (!self->packet_ || !self->have_ || !self->ahead_ || !self->screen_) return MCIERR_OUT_OF_MEMORY;
    if (const int ret = self->openCodec(0, false); ret < 0) return FfmpegInput::errorFor(ret);
    out = std::move(self);
    return MCIERR_NONE;
  }

  AVRational frameRate() const { return fps_; }
  // Where frame 0 lies, in timeBase().
  std::int64_t startTime() const { return start_; }
  AVRational timeBase() const { return stream_->time_base; }
  std::int64_t frames() const { return frames_; }
  QSize naturalSize() const {
    const AVCodecParameters* par = stream_->codecpar;
    const AVRational sar = av_guess_sample_aspect_ratio(input_->context(), stream_, nullptr);
    return displaySize(par->width, par->height, sar.num, sar.den);
  }
  void interrupt() { input_->interrupt(); }

  // Decodes no more detail than pictures drawn at `size` show. Returns false
  // when the decoder had to be reopened: what it held is gone, seek again.
  bool setDrawSize(QSize size) {
    // What cannot be seen is decoded with as little detail as the codec allows.
    const bool invisible = !VideoOutput::canBeSeen(size);
    const int width = stream_->codecpar->width;
    const int height = stream_->codecpar->height;
    int lowres = 0;
    if (invisible) {
      lowres = codecType_->max_lowres;
    } else {
      while (lowres < codecType_->max_lowres && ceilShift(width, lowres + 1) >= size.width() &&
             ceilShift(height, lowres + 1) >= size.height())
        ++lowres;
    }
    if (lowres == lowres_ && invisible == invisible_) return true;
    if (openCodec(lowres, invisible) < 0) openCodec(0, false);
    return false;
  }

  // Playing into a picture that cannot be seen, only a few keyframes a second
  // are decoded; the decoder then lacks their references, so what follows
  // starts from a seek.
  void setPlaying(bool playing) {
    const bool skip = playing && invisible_;
    if (codec_) codec_->skip_frame = skip ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
    if (skipped_ && !skip) needSeek_ = true;
    skipped_ = skip;
    lastSent_ = -1;
  }

  // Makes have() the frame shown at `target` (the last one at or before it),
  // decoding on from what is held when that is cheaper than a seek. Returns
  // false when keepGoing() said stop first.
  template <typename KeepGoing>
  bool seek(std::int64_t target, KeepGoing&& keepGoing) {
    target = std::clamp<std::int64_t>(target, 0, frames_ - 1);
    if (!holdsBefore(target) || !cheaperOn(target)) seekStream(timestampOf(target));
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

  // Decodes the frame after have() unless it is already at hand; false at the end.
  bool decodeAhead() {
    if (haveAhead_) return true;
    if (!receive(ahead_, aheadIndex_)) return false;
    haveAhead_ = true;
    return true;
  }
  bool hasAhead() const { return haveAhead_; }
  std::int64_t aheadIndex() const { return aheadIndex_; }
  void takeAhead() {
    av_frame_unref(have_);
    av_frame_move_ref(have_, ahead_);
    haveIndex_ = aheadIndex_;
    haveAhead_ = false;
  }
  std::int64_t haveIndex() const { return haveIndex_; }
  // How many times the decoder was (re)opened: pictures of an older one differ.
  std::uint64_t generation() const { return generation_; }

  // Scales the frame after have() to `size`, ahead of its time; shown() makes it the frame on screen.
  QImage renderAhead(QSize size) { return haveAhead_ ? scaler_.render(*ahead_, size) : QImage(); }
  // have() is on the screen now: a new draw size redraws it.
  void shown() {
    av_frame_unref(screen_);
    av_frame_ref(screen_, have_);
  }

  // Scales have() (or, with screen, the frame last rendered) to `size`.
  QImage render(QSize size, bool screen = false) {
    AVFrame* frame = screen ? screen_ : have_;
    if (!frame->data[0] || size.isEmpty()) return {};
    if (!screen) {
      av_frame_unref(screen_);
      av_frame_ref(screen_, have_);
    }
    return scaler_.render(*frame, size);
  }

 private:
  VideoDecoder() = default;

  // The input's decoder limits, plus the detail (lowres) that must be fixed before opening.
  int openCodec(int lowres, bool invisible) {
    avcodec_free_context(&codec_);
    codec_ = avcodec_alloc_context3(codecType_);
    if (!codec_) return AVERROR(ENOMEM);
    if (const int ret = avcodec_parameters_to_context(codec_, stream_->codecpar); ret < 0) return ret;
    codec_->pkt_timebase = stream_->time_base;
    codec_->max_pixels = FfmpegInput::kMaxPixels;
    codec_->lowres = lowres;
    // Threads pay off only for large pictures. Slices only: frame threads
    // would delay frames and blur which packet let each one out.
    const bool large = stream_->codecpar->width * stream_->codecpar->height >= 1280 * 720;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    codec_->thread_type = FF_THREAD_SLICE;
    codec_->thread_count = large && !invisible ? std::min(cores, FfmpegInput::kMaxDecoderThreads) : 1;
    if (invisible) {
      codec_->skip_loop_filter = AVDISCARD_ALL;
      codec_->flags2 |= AV_CODEC_FLAG2_FAST;
    }
    if (const int ret = avcodec_open2(codec_, codecType_, nullptr); ret < 0) return ret;
    lowres_ = lowres;
    invisible_ = invisible;
    ++generation_;
    forgetPosition();
    needSeek_ = true;
    return 0;
  }

  std::int64_t timestampOf(std::int64_t index) const {
    return start_ + av_rescale_q(index, frameTime_, stream_->time_base);
  }
  std::int64_t indexOf(std::int64_t timestamp) const {
    return av_rescale_q_rnd(timestamp - start_, stream_->time_base, frameTime_,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  bool holdsBefore(std::int64_t target) const { return !needSeek_ && haveIndex_ >= 0 && haveIndex_ <= target; }

  // Decoding on from have() beats a seek unless a keyframe lies between them.
  bool cheaperOn(std::int64_t target) const {
    if (haveAhead_ && aheadIndex_ > target) return true;
    if (ended_) return true;
    const int entry = av_index_search_timestamp(stream_, timestampOf(target), AVSEEK_FLAG_BACKWARD);
    if (entry < 0) return target - haveIndex_ <= 2 * fps_.num / fps_.den;
    const AVIndexEntry* key = avformat_index_get_entry(stream_, entry);
    return !key || indexOf(key->timestamp) <= haveIndex_;
  }

  void forgetPosition() {
    av_frame_unref(have_);
    av_frame_unref(ahead_);
    haveIndex_ = -1;
    haveAhead_ = false;
    inputDone_ = false;
    ended_ = false;
    lastIndex_ = -1;
    lastSent_ = -1;
    firstDts_ = lastDts_ = drainDts_ = AV_NOPTS_VALUE;
  }

  // To the keyframe at or before `timestamp` (in the stream's time base).
  void seekStream(std::int64_t timestamp) {
    AVFormatContext* format = input_->context();
    if (av_seek_frame(format, streamIndex_, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(format, streamIndex_, start_, AVSEEK_FLAG_BACKWARD);
    if (codec_) avcodec_flush_buffers(codec_);
    forgetPosition();
    needSeek_ = false;
  }


  // The next frame out of the decoder, feeding it packets of our stream.
  bool receive(AVFrame* frame, std::int64_t& index) {
    for (;;) {
      if (ended_ || !codec_) return false;
      const int got = avcodec_receive_frame(codec_, frame);
      if (got == 0) {
        // An AVI keeps only the order of decoding: a frame carries the time of
        // the packet that let it out, which is as many frames late as the
        // decoder reorders. Draining frames carry none: they follow the last
        // packet as if more had come.
        std::int64_t dts = frame->pkt_dts;
        if (dts == AV_NOPTS_VALUE && drainDts_ != AV_NOPTS_VALUE) dts = drainDts_ += frameTicks_;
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
      if (inputDone_) {
        ended_ = true;  // drained without a frame
        return false;
      }
      if (av_read_frame(input_->context(), packet_) < 0) {
        inputDone_ = true;
        drainDts_ = lastDts_;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == streamIndex_ && wanted(*packet_)) {
        if (firstDts_ == AV_NOPTS_VALUE) firstDts_ = packet_->dts;
        if (packet_->dts != AV_NOPTS_VALUE) lastDts_ = packet_->dts;
        avcodec_send_packet(codec_, packet_);  // a damaged packet is skipped
      }
      av_packet_unref(packet_);
    }
  }

  bool wanted(const AVPacket& packet) {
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

  std::unique_ptr<FfmpegInput> input_;
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  const AVCodec* codecType_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVRational fps_{25, 1};
  AVRational frameTime_{1, 25};
  std::int64_t frames_ = 0;
  std::int64_t start_ = 0;
  int lowres_ = 0;
  bool invisible_ = false;
  bool skipped_ = false;  // frames are being skipped: the decoder's references are incomplete
  std::int64_t lastSent_ = -1;  // the frame of the last packet decoded while skipping
  std::uint64_t generation_ = 0;

  AVPacket* packet_ = nullptr;
  AVFrame* have_ = nullptr;    // the latest frame decoded and taken
  AVFrame* ahead_ = nullptr;   // the frame after it, decoded but not taken
  AVFrame* screen_ = nullptr;  // the frame last rendered, for a new draw size
  std::int64_t haveIndex_ = -1;
  std::int64_t aheadIndex_ = -1;
  std::int64_t lastIndex_ = -1;
  std::int64_t firstDts_ = AV_NOPTS_VALUE;  // of the first packet sent since the seek
  std::int64_t lastDts_ = AV_NOPTS_VALUE;   // of the last packet sent
  std::int64_t drainDts_ = AV_NOPTS_VALUE;  // stands in for the packets a draining decoder lacks
  std::int64_t frameTicks_ = 1;              // one frame in the stream's time base
  bool haveAhead_ = false;
  bool inputDone_ = false;  // the demuxer is at its end; the decoder is draining
  bool ended_ = false;      // no more frames until the next seek
  bool needSeek_ = true;

  FrameScaler scaler_;
};

namespace {

// The sound track of an AVI as a PcmSource, or nothing when it has none that
// can be decoded (the picture then plays on the clock of silence).
// Its frame 0 is heard with the picture's frame 0.
std::unique_ptr<PcmSource> openSound(MediaFile file, FfmpegInput::Kind kind, std::int64_t pictureStart,
                                     AVRational pictureBase) {
  std::unique_ptr<FfmpegInput> input;
  if (FfmpegInput::open(std::move(file), kind, input)) return nullptr;
  std::unique_ptr<FfmpegAudioSource> sound;
  if (FfmpegAudioSource::open(std::move(input), -1, sound)) return nullptr;
  sound->setOrigin(pictureStart, pictureBase);
  return sound;
}

}  // namespace

AviVideoDevice::AviVideoDevice(FfmpegInput::Kind kind) : kind_(kind) {}

AviVideoDevice::~AviVideoDevice() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(requestMutex_);
      request_.quit = true;
    }
    requestWake_.notify_all();
    video_->interrupt();
    thread_.join();
  }
  clock_.change([this] { closeEngine(); });
  output_.reset();
  if (std::getenv("MMPLAY_FRAME_REPORT"))
    std::fprintf(stderr, "mmplay: video frames shown %lld, dropped %lld\n", static_cast<long long>(framesShown_),
                 static_cast<long long>(framesDropped_));
}

ErrorCode AviVideoDevice::open(MediaFile file) {
  MediaFile soundFile;
  const bool soundReopened = file.reopen(soundFile) == MCIERR_NONE;
  const QString caption = QFileInfo(QString::fromStdString(file.path())).fileName();
  std::unique_ptr<FfmpegInput> input;
  if (ErrorCode err = FfmpegInput::open(std::move(file), kind_, input)) return err;
  const bool hasSound = av_find_best_stream(input->context(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  std::unique_ptr<VideoDecoder> decoder;
  if (ErrorCode err = VideoDecoder::open(std::move(input), decoder)) return err;
  frames_ = decoder->frames();
  fpsNum_ = decoder->frameRate().num;
  fpsDen_ = decoder->frameRate().den;

  std::unique_ptr<PcmSource> sound;
  if (hasSound && soundReopened) sound = openSound(std::move(soundFile), kind_, decoder->startTime(), decoder->timeBase());
  if (sound) {
    rate_ = sound->format().rate;
    const std::int64_t picture = unitsToFrames(frames_);
    if (ErrorCode err = openEngine(std::make_unique<PaddedSource>(std::move(sound), picture))) return err;
  } else {
    rate_ = kSilenceRate;
    if (ErrorCode err = openEngine(std::make_unique<SilenceSource>(unitsToFrames(frames_)), makeNullAudioOutput()))
      return err;
  }

  clock_.attach([this] { return engine_.positionFrames(); }, rate_);
  output_ = std::make_unique<VideoOutput>(caption, decoder->naturalSize());
  output_->setDrawSizeChanged([this] {
    {
      std::lock_guard lock(requestMutex_);
      ++request_.resized;
    }
    requestWake_.notify_all();
  });
  video_ = std::move(decoder);
  video_->setDrawSize(output_->drawSize());
  held_ = 0;
  post(false);
  thread_ = std::thread([this] { videoLoop(); });
  return MCIERR_NONE;
}

DeviceCaps AviVideoDevice::caps() const {
  DeviceCaps caps;
  caps.canStep = true;
  caps.hasVideo = true;
  return caps;
}

ErrorCode AviVideoDevice::play(std::function<void()> onEnd) {
  if (!output_) return MCIERR_DEVICE_FAILED;
  if (engine_.playing()) return EngineDevice::play(std::move(onEnd));  // only the notice changes
  if (engine_.ended()) held_ = frames_;  // the engine plays on from its end
  clock_.change([&] { EngineDevice::play(std::move(onEnd)); });
  post(true);
  output_->showOwnWindow();
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::pause() {
  hold(position(), true);
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::stop() {
  hold(position(), false);
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::seek(std::int64_t to) { return seekExact(to, -1); }

ErrorCode AviVideoDevice::seekExact(std::int64_t to, std::int64_t exact) {
  to = std::clamp<std::int64_t>(to, 0, frames_);
  if (!exactFits(to, exact)) exact = unitsToFrames(to);
  clock_.change([&] { engine_.seek(exact); });
  paused_ = false;
  held_ = to;
  post(false);
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::step(std::int64_t frames) {
  return seek(std::clamp<std::int64_t>(position() + frames, 0, frames_));
}

ErrorCode AviVideoDevice::setWindow(QWidget* target) {
  if (!output_) return MCIERR_NO_WINDOW;
  return output_->setTarget(target);
}

std::int64_t AviVideoDevice::position() const {
  if (engine_.ended()) return frames_;
  if (!engine_.playing() || !output_) return held_;
  std::int64_t at = held_;
  if (!VideoOutput::canBeSeen(output_->drawSize())) {
    // Only keyframes are decoded for a picture nobody sees: the clock says which frame is due.
    at = std::min(framesToUnits(engine_.positionFrames()), frames_ - 1);
  } else if (const VideoOutput::Presented shown = output_->presented(); shown.serial == serial_) {
    at = shown.index;
  }
  playedTo_ = std::max({playedTo_, at, held_});
  return playedTo_;
}

std::int64_t AviVideoDevice::stopExact() {
  std::int64_t at = 0;
  clock_.change([&] { at = EngineDevice::stopExact(); });
  return at;
}

std::int64_t AviVideoDevice::framesToUnits(std::int64_t frames) const {
  return av_rescale_rnd(frames, fpsNum_, fpsDen_ * rate_, AV_ROUND_DOWN);
}

std::int64_t AviVideoDevice::unitsToFrames(std::int64_t units) const {
  // Rounded up, so that the sample frame of a picture maps back to it.
  return av_rescale_rnd(units, static_cast<std::int64_t>(rate_) * fpsDen_, fpsNum_, AV_ROUND_UP);
}

void AviVideoDevice::hold(std::int64_t frame, bool paused) {
  clock_.change([&] {
    engine_.pause();
    // The sound resumes inside the picture that stays shown.
    if (framesToUnits(engine_.positionFrames()) != frame) engine_.seek(unitsToFrames(frame));
  });
  paused_ = paused;
  held_ = frame;
  post(false);
}

void AviVideoDevice::post(bool run) {
  playedTo_ = held_;
  {
    std::lock_guard lock(requestMutex_);
    request_.serial = ++serial_;
    request_.frame = held_;
    request_.run = run;
  }
  requestWake_.notify_all();
}

double AviVideoDevice::clockFrames() {
  return clock_.now() * static_cast<double>(fpsNum_) / (static_cast<double>(fpsDen_) * rate_);
}

void AviVideoDevice::videoLoop() {
  Request served;            // the request being carried out
  std::uint64_t resized = 0;
  bool fresh = false;        // its first frame is still to be shown
  bool idle = true;          // nothing to do until the next request
  std::int64_t screenIndex = -1;
  std::uint64_t screenGeneration = 0;
  QImage prepared;                 // the frame after the one shown, drawn ahead of its time
  std::int64_t preparedIndex = -1;
  auto lastShown = Clock::now();

  // Under requestMutex_: there is something new to act on.
  const auto asked = [&] { return request_.quit || request_.serial != served.serial || request_.resized != resized; };
  const auto superseded = [&] {
    std::lock_guard lock(requestMutex_);
    return asked();
  };
  const auto show = [&](std::uint64_t serial) {
    const bool same = video_->haveIndex() == screenIndex && video_->generation() == screenGeneration;
    QImage image = same ? QImage() : video_->render(output_->drawSize());
    screenIndex = video_->haveIndex();
    screenGeneration = video_->generation();
    output_->present(std::move(image), serial, screenIndex);
    lastShown = Clock::now();
    ++framesShown_;
  };

  for (;;) {
    Request request;
    {
      std::unique_lock lock(requestMutex_);
      if (idle) requestWake_.wait(lock, asked);
      request = request_;
    }
    if (request.quit) return;

    if (request.resized != resized) {
      resized = request.resized;
      preparedIndex = -1;
      const QSize size = output_->drawSize();
      const bool kept = video_->setDrawSize(size);
      // What is on screen, at once at the new size; then, if the decoder was
      // reopened for another detail, decoded again where the picture stands.
      if (screenIndex >= 0) output_->present(video_->render(size, true), served.serial, screenIndex);
      if (!kept) {
        fresh = true;
        served.frame = std::max<std::int64_t>(screenIndex, 0);
        if (served.run) served.frame = std::max(served.frame, static_cast<std::int64_t>(clockFrames()));
      }
      idle = false;
    }
    if (request.serial != served.serial) {
      served = request;
      fresh = true;
      idle = false;
      clock_.restart();
      preparedIndex = -1;
    }

    if (fresh) {
      video_->setPlaying(false);
      if (!video_->seek(served.frame, [&] { return !superseded(); })) continue;
      fresh = false;
      show(served.serial);
      if (served.run) video_->setPlaying(true);
    }
    if (!served.run) {
      idle = true;
      continue;
    }

    // Playing: the next frame drawn ahead of its time, shown when the clock
    // reaches it; dropped unseen only when the clock is past its end.
    if (!video_->decodeAhead()) {
      if (video_->haveIndex() != screenIndex) show(served.serial);  // the last one, even if late
      idle = true;
      continue;
    }
    const double clock = clockFrames();
    const auto next = static_cast<double>(video_->aheadIndex());
    if (clock - next > 1 && Clock::now() - lastShown < kMaxUnseen) {
      video_->takeAhead();
      if (VideoOutput::canBeSeen(output_->drawSize())) ++framesDropped_;
      continue;
    }
    if (preparedIndex != video_->aheadIndex()) {
      prepared = video_->renderAhead(output_->drawSize());
      preparedIndex = video_->aheadIndex();
      continue;  // the drawing took time: the clock again
    }
    if (next > clock) {
      const double wait = (next - clock) * static_cast<double>(fpsDen_) / static_cast<double>(fpsNum_);
      const auto timeout = std::chrono::duration<double>(std::min(wait, 0.02));
      std::unique_lock lock(requestMutex_);
      requestWake_.wait_for(lock, timeout, asked);
      continue;
    }
    video_->takeAhead();
    video_->shown();
    screenIndex = video_->haveIndex();
    screenGeneration = video_->generation();
    output_->present(std::move(prepared), served.serial, screenIndex);
    prepared = QImage();
    preparedIndex = -1;
    lastShown = Clock::now();
    ++framesShown_;
  }
}

std::unique_ptr<Device> makeAviVideoDevice() { return std::make_unique<AviVideoDevice>(); }

}  // namespace mci
