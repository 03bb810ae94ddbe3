// The form: a top-level window whose controls sit at fixed places of its
// client area. Nothing moves on resize; when the window is smaller than its
// controls, scroll bars appear (AutoScroll).
#pragma once

#include <QWidget>

#include "graphics.h"

class QScrollBar;

// Changing Position or Scaled only stores the value, and Caption goes straight to the window
// title; the setters for size, colour, font and AutoScroll are defined out of line.
class TForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(int Width READ Width WRITE setWidth)
  Q_PROPERTY(int Height READ Height WRITE setHeight)
  Q_PROPERTY(TPosition Position READ Position WRITE setPosition)
  Q_PROPERTY(TColor Color READ Color WRITE setColor)
  Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)
  Q_PROPERTY(TColor FontColor READ FontColor WRITE setFontColor)
  Q_PROPERTY(bool Scaled READ Scaled WRITE setScaled)
  Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE setAutoScroll)

 public:
  enum TPosition { poDesigned, poScreenCenter };
  // Registers the names with the meta-object system, so that the Position property can be read and
  // written as text such as "poScreenCenter".
  Q_ENUM(TPosition)

  explicit TForm(QWidget* parent = nullptr);

  QString Caption() const { return windowTitle(); }
  // The title lives in QWidget alone, so a direct setWindowTitle shows in Caption too and no
  // second copy can go stale.
  void setCaption(const QString& caption) { setWindowTitle(caption); }
  // Outer size, frame included.
  int Width() const { return outerWidth_; }
  void setWidth(int width);
  int Height() const { return outerHeight_; }
  void setHeight(int height);
  TPosition Position() const { return position_; }
  // Moves nothing by itself, even on a visible window.
  void setPosition(TPosition position) { position_ = position; }
  TColor Color() const { return color_; }
  void setColor(TColor color);
  int FontHeight() const { return fontHeight_; }
  void setFontHeight(int pixels);
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor color);
  bool Scaled() const { return scaled_; }
  void setScaled(bool scaled) { scaled_ = scaled; }
  bool AutoScroll() const { return autoScroll_; }
  void setAutoScroll(bool on);

  // The area the controls cover, unscrolled.
  QSize controlExtent() const;
  QScrollBar* horizontalScrollBar() const { return hbar_; }
  QScrollBar* verticalScrollBar() const { return vbar_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyOuterSize();
  void centre();
  void updateScrollBars();
  void scrollTo(int x, int y);

  // Kept apart from QWidget::width() and height(), which leave the frame out: a client area 300
  // wide with borders of 4 on both sides is 308 here. Both are 0 until set, and the getters return
  // these numbers rather than the live geometry.
  int outerWidth_ = 0;
  int outerHeight_ = 0;
  TPosition position_ = poDesigned;
  // A name, not an RGB value; the initialiser fills the field only and leaves the widget's palette
  // alone.
  TColor color_ = Graphics::clBtnFace;
  int fontHeight_ = 0;
  TColor fontColor_ = Graphics::clWindowText;
  bool scaled_ = true;
  bool autoScroll_ = true;
  bool shown_ = false;
  bool frameApplied_ = false;
  bool activated_ = false;
  // Starts at (0, 0), the unscrolled place.
  QPoint offset_;  // how far the controls are scrolled
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
};
