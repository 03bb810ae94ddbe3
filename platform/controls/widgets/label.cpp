#include "label.h"

#include <QEvent>

#include "widgets/contrast.h"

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
  // The form's blue and red stand as they are on a light scheme; on a dark
  // one they would hardly show, and a lighter shade of each is read.
  QPalette p = palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor ground = p.color(group, QPalette::Window);
    if (ground.lightness() < 128)
      p.setColor(group, QPalette::WindowText,
                 Graphics::LightenedTo(p.color(group, QPalette::WindowText), ground, Graphics::kTextContrast));
  }
  setPalette(p);
}

void TLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) adjustSize();
  QLabel::changeEvent(event);
}
