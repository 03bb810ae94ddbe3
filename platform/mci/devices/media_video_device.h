// A file with a moving picture, of those the mpegvideo device plays: the
// avivideo machinery in frames (picture, sound as the clock, steps by whole
// frames), told in milliseconds.
//
// Threads: as AviVideoDevice.
#pragma once

#include <memory>

#include "devices/avi_video_device.h"

namespace mci {

// A picture that moves: cover art (an attached picture) is not one.
bool hasMovingPicture(const FfmpegInput& input);

class MediaVideoDevice final : public Device {
 public:
  ErrorCode open(MediaFile file) override;

  DeviceCaps caps() const override { return video_->caps(); }
  ErrorCode play(std::function<void()> onEnd) override { return video_->play(std::move(onEnd)); }
  bool failed() const override { return video_->failed(); }
  ErrorCode pause() override { return video_->pause(); }
  ErrorCode stop() override { return video_->stop(); }
  ErrorCode seek(std::int64_t to) override;
  ErrorCode step(std::int64_t frames) override { return video_->step(frames); }
  ErrorCode setWindow(QWidget* target) override { return video_->setWindow(target); }
  std::int64_t position() const override;
  std::int64_t length() const override { return toMs(video_->length()); }
  Mode mode() const override { return video_->mode(); }
  ErrorCode setVolume(std::int64_t thousandths) override { return video_->setVolume(thousandths); }
  std::int64_t volume() const override { return video_->volume(); }
  // The loop told in milliseconds, the picture's device told it in frames.
  ErrorCode setViewing(const Viewing& viewing) override;
  Viewing viewing() const override { return viewing_; }
  std::vector<Chapter> chapters() const override { return video_->chapterMs(); }
  ErrorCode chooseTrack(TrackStep step) override { return video_->chooseTrack(step); }
  ErrorCode capture(bool subtitles, QImage& out) override { return video_->capture(subtitles, out); }
  ErrorCode setDeinterlacing(bool on) override { return video_->setDeinterlacing(on); }
  ErrorCode showMessage(const std::string& text, std::chrono::milliseconds duration) override {
    return video_->showMessage(text, duration);
  }

 private:
  std::int64_t toMs(std::int64_t frame) const;
  std::int64_t toFrame(std::int64_t ms) const;

  std::unique_ptr<AviVideoDevice> video_;
  Viewing viewing_;
};

}  // namespace mci
