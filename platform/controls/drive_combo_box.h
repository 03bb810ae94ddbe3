// The mounted file systems; DirList follows the chosen one.
#pragma once

#include <QComboBox>

class TDriveComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString DirList READ DirList WRITE setDirList)

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);
  QString DirList() const { return dirList_; }
  void setDirList(const QString& name) { dirList_ = name; }

 private:
  QString dirList_;
};
