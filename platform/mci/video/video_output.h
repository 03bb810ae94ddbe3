// Where a device's picture goes: a top-level window of the device's own, or a
// surface laid over a target widget and drawn scaled into its area.
//
// Threads and ownership:
//  - VideoOutput lives on the user-interface thread, which owns the surfaces
//    and target_ and calls setTarget/showOwnWindow/the destructor;
//  - the device's video thread calls present(), presented() and drawSize();
//    they touch only the mailbox (mailboxMutex_: the latest frame, its index,
//    the draw size) and the lane, and never wait on the user-interface
//    thread. Each present posts at most one queued delivery until the
//    user-interface thread has taken the frame, so frames never pile up: the
//    latest one wins. A frame of a request older than the one awaited
//    (await()) is dropped there, so no superseded picture reaches the screen;
//  - the lane (laneMutex_, taken before mailboxMutex_): while the own window
//    shows the picture as it is drawn, seen, with nothing laid over it, and
//    the path puts from any thread, the video thread puts each frame itself
//    and posts nothing: the user-interface thread is not woken for it. The
//    user-interface thread opens and closes the lane as the window changes;
//  - the picture path (picture_path.h) puts frames on the user-interface
//    thread, and on the video thread through the lane; its memory, from
//    pixelMemory(), is drawn in by the video thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "mci.h"
#include "video/picture_path.h"

namespace mci {

// Paints the latest frame over its whole area, or, given the picture's
// aspect, as large as that aspect allows with black bars around it. A
// top-level surface given a path shows each frame through it; Qt paints
// what the path cannot show, and the whole (bars too) on a resize or an expose.
class VideoSurface : public QWidget {
  Q_OBJECT

 public:
  explicit VideoSurface(QWidget* parent = nullptr);
  void setPath(PicturePath* path);
  void setImage(const QImage& image);
  // Called when its size, its showing or exposure, or its native window changes.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  // Where a paint takes the latest frame from: the video thread may have put
  // newer ones than the last set. Null: the one set.
  void setLatest(std::function<QImage()> latest) { latest_ = std::move(latest); }
  void setAspect(QSize picture) { aspect_ = picture; }
  // Laid over the picture (the subtitles): `overlay` at its offset() on a
  // frame of `frame` pixels, scaled as that frame is to the picture; null for none.
  void setOverlay(const QImage& overlay, QSize frame);
  // The same for a message shown for a while, laid over the subtitles.
  void setMessage(const QImage& message, QSize frame);
  // Where the picture goes, in the surface's own pixels.
  QRect pictureRect() const;
  // A top-level surface, shown, exposed, at one device pixel a pixel: the path can put frames on it.
  bool takesPuts() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the frame and its overlay through the path, else asks Qt to paint.
  void showFrame();
  bool putThroughPath();
  void watchWindow();

  // A picture laid over the frame, placed by its offset() on a frame of `frame` pixels.
  struct Layer {
    QImage image;
    QSize frame;
    bool shown() const { return !image.isNull() && !frame.isEmpty(); }
    QRectF rect(QRect picture) const;
  };
  void setLayer(Layer& layer, const QImage& image, QSize frame);

  PicturePath* path_ = nullptr;
  QPointer<QWindow> watched_;  // the native window whose exposes are answered
  QImage image_;
  Layer overlay_;
  Layer message_;
  QSize aspect_;  // empty: stretched
  std::function<void()> changed_;
  std::function<QImage()> latest_;
};

// Called with every message an output is asked to show, as it is asked
// (tests read what a key said); empty for none. User-interface thread only.
void setMessageTap(std::function<void(const QString& text)> tap);

class VideoOutput : public QObject {
  Q_OBJECT

 public:
  struct Presented {
    std::uint64_t serial = 0;  // the request the frame answered
    std::int64_t index = -1;   // its frame index; -1 before the first frame
  };

  // The own window is made at once, hidden, at the natural size where that
  // fits the screen's available area, else scaled down to fit, and placed
  // wholly on it.
  VideoOutput(const QString& caption, QSize naturalSize, QObject* parent = nullptr);
  // The same on a path of the caller's (tests); it must outlive this.
  VideoOutput(const QString& caption, QSize naturalSize, PicturePath& path, QObject* parent = nullptr);
  ~VideoOutput() override;

