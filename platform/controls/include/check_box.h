// A check box whose OnClick fires on every change of state, by mouse,
// keyboard or program.
#pragma once

#include <QCheckBox>

class TCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(bool Checked READ Checked WRITE setChecked)

 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  QString Caption() const { return text(); }
  void setCaption(const QString& caption) { setText(caption); }
  bool Checked() const { return isChecked(); }

 signals:
  void OnClick();
};
