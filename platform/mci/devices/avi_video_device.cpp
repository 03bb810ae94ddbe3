#include "devices/avi_video_device.h"

#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "audio/ffmpeg_audio_source.h"
#include "devices/film_tracks.h"
#include "input/chapters.h"
#include "input/ffmpeg_input.h"
#include "audio/padded_source.h"
#include "audio/silence_source.h"
#include "video/frame_capture.h"
#include "video/video_decoder.h"
#include "video/video_output.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace mci {

namespace {

constexpr int kSilenceRate = 48000;
constexpr int kSoundOnlyFps = 25;

// Whether the start of `sound` decodes; it is left at its start.
bool firstSoundDecodes(PcmSource& sound) {
  constexpr std::int64_t kProbeFrames = 1024;
  std::vector<float> first(static_cast<std::size_t>(kProbeFrames * sound.format().channels));
  return sound.read(first.data(), kProbeFrames) > 0 && sound.seekFrame(0);
}

// The sound track of an AVI as a PcmSource, or nothing when it has none that
// can be decoded (the picture then plays on the clock of silence).
// Its frame 0 is heard with the picture's frame 0.
std::unique_ptr<PcmSource> openSound(MediaFile file, FfmpegInput::Kind kind, int stream, std::int64_t pictureStart,
                                     AVRational pictureBase) {
  std::unique_ptr<FfmpegInput> input;
  if (FfmpegInput::open(std::move(file), kind, input)) return nullptr;
  std::unique_ptr<FfmpegAudioSource> sound;
  if (FfmpegAudioSource::open(std::move(input), stream, sound)) return nullptr;
  sound->setOrigin(pictureStart, pictureBase);
  if (!firstSoundDecodes(*sound)) return nullptr;
  return sound;
}

}  // namespace

AviVideoDevice::AviVideoDevice(FfmpegInput::Kind kind) : kind_(kind) {
  engine_.onVolumeChange([this] { changed(Change::Volume); });
}

AviVideoDevice::~AviVideoDevice() {
  tracks_.reset();  // its subtitles' loader may still post to the output
  if (thread_.joinable()) {
    {
      std::lock_guard lock(requestMutex_);
      request_.quit = true;
    }
    requestWake_.notify_all();
    video_->interrupt();
    thread_.join();
  }
  clock_.change([this] { engine_.close(); });
  output_.reset();
  if (std::getenv("MMPLAY_FRAME_REPORT"))
    std::fprintf(stderr, "mmplay: video frames shown %lld, dropped %lld\n", static_cast<long long>(framesShown_),
                 static_cast<long long>(framesDropped_));
}

