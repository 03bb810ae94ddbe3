// Lists the regular files of a directory that match a mask.
#pragma once

#include <QListWidget>

class TFileListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)
  Q_PROPERTY(QString Mask READ Mask WRITE setMask)
  Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)

 public:
  explicit TFileListBox(QWidget* parent = nullptr);
  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int height) { itemHeight_ = height; }
  QString Mask() const { return mask_; }
  void setMask(const QString& mask) { mask_ = mask; }
  QString Directory() const { return directory_; }
  void setDirectory(const QString& directory) { directory_ = directory; }
  // Full path of the selected item, or empty.
  QString FileName() const { return {}; }

 signals:
  void OnDblClick();

 private:
  int itemHeight_ = 16;
  QString mask_ = QStringLiteral("*.*");
  QString directory_;
};
