// The path from the root down to the open directory, then its
// subdirectories; opening a row (double-click or Enter) moves there, and the
// linked file list follows.
#pragma once

#include <QListWidget>
#include <QPointer>

class TFileListBox;
class QStyledItemDelegate;

class TDirectoryListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)
  Q_PROPERTY(QString FileList READ FileList WRITE setFileList)
  Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)

 public:
  // Each row's full path and its depth below the root (the root is 0).
  static constexpr int PathRole = Qt::UserRole;
  static constexpr int DepthRole = Qt::UserRole + 1;

  explicit TDirectoryListBox(QWidget* parent = nullptr);

  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int height);
  // Object name of the file list in the same window; looked up on first use.
  QString FileList() const { return fileList_; }
  void setFileList(const QString& name);
  TFileListBox* LinkedFileList();

  QString Directory() const { return directory_; }
  // Opens `path` and moves the file list there. Throws Exception when the
  // directory cannot be read; nothing changes then.
  void setDirectory(const QString& path);

 signals:
  // The open directory changed.
  void OnChange();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const QString& path, const QStringList& subdirectories);
  void openRow(QListWidgetItem* item);
  void selectOpenRow();

  int itemHeight_ = 16;
  QString fileList_;
  QPointer<TFileListBox> linked_;
  QString directory_;
  QStyledItemDelegate* rows_ = nullptr;
};
