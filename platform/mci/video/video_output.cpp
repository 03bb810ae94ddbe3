#include "video/video_output.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "video/screen_message.h"
#include "video/window_fit.h"

namespace mci {

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted each time: spare Qt the background fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void VideoSurface::setPath(PicturePath* path) { path_ = path; }

void VideoSurface::setImage(const QImage& image) {
  image_ = image;
  showFrame();
}

void VideoSurface::setOverlay(const QImage& overlay, QSize frame) { setLayer(overlay_, overlay, frame); }

void VideoSurface::setMessage(const QImage& message, QSize frame) { setLayer(message_, message, frame); }

void VideoSurface::setLayer(Layer& layer, const QImage& image, QSize frame) {
  if (image.isNull() && layer.image.isNull()) return;
  layer = {image, frame};
  // The video thread may have put newer frames than the one set (a paused
  // picture shown again with a message): the layer goes over the latest.
  if (latest_)
    if (QImage latest = latest_(); !latest.isNull()) image_ = std::move(latest);
  showFrame();
}

QRect VideoSurface::pictureRect() const { return aspect_.isEmpty() ? rect() : letterbox(aspect_, rect()); }

QRectF VideoSurface::Layer::rect(QRect picture) const {
  const double sx = static_cast<double>(picture.width()) / frame.width();
  const double sy = static_cast<double>(picture.height()) / frame.height();
  const QPoint at = image.offset();
  return {picture.x() + at.x() * sx, picture.y() + at.y() * sy, image.width() * sx, image.height() * sy};
}

void VideoSurface::showFrame() {
  if (!putThroughPath()) update();
}

bool VideoSurface::takesPuts() const {
  const QWindow* window = windowHandle();
  return isWindow() && isVisible() && window && window->isExposed() && devicePixelRatioF() == 1.0;
}

void VideoSurface::watchWindow() {
  QWindow* window = windowHandle();
  if (!window || watched_ == window) return;
  if (watched_) watched_->removeEventFilter(this);
  watched_ = window;
  window->installEventFilter(this);
}

// Only a frame drawn at the picture's exact size in device pixels goes
// through the path; the layers are laid over a copy of the rows they cover,
// as paintEvent() lays them over the picture.
bool VideoSurface::putThroughPath() {
  if (!path_ || !isWindow() || image_.isNull()) return false;
  watchWindow();
  if (!takesPuts()) return false;
  const QRect picture = pictureRect();
  if (picture.size() != image_.size()) return false;
  QImage band;
  int bandTop = 0;
  QRectF covered;
  for (const Layer* layer : {&overlay_, &message_})
    if (layer->shown()) covered |= layer->rect(picture).translated(-picture.topLeft());
  if (!covered.isEmpty()) {
    bandTop = std::max(0, static_cast<int>(std::floor(covered.top())));
    const int bottom = std::min(image_.height(), static_cast<int>(std::ceil(covered.bottom())));
    if (bottom > bandTop) {
      band = image_.copy(0, bandTop, image_.width(), bottom - bandTop);
      QPainter painter(&band);
      for (const Layer* layer : {&overlay_, &message_})
        if (layer->shown())
          painter.drawImage(layer->rect(picture).translated(-picture.left(), -picture.top() - bandTop), layer->image);
    }
  }
  return path_->put(winId(), image_, picture.topLeft(), band, bandTop);
}

bool VideoSurface::event(QEvent* event) {
  const bool done = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show: watchWindow(); [[fallthrough]];
    case QEvent::Hide:
    case QEvent::WinIdChange:
      if (changed_) changed_();
      break;
    default: break;
  }
  return done;
}

// The backing store holds an older frame than the path put: an expose
// repaints it before Qt flushes it, so the window is never left showing it.
bool VideoSurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Expose) {
    update();
    if (changed_) changed_();
  }
  return QWidget::eventFilter(watched, event);
}

