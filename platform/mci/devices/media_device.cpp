#include "devices/media_device.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <utility>

#include "devices/media_audio_device.h"
#include "devices/media_video_device.h"
#include "input/ffmpeg_input.h"
#include "input/stream_length.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mci {
namespace {

// Chooses between the two by what the file holds. Where the container does
// not tell the length, it is measured on a thread of its own. With a guess
// from the bit rate the player opens on it at once and is replaced, at the
// same point and in the same mode, by one on the measured length where the
// two differ. With none, until the length is known the device is open but
// holds no player, takes its commands as a player would (a play, pause or
// stop, the window) and hands them on once it is; a close meanwhile stops the
// measuring.
class MediaDevice final : public Device {
 public:
  static constexpr std::chrono::milliseconds kAnswerWithin{900 * FfmpegInput::kSlowerBuild};

  ~MediaDevice() override {
    if (measuring_.joinable()) {
      cancel_.store(true);
      measuring_.join();
    }
    *self_ = nullptr;
  }

  ErrorCode open(MediaFile file) override {
    // The probe, the sound's trial and the player's own open answer within this in all.
    const FfmpegInput::SharedDeadline deadline(kAnswerWithin);
    std::unique_ptr<FfmpegInput> probe;
    if (ErrorCode err = probeFile(file, probe)) return err;
    hasVideo_ = hasMovingPicture(*probe);
    if (!lengthIsGuessed(probe->context())) return openPlayer(std::move(file), std::move(probe));
    file_ = std::move(file);
    // A guess under a picture's time is worth nothing (a stream of a few
    // pictures guesses about a millisecond): such a file is measured at once.
    if (probe->context()->duration > kWorthlessGuess) {
      // A length guessed from the bit rate: the player opens on it at once,
      // and takes the measured one when the measuring is done.
      std::unique_ptr<FfmpegInput> own;
      if (ErrorCode err = hasVideo_ ? MCIERR_NONE : probeFile(file_, own)) return err;
      MediaFile copy;
      if (ErrorCode err = file_.reopen(copy)) return err;
      if (ErrorCode err = openPlayer(std::move(copy), std::move(own))) return err;
    } else if (!hasVideo_) {
      // Sound to be measured still answers now: what does not decode is refused
      // by this open, not after the measuring. (A picture's player needs the
      // length to open at all; it decodes its first picture once that is known.)
      if (ErrorCode err = trySound(file_)) return err;
    }
    measuring_ = std::thread([this, probe = std::move(probe), self = self_]() mutable {
      measureLength(*probe, cancel_);
      probe.reset();
      if (cancel_.load()) return;
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [self] { if (*self) (*self)->measured(); }, Qt::QueuedConnection);
    });
    return MCIERR_NONE;
  }

  DeviceCaps caps() const override {
    if (inner_) return inner_->caps();
    DeviceCaps caps;
    caps.canStep = caps.hasVideo = hasVideo_;
    return caps;
  }
  ErrorCode play(std::function<void()> onEnd) override {
    if (inner_) {
      if (measuring_.joinable()) playing_ = onEnd;  // handed on if the player is replaced
      return inner_->play(std::move(onEnd));
    }
    if (failed_) return MCIERR_DEVICE_FAILED;
    pending_.mode = Mode::Playing;
    pending_.onEnd = std::move(onEnd);
    return MCIERR_NONE;
  }
  bool failed() const override { return inner_ ? inner_->failed() : failed_; }
  ErrorCode pause() override { return inner_ ? settled(inner_->pause()) : hold(Mode::Paused); }
  ErrorCode stop() override { return inner_ ? settled(inner_->stop()) : hold(Mode::Stopped); }
  // The length is 0 until known, so a seek meanwhile can only go to the start.
  ErrorCode seek(std::int64_t to) override { return inner_ ? settled(inner_->seek(to)) : hold(Mode::Stopped); }
  ErrorCode step(std::int64_t frames) override {
    return inner_ ? settled(inner_->step(frames)) : hold(Mode::Stopped);
  }
  ErrorCode setWindow(QWidget* target) override {
    pending_.window = target;
    return inner_ ? inner_->setWindow(target) : MCIERR_NONE;
  }
  std::int64_t position() const override { return inner_ ? inner_->position() : 0; }
  // Not known yet while it is measured.
  std::int64_t length() const override { return inner_ ? inner_->length() : 0; }
  Mode mode() const override { return inner_ ? inner_->mode() : pending_.mode; }
  ErrorCode setVolume(std::int64_t thousandths) override {
    volume_ = thousandths;
    return inner_ ? inner_->setVolume(thousandths) : MCIERR_NONE;
  }
  std::int64_t volume() const override { return inner_ ? inner_->volume() : volume_; }
  ErrorCode capture(bool subtitles, QImage& out) override {
    return inner_ ? inner_->capture(subtitles, out) : MCIERR_NO_WINDOW;
  }
  ErrorCode setViewing(const Viewing& viewing) override {
    viewing_ = viewing;
    return inner_ ? inner_->setViewing(viewing) : MCIERR_NONE;
  }
  Viewing viewing() const override { return viewing_; }
  std::vector<Chapter> chapters() const override { return inner_ ? inner_->chapters() : std::vector<Chapter>{}; }
  ErrorCode chooseTrack(TrackStep step) override {
    return inner_ ? inner_->chooseTrack(step) : MCIERR_UNSUPPORTED_FUNCTION;
  }
  ErrorCode setDeinterlacing(bool on) override {
    deinterlacing_ = on;
    return inner_ ? inner_->setDeinterlacing(on) : MCIERR_NONE;
  }
  ErrorCode showMessage(const std::string& text, std::chrono::milliseconds duration) override {
    return inner_ ? inner_->showMessage(text, duration) : MCIERR_NONE;
  }

