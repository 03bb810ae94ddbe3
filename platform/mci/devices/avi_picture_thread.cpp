// The AVI device's picture thread: it carries out the requests that the
// user-interface thread posts (avi_video_device.h says who owns what),
// decoding and scaling the frame after the one shown ahead of its time and
// showing it when the engine's clock reaches it.
#include <QImage>
#include <QSize>
#include <algorithm>
#include <chrono>

#include "devices/avi_video_device.h"
#include "video/video_decoder.h"
#include "video/video_output.h"

namespace mci {

namespace {

using Clock = std::chrono::steady_clock;

// However late the decoding runs, a picture is shown at least this often.
constexpr auto kMaxUnseen = std::chrono::milliseconds(100);
// A picture nobody can see (the one-pixel strip) follows the play only this
// often, by its keyframes: what a repaint of it shows stays near the sound,
// and nothing else of the picture is read or decoded.
constexpr auto kUnseenEvery = std::chrono::milliseconds(500);
// The longest wait for a frame's time, in seconds.
constexpr double kLongestWait = 0.1;
// However long a seek's picture takes, its sound is held no longer.
constexpr auto kLongestSoundWait = std::chrono::seconds(1);

}  // namespace

double AviVideoDevice::clockFrames() {
  return static_cast<double>(clock_.now()) * static_cast<double>(fpsNum_) / (static_cast<double>(fpsDen_) * rate_);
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
    // A frame dropped as superseded is not on the screen: the next show draws it anew.
    if (!output_->present(std::move(image), serial, screenIndex)) screenIndex = -1;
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
      if (screenIndex >= 0 && !output_->present(video_->render(size, true), served.serial, screenIndex)) screenIndex = -1;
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
      preparedIndex = -1;
    }

    if (fresh) {
      video_->setPlaying(false);
      // A play starts at the frame due now: a resumed sound may already run
      // past the frame its request names (the switch's reopen).
      std::int64_t target = served.frame;
      if (served.run) target = std::max(target, static_cast<std::int64_t>(clockFrames()));
      const auto since = Clock::now();
      const auto keepGoing = [&] {
        // A sound that waits for this picture waits no longer than this.
        if (served.run && Clock::now() - since > kLongestSoundWait) engine_.release(served.serial);
        return !superseded();
      };
      if (!video_->seek(target, keepGoing)) continue;
      // Frames whose time passed while the seek decoded are decoded, never
      // drawn: the first one shown is the one due.
      bool caughtUp = true;
      while (served.run && clockFrames() >= static_cast<double>(video_->haveIndex() + 1) && video_->decodeAhead()) {
        if (!keepGoing()) {
          caughtUp = false;
          break;
        }
        video_->takeAhead();
      }
      if (!caughtUp) continue;
      fresh = false;
      show(served.serial);
      if (served.run) {
        engine_.release(served.serial);
        video_->setPlaying(true);
      }
    }
    if (!served.run) {
      idle = true;
      continue;
    }
    if (!output_->pictureSeen()) {
      {
        std::unique_lock lock(requestMutex_);
        if (requestWake_.wait_for(lock, kUnseenEvery, asked)) continue;
      }
      const std::int64_t due = static_cast<std::int64_t>(clockFrames());
      if (due >= frames_) {
        // Past the picture's end: its last frame, as a picture that is seen ends on.
        video_->setPlaying(false);
        if (video_->seek(frames_ - 1, [&] { return !superseded(); })) {
          if (video_->haveIndex() != screenIndex) show(served.serial);
          idle = true;
        }
        continue;
      }
      const std::int64_t key = video_->keyframeAtOrBefore(due);
      if (key <= screenIndex) continue;
      video_->setPlaying(false);  // the keyframe alone is decoded: nothing follows it
      if (video_->seek(key, [&] { return !superseded(); })) show(served.serial);
      continue;
    }

    // The clock went back (a loop's return, a shorter audio delay): the
    // picture goes back with it, as a seek's does.
    if (const double now = clockFrames(); screenIndex >= 0 && now + 2 < static_cast<double>(screenIndex)) {
      served.frame = static_cast<std::int64_t>(now);
      fresh = true;
      preparedIndex = -1;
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
      if (output_->pictureSeen()) ++framesDropped_;
      continue;
    }
    if (preparedIndex != video_->aheadIndex()) {
      prepared = video_->renderAhead(output_->drawSize());
      preparedIndex = video_->aheadIndex();
      continue;  // the drawing took time: the clock again
    }
    if (next > clock) {
      const double wait = (next - clock) * static_cast<double>(fpsDen_) / static_cast<double>(fpsNum_);
      // The clock never runs ahead of the time it says is left, and a request
      // wakes the wait: one wake-up a frame, where 20 ms slices took two at 25 fps.
      const auto timeout = std::chrono::duration<double>(std::min(wait, kLongestWait));
      std::unique_lock lock(requestMutex_);
      requestWake_.wait_for(lock, timeout, asked);
      continue;
    }
    video_->takeAhead();
    video_->shown();
    screenIndex = video_->haveIndex();
    screenGeneration = video_->generation();
    if (!output_->present(std::move(prepared), served.serial, screenIndex)) screenIndex = -1;
    prepared = QImage();
    preparedIndex = -1;
    lastShown = Clock::now();
    ++framesShown_;
  }
}

}  // namespace mci
