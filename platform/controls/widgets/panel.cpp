/*
 * A frame that maps its bevel onto Qt's frame styles and draws a centred caption.
 */
#include "panel.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  setBevelOuter(bevel_);
}

void TPanel::setBevelOuter(TBevelCut bevel) {
  bevel_ = bevel;
  switch (bevel) {
    case bvNone: setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
  }
}

void TPanel::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  // The frame is painted first, so that the caption lies on top and only one painter is active on
  // the widget at a time.
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}