void VideoSurface::paintEvent(QPaintEvent*) {
  if (latest_)
    if (QImage latest = latest_(); !latest.isNull()) image_ = std::move(latest);
  QPainter painter(this);
  const QRect picture = pictureRect();
  if (image_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (picture != rect()) {
    const QRegion bars = QRegion(rect()).subtracted(picture);
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
  }
  painter.drawImage(picture, image_);
  for (const Layer* layer : {&overlay_, &message_})
    if (layer->shown()) painter.drawImage(layer->rect(picture), layer->image);
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (changed_) changed_();
}

VideoOutput::VideoOutput(const QString& caption, QSize naturalSize, QObject* parent)
    : VideoOutput(caption, naturalSize, picturePath(), parent) {}

VideoOutput::VideoOutput(const QString& caption, QSize naturalSize, PicturePath& path, QObject* parent)
    : QObject(parent), window_(std::make_unique<VideoSurface>()), path_(&path), picture_(naturalSize) {
  window_->setPath(path_);
  window_->setWindowTitle(caption);
  // The controls answer its keys, clicks and drops (mci.h).
  window_->setProperty(kPictureWindowProperty, true);
  window_->setAcceptDrops(true);
  window_->setAspect(naturalSize);
  const QRect place = ownPlace(naturalSize);
  window_->setGeometry(place);
  window_->setChanged([this] { surfaceChanged(); });
  window_->setLatest([this] { return latest(); });
  drawSize_ = place.size();
  messageEnd_.setSingleShot(true);
  connect(&messageEnd_, &QTimer::timeout, this, [this] { showMessage({}, {}); });
}

// On the screen of the window in use and clear of it where there is room,
// inside the frame that the window manager gave the windows already
// decorated (none before the first).
QRect VideoOutput::ownPlace(QSize picture) {
  QWidget* near = QApplication::activeWindow();
  QMargins frame;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == window_.get()) continue;
    if (!near) near = w;
    const QRect outer = w->frameGeometry(), inner = w->geometry();
    if (outer != inner) {
      frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom());
      break;
    }
  }
  // Before any window is decorated (a file opened from the command line) the
  // frame is not known yet: allow for a usual one, so that the title bar is
  // not placed off the screen.
  if (frame.isNull()) {
    const int border = 4;
    frame = QMargins(border, QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
  }
  QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {QPoint(0, 0), picture};
  return fitWindow(picture, screen->availableGeometry(), frame, near ? near->frameGeometry() : QRect());
}

VideoOutput::~VideoOutput() {
  {
    std::lock_guard lane(laneMutex_);
    lane_ = {};
  }
  // The window goes after the mailbox: it must not call back into it.
  window_->setChanged({});
  window_->setLatest({});
  if (target_) target_->removeEventFilter(this);
  dropOverlay();  // the target outlives us; our surface must not
}

ErrorCode VideoOutput::setTarget(QWidget* target) {
  if (target) {
    if (target->width() < 1 || target->height() < 1) return MCIERR_TARGET_REFUSED;
    for (QWidget* w = target; w; w = w->parentWidget())
      if (qobject_cast<VideoSurface*>(w)) return MCIERR_TARGET_REFUSED;
  }
  const bool sameTarget = target && !own_ && target_ == target;
  if (!sameTarget) {
    if (target_) target_->removeEventFilter(this);
    dropOverlay();
    target_ = target;
    own_ = !target;
    if (target) {
      // The picture leaves the screen it filled; it comes back at its placed size.
      window_->setWindowState(window_->windowState() & ~Qt::WindowFullScreen);
      window_->hide();
      overlay_ = new VideoSurface(target);
      overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
      overlay_->setGeometry(target->rect());
      overlay_->setImage(latest());
      overlay_->setChanged([this] { surfaceChanged(); });
      overlay_->setLatest([this] { return latest(); });
      overlay_->raise();
      target->installEventFilter(this);
    } else {
      window_->setImage(latest());
    }
    showActive();
  }
  updateDrawSize();
  updateLane();
  refreshOverlay();
  return MCIERR_NONE;
}

void VideoOutput::setOverlay(Overlay overlay) {
  drawOver_ = std::move(overlay);
  updateLane();
  refreshOverlay();
}

// Never drawn where the picture cannot be seen (the one-pixel strip).
void VideoOutput::refreshOverlay() {
  VideoSurface* surface = active();
  if (!surface) return;
  const QSize size = drawSize();
  const std::int64_t index = presented().index;
  surface->setOverlay(drawOver_ && index >= 0 && canBeSeen(size, picture_) ? drawOver_(index, size) : QImage(), size);
  surface->setMessage(canBeSeen(size, picture_) ? messageAt(size) : QImage(), size);
}

QImage VideoOutput::messageAt(QSize size) {
  if (size != messageSize_ || (messageDrawn_.isNull() && !message_.isEmpty())) {
    messageDrawn_ = drawScreenMessage(message_, size);
    messageSize_ = size;
  }
  return messageDrawn_;
}

namespace {

std::function<void(const QString&)>& messageTap() {
  static std::function<void(const QString&)> tap;
  return tap;
}

}  // namespace

void setMessageTap(std::function<void(const QString& text)> tap) { messageTap() = std::move(tap); }

