#include "label.h"

#include <QEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::NoFocus);
  setTextFormat(Qt::PlainText);
}

void TLabel::setCaption(const QString& caption) {
  setText(caption);
  adjustSize();
}

void TLabel::setFontHeight(int pixels) {
  fontHeight_ = pixels;
  setFont(Graphics::withPixelHeight(font(), pixels));
}

void TLabel::setFontColor(TColor color) {
  fontColor_ = color;
  Graphics::setPaletteColor(*this, QPalette::WindowText, color);
}

void TLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) adjustSize();
  QLabel::changeEvent(event);
}
