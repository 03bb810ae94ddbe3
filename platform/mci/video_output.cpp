/*
 * Shows video frames in a window of its own or in an overlay laid over a caller's widget.
 * present() leaves the newest frame in a mutex-guarded mailbox and posts deliver(), which runs on
 * this object's thread, moves the frame to shown_ and hands it to the active surface. Sizes travel
 * the other way: a surface's resize leads to updateDrawSize(), which publishes the size in device
 * pixels through the same mutex.
 */
#include "video_output.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace mci {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted each time: spare Qt the background fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void VideoSurface::setImage(const QImage& image) {
  image_ = image;
  update();
}

void VideoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (image_.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(rect(), image_);
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (resized_) resized_();
}

VideoOutput::VideoOutput(const QString& caption, QSize naturalSize, QObject* parent)
    : QObject(parent), window_(std::make_unique<VideoSurface>()) {
  window_->setWindowTitle(caption);
  window_->resize(naturalSize);
  window_->setResized([this] { updateDrawSize(); });
  drawSize_ = naturalSize;
}

VideoOutput::~VideoOutput() {
  if (target_) target_->removeEventFilter(this);
  delete overlay_.data();  // the target outlives us; our surface must not
}

ErrorCode VideoOutput::setTarget(QWidget* target) {
  if (target) {
    if (target->width() < 1 || target->height() < 1) return MCIERR_TARGET_REFUSED;
    // The parents are checked too: with our own overlay as target, the delete below would destroy
    // the very widget that the new overlay needs as its parent.
    for (QWidget* w = target; w; w = w->parentWidget())
      if (qobject_cast<VideoSurface*>(w)) return MCIERR_TARGET_REFUSED;
  }
  // Setting the same target again keeps its overlay and filter; a null target always counts as a
  // change.
  const bool sameTarget = target && !own_ && target_ == target;
  if (!sameTarget) {
    if (target_) target_->removeEventFilter(this);
    delete overlay_.data();
    target_ = target;
    own_ = !target;
    if (target) {
      window_->hide();
      overlay_ = new VideoSurface(target);
      overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
      overlay_->setGeometry(target->rect());
      overlay_->setImage(shown_);
      overlay_->setResized([this] { updateDrawSize(); });
      overlay_->raise();
      overlay_->show();
      target->installEventFilter(this);
    } else {
      window_->setImage(shown_);
      window_->show();
    }
  }
  updateDrawSize();
  return MCIERR_NONE;
}

void VideoOutput::showOwnWindow() {
  if (own_ && !window_->isVisible()) window_->show();
}

bool VideoOutput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == QEvent::Resize && overlay_)
    overlay_->setGeometry(target_->rect());
  return QObject::eventFilter(watched, event);
}

VideoSurface* VideoOutput::active() const { return own_ ? window_.get() : overlay_.data(); }

void VideoOutput::updateDrawSize() {
  VideoSurface* surface = active();
  // The overlay is the target's child and is destroyed with it, so there may be no surface until
  // the next setTarget().
  if (!surface) return;
  const qreal ratio = surface->devicePixelRatioF();
  // A width of 333 at ratio 1.5 is 499.5, which rounds to 500.
  const QSize size(static_cast<int>(std::lround(surface->width() * ratio)),
                   static_cast<int>(std::lround(surface->height() * ratio)));
  {
    std::lock_guard lock(mailboxMutex_);
    if (size == drawSize_) return;
    drawSize_ = size;
  }
  // Runs after the lock is released, since the handler may call drawSize(), which takes the same
  // mutex.
  if (drawSizeChanged_) drawSizeChanged_();
}

QSize VideoOutput::drawSize() const {
  std::lock_guard lock(mailboxMutex_);
  return drawSize_;
}

void VideoOutput::present(QImage image, std::uint64_t serial, std::int64_t index) {
  bool post = false;
  {
    std::lock_guard lock(mailboxMutex_);
    // A null image leaves a waiting frame in place while serial and index still advance.
    if (!image.isNull()) latest_ = std::move(image);
    presented_ = {serial, index};
    post = !deliveryPosted_;
    deliveryPosted_ = true;
  }
  // Posted events die with this object, so a delivery never outlives it.
  if (post) QMetaObject::invokeMethod(this, &VideoOutput::deliver, Qt::QueuedConnection);
}

VideoOutput::Presented VideoOutput::presented() const {
  std::lock_guard lock(mailboxMutex_);
  return presented_;
}

void VideoOutput::deliver() {
  {
    std::lock_guard lock(mailboxMutex_);
    // Cleared under the lock that also takes the frame, so a later present() posts a new delivery
    // instead of leaving its frame waiting.
    deliveryPosted_ = false;
    if (latest_.isNull()) return;  // only the index moved on
    shown_ = std::move(latest_);
    latest_ = QImage();
  }
  if (VideoSurface* surface = active()) surface->setImage(shown_);
}

}  // namespace mci