void VideoOutput::showMessage(const QString& text, std::chrono::milliseconds duration) {
  if (messageTap() && !text.isEmpty()) messageTap()(text);
  message_ = text;
  messageDrawn_ = QImage();
  if (text.isEmpty() || duration.count() <= 0) {
    message_.clear();
    messageEnd_.stop();
  } else {
    messageEnd_.start(duration);
  }
  // The lane puts frames with nothing laid over them: it closes while the message shows.
  updateLane();
  refreshOverlay();
}

void VideoOutput::showOwnWindow() {
  if (own_ && !window_->isVisible()) showActive();
}

void VideoOutput::await(std::uint64_t serial) {
  std::lock_guard lock(mailboxMutex_);
  awaited_ = serial;
}

bool VideoOutput::holdsAwaited() const { return awaited_ == 0 || (!latest_.isNull() && latestSerial_ >= awaited_); }

void VideoOutput::showActive() {
  VideoSurface* surface = active();
  if (!surface) return;
  bool ready = false;
  {
    std::lock_guard lock(mailboxMutex_);
    ready = holdsAwaited();
  }
  showPending_ = !ready;
  if (ready) surface->show();
}

bool VideoOutput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == QEvent::Resize && overlay_)
    overlay_->setGeometry(target_->rect());
  return QObject::eventFilter(watched, event);
}

VideoSurface* VideoOutput::active() const { return own_ ? window_.get() : overlay_.data(); }

// Its going tells nobody: this may be half gone.
void VideoOutput::dropOverlay() {
  if (overlay_) overlay_->setChanged({});
  delete overlay_.data();
}

void VideoOutput::surfaceChanged() {
  updateDrawSize();
  updateLane();
}

// Open only while a frame put as it is drawn is the whole of what the own
// window must show; anything else goes by delivery as before.
void VideoOutput::updateLane() {
  Lane lane;
  if (own_ && !drawOver_ && message_.isEmpty() && path_->putsFromAnyThread() && window_->takesPuts()) {
    const QRect picture = window_->pictureRect();
    lane = {window_->winId(), picture.topLeft(), picture.size()};
  }
  std::lock_guard lock(laneMutex_);
  lane_ = lane;
}

QImage VideoOutput::latest() const {
  std::lock_guard lock(mailboxMutex_);
  return latest_;
}

void VideoOutput::updateDrawSize() {
  VideoSurface* surface = active();
  if (!surface) return;
  const qreal ratio = surface->devicePixelRatioF();
  const QRect picture = surface->pictureRect();
  const QSize size(static_cast<int>(std::lround(picture.width() * ratio)),
                   static_cast<int>(std::lround(picture.height() * ratio)));
  {
    std::lock_guard lock(mailboxMutex_);
    if (size == drawSize_) return;
    drawSize_ = size;
  }
  if (drawSizeChanged_) drawSizeChanged_();
}

QSize VideoOutput::drawSize() const {
  std::lock_guard lock(mailboxMutex_);
  return drawSize_;
}

bool VideoOutput::present(QImage image, std::uint64_t serial, std::int64_t index) {
  bool post = false;
  {
    std::lock_guard lane(laneMutex_);
    {
      std::lock_guard lock(mailboxMutex_);
      if (serial < awaited_) return false;  // superseded before it could be shown
    }
    // Through the lane nothing is laid over the picture: a moved index needs no delivery either.
    const bool put = lane_.window && (image.isNull() || (image.size() == lane_.size &&
                                                         path_->put(lane_.window, image, lane_.at, {}, 0)));
    std::lock_guard lock(mailboxMutex_);
    if (!image.isNull()) {
      latest_ = std::move(image);
      latestSerial_ = serial;
      undelivered_ = !put;
    } else if (!latest_.isNull()) {
      latestSerial_ = serial;  // the picture kept is this request's frame too
    }
    presented_ = {serial, index};
    post = !put && !deliveryPosted_;
    if (post) deliveryPosted_ = true;
  }
  // Posted events die with this object, so a delivery never outlives it.
  if (post) QMetaObject::invokeMethod(this, &VideoOutput::deliver, Qt::QueuedConnection);
  return true;
}

VideoOutput::Presented VideoOutput::presented() const {
  std::lock_guard lock(mailboxMutex_);
  return presented_;
}

void VideoOutput::deliver() {
  {
    // Under the lane's lock: a frame that the video thread puts meanwhile goes after this one.
    std::lock_guard lane(laneMutex_);
    QImage fresh;  // null: only the index moved on
    {
      std::lock_guard lock(mailboxMutex_);
      deliveryPosted_ = false;
      if (undelivered_) fresh = latest_;
      undelivered_ = false;
    }
    if (VideoSurface* surface = active(); surface && !fresh.isNull()) surface->setImage(fresh);
  }
  if (showPending_) showActive();
  refreshOverlay();
}

}  // namespace mci
