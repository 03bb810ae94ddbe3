// Files dropped on the main window or on the device's own picture window are
// opened as a file named on the command line is. Only file: URLs of this
// machine are taken; any other URL is refused with an error box and never
// fetched.
//
// Threads: the user-interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class FileDrop : public QObject {
  Q_OBJECT

 public:
  using Open = std::function<void(const QString& path)>;
  // Owned by `window`, which it makes accept drops.
  FileDrop(QWidget* window, Open open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;  // the parent
  Open open_;
};
