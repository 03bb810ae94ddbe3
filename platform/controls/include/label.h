// A static label that sizes itself to its text.
#pragma once

#include <QLabel>

#include "graphics.h"

// Font height and colour are remembered here as they were set, beside the QFont and QPalette that
// they are applied to. The caption has no field of its own; it is QLabel's text.
class TLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)
  Q_PROPERTY(TColor FontColor READ FontColor WRITE setFontColor)
  Q_PROPERTY(TFontCharset FontCharset READ FontCharset WRITE setFontCharset)

 public:
  explicit TLabel(QWidget* parent = nullptr);

  QString Caption() const { return text(); }
  void setCaption(const QString& caption);
  int FontHeight() const { return fontHeight_; }
  void setFontHeight(int pixels);
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor color);
  TFontCharset FontCharset() const { return charset_; }
  void setFontCharset(TFontCharset charset) { charset_ = charset; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // 0 means that setFontHeight has not been called and the label still has the font it was given
  // or inherited.
  int fontHeight_ = 0;
  TColor fontColor_ = Graphics::clWindowText;
  TFontCharset charset_ = Graphics::DEFAULT_CHARSET;
};
