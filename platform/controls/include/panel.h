// A plain panel; also a display target into which a device may draw.
#pragma once

#include <QFrame>

class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE setBevelOuter)
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)

 public:
  enum TBevelCut { bvNone, bvLowered, bvRaised };
  Q_ENUM(TBevelCut)

  explicit TPanel(QWidget* parent = nullptr);
  TBevelCut BevelOuter() const { return bevel_; }
  void setBevelOuter(TBevelCut bevel);
  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBevelCut bevel_ = bvRaised;
  QString caption_;
};
