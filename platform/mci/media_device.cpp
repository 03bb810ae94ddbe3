#include "media_device.h"

#include <algorithm>

#include "avi_video_device.h"
#include "engine_device.h"
#include "ffmpeg_audio_source.h"
#include "ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mci {
namespace {

// Sound alone. It plays the input that was probed to choose it, so open()'s
// own handle goes unused rather than probing the file a second time.
class MediaAudioDevice final : public EngineDevice {
 public:
  explicit MediaAudioDevice(std::unique_ptr<FfmpegInput> input) : input_(std::move(input)) {}

  ErrorCode open(MediaFile) override {
    std::unique_ptr<FfmpegAudioSource> source;
    if (ErrorCode err = FfmpegAudioSource::open(std::move(input_), -1, source)) return err;
    return openEngine(std::move(source));
  }
  DeviceCaps caps() const override { return DeviceCaps{}; }  // play only

 private:
  std::unique_ptr<FfmpegInput> input_;  // until open()
};

// A picture that moves: cover art (an attached picture) is not one.
bool hasMovingPicture(const FfmpegInput& input) {
  const AVFormatContext* format = input.context();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        avcodec_find_decoder(stream->codecpar->codec_id))
      return true;
  }
  return false;
}

// The avivideo machinery in frames, told in milliseconds.
class MediaDevice final : public Device {
 public:
  ErrorCode open(MediaFile file) override {
    MediaFile probeFile;
    if (ErrorCode err = file.reopen(probeFile)) return err;
    std::unique_ptr<FfmpegInput> probe;
    if (ErrorCode err = FfmpegInput::open(std::move(probeFile), FfmpegInput::Kind::Media, probe)) return err;
    if (!hasMovingPicture(*probe)) {
      inner_ = std::make_unique<MediaAudioDevice>(std::move(probe));
      return inner_->open(std::move(file));
    }
    probe.reset();
    auto video = std::make_unique<AviVideoDevice>(FfmpegInput::Kind::Media);
    if (ErrorCode err = video->open(std::move(file))) return err;
    video_ = video.get();
    inner_ = std::move(video);
    return MCIERR_NONE;
  }

  DeviceCaps caps() const override { return inner_->caps(); }
  ErrorCode play(std::function<void()> onEnd) override { return inner_->play(std::move(onEnd)); }
  ErrorCode pause() override { return inner_->pause(); }
  ErrorCode stop() override { return inner_->stop(); }
  ErrorCode seek(std::int64_t to) override {
    if (!video_) return inner_->seek(to);
    // The frame shown at `to`, so that the position reads back at or just before it.
    const std::int64_t frames = video_->length();
    return video_->seek(to >= length() ? frames : std::clamp<std::int64_t>(toFrame(to), 0, frames));
  }
  ErrorCode step(std::int64_t frames) override { return inner_->step(frames); }
  ErrorCode setWindow(QWidget* target) override { return inner_->setWindow(target); }
  std::int64_t position() const override {
    return video_ ? std::min(toMs(video_->position()), length()) : inner_->position();
  }
  std::int64_t length() const override { return video_ ? toMs(video_->length()) : inner_->length(); }
  Mode mode() const override { return inner_->mode(); }

 private:
  std::int64_t toMs(std::int64_t frame) const {
    return av_rescale_rnd(frame, 1000 * video_->frameRateDen(), video_->frameRateNum(), AV_ROUND_DOWN);
  }
  std::int64_t toFrame(std::int64_t ms) const {
    return av_rescale_rnd(std::max<std::int64_t>(ms, 0), video_->frameRateNum(), 1000 * video_->frameRateDen(),
                          AV_ROUND_DOWN);
  }

  std::unique_ptr<Device> inner_;
  AviVideoDevice* video_ = nullptr;  // inner_ when the file has a picture
};

}  // namespace

std::unique_ptr<Device> makeMediaDevice() { return std::make_unique<MediaDevice>(); }

}  // namespace mci
