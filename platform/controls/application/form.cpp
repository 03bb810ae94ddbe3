/*
 * Keeps a window at a wanted outer size, centres it when asked, and scrolls its child controls.
 * The setters record the outer size; the first show, then the first move or activation that
 * reveals the window manager's frame, turns it into a client size and a position. Resizing works
 * out the two scroll bars from the extent of the controls. The bars' valueChanged signals lead to
 * scrollTo(), which moves the controls and keeps the scrolled distance in offset_.
 */
#include "form.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>

TForm::TForm(QWidget* parent) : QWidget(parent) {
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {hbar_, vbar_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
  }
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int x) { scrollTo(x, offset_.y()); });
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int y) { scrollTo(offset_.x(), y); });
  setAutoFillBackground(true);
  setColor(color_);
}

void TForm::setWidth(int width) {
  outerWidth_ = width;
  resize(width, height());
}

void TForm::setHeight(int height) {
  outerHeight_ = height;
  resize(width(), height);
}

void TForm::setColor(TColor color) {
  color_ = color;
  Graphics::setPaletteColor(*this, QPalette::Window, color);
}

void TForm::setFontHeight(int pixels) {
  fontHeight_ = pixels;
  setFont(Graphics::withPixelHeight(font(), pixels));
}

void TForm::setFontColor(TColor color) {
  fontColor_ = color;
  Graphics::setPaletteColor(*this, QPalette::WindowText, color);
}

void TForm::setAutoScroll(bool on) {
  autoScroll_ = on;
  updateScrollBars();
}

// Adds offset_ back, so the extent does not depend on how far the form is scrolled: a control 100
// wide at x 250, scrolled by 50, reaches 400. With no visible control the empty rectangle gives 0
// by 0.
QSize TForm::controlExtent() const {
  QRect area;
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w == hbar_ || w == vbar_ || w->isWindow() || w->isHidden()) continue;
    area |= w->geometry().translated(offset_);
  }
  return QSize(area.right() + 1, area.bottom() + 1);
}

void TForm::applyOuterSize() {
  // The outer size includes the frame that the window manager draws; before
  // the frame is known (or with no window manager) the client area takes it all.
  const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                       frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  const QSize client(outerWidth_ - frame.left() - frame.right(), outerHeight_ - frame.top() - frame.bottom());
  if (client.isValid() && client != size()) resize(client);
  // With no frame yet this stays false, so a later move or activation tries again.
  if (!frame.isNull()) frameApplied_ = true;
}

void TForm::centre() {
  if (position_ != poScreenCenter) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const QSize outer(outerWidth_ > 0 ? outerWidth_ : frameGeometry().width(),
                    outerHeight_ > 0 ? outerHeight_ : frameGeometry().height());
  move(avail.left() + (avail.width() - outer.width()) / 2, avail.top() + (avail.height() - outer.height()) / 2);
}

void TForm::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, as on restoring; they must not undo where
  // the user put the window.
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    applyOuterSize();
    centre();
  }
  QWidget::showEvent(event);
}

void TForm::moveEvent(QMoveEvent* event) {
  // Frame extents arrive from the window manager after mapping; adjust once.
  if (shown_ && !frameApplied_ && frameGeometry() != geometry()) {
    // applyOuterSize() sets frameApplied_ before centre() moves the window, so the move event this
    // causes does not come back in here.
    applyOuterSize();
    centre();
  }
  QWidget::moveEvent(event);
}

void TForm::resizeEvent(QResizeEvent* event) {
  updateScrollBars();
  QWidget::resizeEvent(event);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    if (shown_ && !frameApplied_ && frameGeometry() != geometry()) {
      applyOuterSize();
      centre();
    }
    // First activation: focus on the first control in tab order.
    if (!focusWidget()) focusNextChild();
  }
  return QWidget::event(event);
}

void TForm::updateScrollBars() {
  if (!hbar_) return;
  // Without autoscroll the extent is invalid (-1 by -1), so both bars hide, their ranges shrink to
  // 0 and the form returns to its origin.
  const QSize extent = autoScroll_ ? controlExtent() : QSize();
  const int barW = vbar_->sizeHint().width();
  const int barH = hbar_->sizeHint().height();
  bool needH = extent.width() > width();
  bool needV = extent.height() > height();
  // Each bar takes room from the other direction.
  if (needH && !needV) needV = extent.height() > height() - barH;
  // With 16-pixel bars, a 390 by 320 extent in a 400 by 300 form needs the vertical bar; that
  // leaves 384 columns, so the horizontal one is needed too.
  if (needV && !needH) needH = extent.width() > width() - barW;
  const int viewW = width() - (needV ? barW : 0);
  const int viewH = height() - (needH ? barH : 0);

  hbar_->setVisible(needH);
  vbar_->setVisible(needV);
  hbar_->setGeometry(0, height() - barH, viewW, barH);
  vbar_->setGeometry(width() - barW, 0, barW, viewH);
  hbar_->setRange(0, needH ? extent.width() - viewW : 0);
  vbar_->setRange(0, needV ? extent.height() - viewH : 0);
  hbar_->setPageStep(viewW);
  vbar_->setPageStep(viewH);
  hbar_->raise();
  vbar_->raise();
  scrollTo(hbar_->value(), vbar_->value());
}

void TForm::scrollTo(int x, int y) {
  const QPoint target(x, y);
  const QPoint delta = offset_ - target;
  if (delta.isNull()) return;
  offset_ = target;
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Hidden controls move too, unlike in controlExtent(), so they are in the right place when
    // shown.
    if (!w || w == hbar_ || w == vbar_ || w->isWindow()) continue;
    w->move(w->pos() + delta);
  }
}