ErrorCode AviVideoDevice::open(MediaFile file) {
  // The picture's input and the sound's answer within this in all.
  const FfmpegInput::SharedDeadline deadline(std::chrono::milliseconds(900 * FfmpegInput::kSlowerBuild));
  MediaFile soundFile;
  const bool soundReopened = file.reopen(soundFile) == MCIERR_NONE;
  file.reopen(film_);  // for a picture of the frame shown; none without it
  const QString caption = QFileInfo(QString::fromStdString(file.path())).fileName();
  std::unique_ptr<FfmpegInput> input;
  if (ErrorCode err = FfmpegInput::open(std::move(file), kind_, input)) return err;
  const bool hasSound = av_find_best_stream(input->context(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  const bool hasPicture = av_find_best_stream(input->context(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
  if (!hasPicture && hasSound && kind_ == FfmpegInput::Kind::Avi) return openSoundOnly(std::move(input));
  tracks_ = std::make_unique<FilmTracks>(*input);
  if (const AVFormatContext* format = input->context(); format->start_time != AV_NOPTS_VALUE)
    chapterMs_ = readChapters(format, format->start_time);
  else
    chapterMs_ = readChapters(format, 0);
  tracks_->onChoice([this] { changed(Change::Tracks); });
  std::unique_ptr<VideoDecoder> decoder;
  if (ErrorCode err = VideoDecoder::open(std::move(input), decoder)) return err;
  tracks_->setPicture(decoder->startTime(), decoder->timeBase(), decoder->frameRate());
  frames_ = decoder->frames();
  fpsNum_ = decoder->frameRate().num;
  fpsDen_ = decoder->frameRate().den;

  std::unique_ptr<PcmSource> sound;
  if (hasSound && soundReopened)
    sound = openSound(std::move(soundFile), kind_, tracks_->soundStream(), decoder->startTime(), decoder->timeBase());
  if (sound) {
    rate_ = sound->format().rate;
    const std::int64_t picture = unitsToFrames(frames_);
    if (ErrorCode err = openEngine(std::make_unique<PaddedSource>(tracks_->switchable(std::move(sound)), picture)))
      return err;
  } else {
    rate_ = kSilenceRate;
    if (ErrorCode err = openEngine(std::make_unique<SilenceSource>(unitsToFrames(frames_), kSilenceRate), makeNullAudioOutput()))
      return err;
  }

  clock_.attach(engine_.clock());
  output_ = std::make_unique<VideoOutput>(caption, decoder->naturalSize());
  tracks_->attachOutput(*output_);
  output_->setDrawSizeChanged([this] {
    {
      std::lock_guard lock(requestMutex_);
      ++request_.resized;
    }
    requestWake_.notify_all();
  });
  video_ = std::move(decoder);
  video_->setPixelMemory(output_->pixelMemory());
  video_->setDrawSize(output_->drawSize());
  held_ = 0;
  post(false);
  thread_ = std::thread([this] { videoLoop(); });
  return MCIERR_NONE;
}

// An AVI of sound alone: no picture and no window, the time still told in
// frames of the nominal rate, so that steps move by one.
ErrorCode AviVideoDevice::openSoundOnly(std::unique_ptr<FfmpegInput> input) {
  std::unique_ptr<FfmpegAudioSource> sound;
  if (ErrorCode err = FfmpegAudioSource::open(std::move(input), -1, sound)) return err;
  if (!firstSoundDecodes(*sound)) return MCIERR_INVALID_FILE;  // there is nothing to play
  rate_ = sound->format().rate;
  fpsNum_ = kSoundOnlyFps;
  fpsDen_ = 1;
  frames_ = std::max<std::int64_t>(1, av_rescale_rnd(sound->lengthFrames(), fpsNum_, rate_, AV_ROUND_UP));
  if (ErrorCode err = openEngine(std::move(sound))) return err;
  held_ = 0;
  return MCIERR_NONE;
}

DeviceCaps AviVideoDevice::caps() const {
  DeviceCaps caps;
  caps.canStep = true;
  caps.hasVideo = output_ != nullptr;
  return caps;
}

ErrorCode AviVideoDevice::play(std::function<void()> onEnd) {
  // The sound server went away meanwhile, or none answered at the open: the
  // picture stands held where it is, shown, until a play finds one.
  if (ErrorCode err = engine_.reviveOutput()) {
    paused_ = true;
    if (output_) output_->showOwnWindow();
    return err;
  }
  paused_ = false;
  // Sound alone, or a play while playing (only the notice changes): the engine alone.
  if (!output_ || engine_.playing()) {
    engine_.play(std::move(onEnd));
    return MCIERR_NONE;
  }
  if (engine_.ended()) held_ = frames_;  // the engine plays on from its end
  // After a seek the sound is heard with the picture of the new place, which
  // the video thread lets go once it is on the screen. The switch's resume
  // is not held back: its sound goes on from the output it was handed over.
  const bool await = std::exchange(moved_, false) && output_->pictureSeen();
  const std::uint64_t serial = serial_ + 1;
  clock_.change([&] {
    if (await)
      engine_.playAwaiting(std::move(onEnd), serial);
    else
      engine_.play(std::move(onEnd));
  });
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
  moved_ = exact < 0;
  // The sound's own sample may stand for unit `to` from its start on: the
  // sound stops where the output has played out what it held, which runs
  // ahead of the picture shown by that latency, and by as much again as a
  // busy machine made the picture late (no output holds a second).
  const std::int64_t shown = exact + delayFrames_;  // the picture's sample frame
  if (exact < 0 || shown < unitsToFrames(to) || shown >= unitsToFrames(to + 2) + rate_ || exact > engine_.lengthFrames())
    exact = soundFor(to);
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

ErrorCode AviVideoDevice::capture(bool subtitles, QImage& out) {
  if (!output_) return MCIERR_NO_WINDOW;
  const std::int64_t index = std::min(position(), frames_ - 1);
  if (ErrorCode err = captureFrame(film_, kind_, index, out)) return err;
  if (subtitles && tracks_) {
    const QImage over = tracks_->subtitlesFor(index, out.size());
    if (!over.isNull()) QPainter(&out).drawImage(over.offset(), over);
  }
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::setDeinterlacing(bool on) {
  if (!video_) return MCIERR_UNSUPPORTED_FUNCTION;
  video_->setDeinterlacing(on);  // an atomic switch, read by the video thread at each frame
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::chooseTrack(TrackStep step) {
  if (!tracks_) return MCIERR_UNSUPPORTED_FUNCTION;
  tracks_->choose(step);
  return MCIERR_NONE;
}

ErrorCode AviVideoDevice::showMessage(const std::string& text, std::chrono::milliseconds duration) {
  if (!output_) return MCIERR_NO_WINDOW;
  output_->showMessage(QString::fromStdString(text), duration);
  return MCIERR_NONE;
}

std::int64_t AviVideoDevice::position() const {
  if (engine_.ended()) return frames_;
  if (!output_) return std::min(framesToUnits(engine_.positionFrames()), frames_);
  if (!engine_.playing()) return held_;
  std::int64_t at = held_;
  if (!output_->pictureSeen()) {
    // Only keyframes are decoded for a picture nobody sees: the clock says which frame is due.
    at = std::min(framesToUnits(engine_.positionFrames()), frames_ - 1);
  } else if (const VideoOutput::Presented shown = output_->presented(); shown.serial == serial_) {
    at = shown.index;
  }
  // A loop goes back to its start; nothing else in a play does.
  playedTo_ = viewing_.looping() ? at : std::max({playedTo_, at, held_});
  return playedTo_;
}

std::int64_t AviVideoDevice::stopExact() {
  std::int64_t at = 0;
  clock_.change([&] {
    engine_.pauseHandingOver();  // holds the cursor once the output no longer pulls
    at = engine_.positionFrames();
  });
  return at;
}

ErrorCode AviVideoDevice::setViewing(const Viewing& viewing) {
  const Viewing was = std::exchange(viewing_, viewing);
  delayFrames_ = viewing.audioDelay * rate_ / 1000;
  if (viewing.audioDelay != was.audioDelay) clock_.setOffset(delayFrames_);
  if (viewing.subtitleDelay != was.subtitleDelay && tracks_) tracks_->setSubtitleDelay(viewing.subtitleDelay);
  clock_.change([&] {
    if (viewing.speed != was.speed) engine_.setSpeed(static_cast<double>(viewing.speed) / 1000.0);
    if (viewing.loopDiffers(was))
      engine_.setLoop(viewing.looping() ? soundFor(viewing.loopFrom) : 0, viewing.looping() ? soundFor(viewing.loopTo) : -1);
  });
  return MCIERR_NONE;
}

std::vector<Chapter> AviVideoDevice::chapters() const {
  std::vector<Chapter> chapters = chapterMs_;
  for (Chapter& chapter : chapters)
    chapter.start = std::min(av_rescale_rnd(chapter.start, fpsNum_, 1000 * fpsDen_, AV_ROUND_UP), frames_);
  return chapters;
}

std::int64_t AviVideoDevice::soundFor(std::int64_t units) const {
  return std::clamp<std::int64_t>(unitsToFrames(units) - delayFrames_, 0, engine_.lengthFrames());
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
    if (framesToUnits(engine_.positionFrames() + delayFrames_) != frame) engine_.seek(soundFor(frame));
  });
  paused_ = paused;
  held_ = frame;
  post(false);
}

std::uint64_t AviVideoDevice::post(bool run) {
  playedTo_ = held_;
  {
    std::lock_guard lock(requestMutex_);
    request_.serial = ++serial_;
    request_.frame = held_;
    request_.run = run;
  }
  // What older requests still bring never reaches the screen.
  if (output_) output_->await(serial_);
  requestWake_.notify_all();
  return serial_;
}

std::unique_ptr<Device> makeAviVideoDevice() { return std::make_unique<AviVideoDevice>(); }

}  // namespace mci