  // nullptr chooses the own window and shows it. A widget of zero width or
  // height, or one of our own surfaces, is refused with MCIERR_TARGET_REFUSED
  // and the current target stays.
  ErrorCode setTarget(QWidget* target);
  // Shows the own window again (the user may have closed it) if it is the target.
  void showOwnWindow();
  // User-interface thread: frames answering requests before `serial` are
  // dropped from now on, and a surface not on the screen yet (a reopen's
  // window or strip) is shown only with the first frame of `serial` or
  // later, never with an older one. Until the first call every frame is taken.
  void await(std::uint64_t serial);
  // Called on the user-interface thread whenever drawSize() changes.
  void setDrawSizeChanged(std::function<void()> changed) { drawSizeChanged_ = std::move(changed); }
  VideoSurface* ownWindow() const { return window_.get(); }
  // Where the device's scaler draws frames for them to be shown without a copy (picture_path.h).
  std::shared_ptr<PixelMemory> pixelMemory() const { return path_->memory(); }
  // What is laid over the frame with index `index`, drawn for a frame of
  // `size` and placed by its offset(); asked on the user-interface thread
  // whenever a frame is shown and on refreshOverlay().
  using Overlay = std::function<QImage(std::int64_t index, QSize size)>;
  void setOverlay(Overlay overlay);
  void refreshOverlay();
  // Shows `text` over the picture for `duration`, in place of any message
  // shown; never where the picture cannot be seen (the one-pixel strip). A
  // paused picture is shown again with it. Empty: the message goes.
  void showMessage(const QString& text, std::chrono::milliseconds duration);
  QString message() const { return message_; }

  // Any thread. The size, in device pixels, that frames are drawn at now.
  QSize drawSize() const;
  // A picture of `picture` drawn under 4 pixels in a direction it has more
  // of (the one-pixel strip) cannot be seen; one as small as that of its own
  // (an MJPEG 1 pixel wide) is seen whole, at its size.
  static bool canBeSeen(QSize drawSize, QSize picture) {
    return (drawSize.width() >= 4 || drawSize.width() >= picture.width()) &&
           (drawSize.height() >= 4 || drawSize.height() >= picture.height());
  }
  // Any thread: whether the frames drawn now can be seen.
  bool pictureSeen() const { return canBeSeen(drawSize(), picture_); }
  // A null image keeps the picture and moves only the index on. False when
  // the frame answers a request older than the one awaited, and is dropped.
  bool present(QImage image, std::uint64_t serial, std::int64_t index);
  Presented presented() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void deliver();
  // Shows active() now, or with the first frame awaited when it has none yet.
  void showActive();
  bool holdsAwaited() const;  // under mailboxMutex_
  // The surface changed: the draw size and the lane follow.
  void surfaceChanged();
  void dropOverlay();
  QImage messageAt(QSize size);
  void updateDrawSize();
  void updateLane();
  QImage latest() const;
  QRect ownPlace(QSize picture);
  VideoSurface* active() const;

  // User-interface thread.
  std::unique_ptr<VideoSurface> window_;  // top-level: no parent to own it
  bool own_ = true;                       // the own window is the target
  QPointer<QWidget> target_;              // the target widget, unless own_
  QPointer<VideoSurface> overlay_;        // child of target_, owned by it
  std::function<void()> drawSizeChanged_;
  Overlay drawOver_;
  PicturePath* path_ = nullptr;
  QString message_;  // shown until messageEnd_ runs out
  QTimer messageEnd_;
  QImage messageDrawn_;  // message_ drawn at messageSize_, kept while both stay
  QSize messageSize_;
  bool showPending_ = false;  // active() is to be shown with the first frame awaited

  // The lane: set by the user-interface thread, put through by the video thread.
  struct Lane {
    WId window = 0;  // 0: closed
    QPoint at;       // where the picture goes in it
    QSize size;      // the only size of frame put
  };
  std::mutex laneMutex_;
  Lane lane_;

  // Mailbox between the video thread and the user-interface thread.
  mutable std::mutex mailboxMutex_;
  QImage latest_;
  std::uint64_t latestSerial_ = 0;  // the request latest_ answered
  std::uint64_t awaited_ = 0;       // frames of older requests are dropped
  bool undelivered_ = false;  // latest_ is for the user-interface thread to show
  Presented presented_;
  QSize drawSize_;
  bool deliveryPosted_ = false;

  const QSize picture_;  // the natural size; set at construction, read by any thread
};

}  // namespace mci
