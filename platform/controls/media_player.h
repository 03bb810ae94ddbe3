// The media player control: a bar of nine buttons acting on one device of the
// multimedia layer, and the operations that the form's handlers call.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class TMediaPlayer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString FileName READ FileName WRITE setFileName)

 public:
  explicit TMediaPlayer(QWidget* parent = nullptr);
  ~TMediaPlayer() override;

  QString FileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }
  QWidget* Display() const { return display_; }
  void setDisplay(QWidget* target) { display_ = target; }

  void Open();
  void Close();
  void Play();
  std::int64_t Position() const { return 0; }
  void setPosition(std::int64_t) {}
  std::int64_t Length() const { return 0; }
  unsigned DeviceID() const { return 0; }

 private:
  QString fileName_;
  QWidget* display_ = nullptr;
};
