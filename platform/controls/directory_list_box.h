// The path to the open directory and its subdirectories; FileList follows it.
#pragma once

#include <QListWidget>

class TDirectoryListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)
  Q_PROPERTY(QString FileList READ FileList WRITE setFileList)

 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int height) { itemHeight_ = height; }
  QString FileList() const { return fileList_; }
  void setFileList(const QString& name) { fileList_ = name; }

 private:
  int itemHeight_ = 16;
  QString fileList_;
};