 private:
  // What was asked of the device while its length was measured.
  struct Pending {
    Mode mode = Mode::Stopped;
    QWidget* window = nullptr;
    std::function<void()> onEnd;
  };

  ErrorCode probeFile(const MediaFile& file, std::unique_ptr<FfmpegInput>& probe) const {
    MediaFile probeFile;
    if (ErrorCode err = file.reopen(probeFile)) return err;
    return FfmpegInput::open(std::move(probeFile), FfmpegInput::Kind::Media, probe, &cancel_);
  }

  ErrorCode openPlayer(MediaFile file, std::unique_ptr<FfmpegInput> probe) {
    std::unique_ptr<Device> player;
    if (hasVideo_) {
      probe.reset();
      player = std::make_unique<MediaVideoDevice>();
    } else {
      player = std::make_unique<MediaAudioDevice>(std::move(probe));
    }
    player->onChange(changeSink());
    if (ErrorCode err = player->open(std::move(file))) return err;
    player->setVolume(volume_);
    if (viewing_ != Viewing{}) player->setViewing(viewing_);
    player->setDeinterlacing(deinterlacing_);
    inner_ = std::move(player);
    return MCIERR_NONE;
  }

  // Opens, and drops, a sound player on the length guessed.
  ErrorCode trySound(const MediaFile& file) const {
    MediaFile copy;
    if (ErrorCode err = file.reopen(copy)) return err;
    std::unique_ptr<FfmpegInput> probe;
    if (ErrorCode err = probeFile(file, probe)) return err;
    return MediaAudioDevice(std::move(probe)).open(std::move(copy));
  }

  // A command that ends a play on the player: nothing to hand on.
  ErrorCode settled(ErrorCode err) {
    playing_ = nullptr;
    return err;
  }

  ErrorCode hold(Mode mode) {
    pending_.mode = mode;
    pending_.onEnd = nullptr;
    return MCIERR_NONE;
  }

  // User-interface thread, once the measuring is over: the player opens with
  // the length now known (or, if it could not be measured, the one guessed)
  // and carries out what was asked meanwhile.
  void measured() {
    measuring_.join();
    if (inner_) {
      takeMeasuredLength();
      return;
    }
    Pending pending = std::exchange(pending_, Pending{});
    std::unique_ptr<FfmpegInput> probe;  // the picture's player probes for itself
    ErrorCode err = hasVideo_ ? MCIERR_NONE : probeFile(file_, probe);
    if (!err) err = openPlayer(std::move(file_), std::move(probe));
    if (err) {
      failed_ = true;
      if (pending.onEnd) pending.onEnd();  // the play that was promised fails
      return;
    }
    changed(Change::Length);
    if (pending.window && inner_->setWindow(pending.window) != MCIERR_NONE) inner_->setWindow(nullptr);
    if (pending.mode == Mode::Playing) inner_->play(std::move(pending.onEnd));
    if (pending.mode == Mode::Paused) inner_->pause();
  }

  // The player opened on a guessed length is replaced by one on the measured
  // length, where they differ, at the same point and in the same mode.
  void takeMeasuredLength() {
    std::function<void()> onEnd = std::exchange(playing_, nullptr);
    const std::optional<std::int64_t> measured = measuredMilliseconds(file_);
    if (!measured || std::abs(*measured - inner_->length()) <= std::min(kSameLengthMs, *measured / 200)) return;
    const Mode mode = inner_->mode();
    const std::int64_t at = inner_->position();
    const std::int64_t exact = inner_->stopExact();
    inner_.reset();
    changed(Change::Length);  // the measured one, or none if the player cannot open again
    std::unique_ptr<FfmpegInput> own;
    MediaFile copy;
    ErrorCode err = hasVideo_ ? MCIERR_NONE : probeFile(file_, own);
    if (!err) err = file_.reopen(copy);
    if (!err) err = openPlayer(std::move(copy), std::move(own));
    if (err) {
      failed_ = true;
      if (mode == Mode::Playing && onEnd) onEnd();  // the play stops here, failed
      return;
    }
    if (pending_.window && inner_->setWindow(pending_.window) != MCIERR_NONE) inner_->setWindow(nullptr);
    const std::int64_t to = std::min(at, inner_->length());
    if (to == at) inner_->seekExact(to, exact);
    else inner_->seek(to);
    if (mode == Mode::Playing) inner_->play(std::move(onEnd));
    if (mode == Mode::Paused) inner_->pause();
  }

  static constexpr std::int64_t kWorthlessGuess = AV_TIME_BASE / 10;
  // Lengths this close are the same to a picture a frame apart, and, within
  // half a per cent, to the gauge: a short stream's 16 ms are a third of it.
  static constexpr std::int64_t kSameLengthMs = 40;

  std::function<void()> playing_;  // the notice of a play on a player that may be replaced
  bool hasVideo_ = false;
  // Watched by the measuring and by every read of the inputs probed here,
  // which the player may keep: it outlives them.
  std::atomic<bool> cancel_{false};
  std::unique_ptr<Device> inner_;  // the player, once open
  std::int64_t volume_ = 1000;     // user-interface thread: given to the player when it opens
  Viewing viewing_;                // so
  bool deinterlacing_ = true;      // user-interface thread: as the volume

  // While measuring (user-interface thread).
  MediaFile file_;
  Pending pending_;
  bool failed_ = false;  // the player could not be opened after the measuring
  std::thread measuring_;
  // Lets a measuring that ends after the device is gone find nothing to call.
  std::shared_ptr<MediaDevice*> self_ = std::make_shared<MediaDevice*>(this);
};

}  // namespace

std::unique_ptr<Device> makeMediaDevice() { return std::make_unique<MediaDevice>(); }

}  // namespace mci
