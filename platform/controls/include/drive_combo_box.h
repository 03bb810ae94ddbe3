// The mounted drives, each drawn with a picture of its kind; choosing one
// moves the linked directory list to that drive's current directory (the one
// last open on it in this run, at first its mount point).
#pragma once

#include <QComboBox>
#include <QHash>
#include <QPointer>

#include "drives.h"

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QString DirList READ DirList WRITE setDirList)
  Q_PROPERTY(QString Drive READ Drive WRITE setDrive)

 public:
  // Each item's mount point.
  static constexpr int RootRole = Qt::UserRole;

  explicit TDriveComboBox(QWidget* parent = nullptr);

  // Object name of the directory list in the same window; looked up on first use.
  QString DirList() const { return dirList_; }
  void setDirList(const QString& name);
  TDirectoryListBox* LinkedDirList();

  // Mount point of the chosen drive.
  QString Drive() const { return drive_; }
  // Chooses the drive mounted at `root` and moves the directory list to its
  // current directory. Throws Exception when there is no such drive or it
  // cannot be read; the choice stays as it was then.
  void setDrive(const QString& root);
  // The drive's current directory in this run.
  QString DriveDirectory(const QString& root) const { return current_.value(root, root); }
  // Lists the drives mounted now, since media come and go while the player runs.
  void showPopup() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillDrives();
  void choose(int index);
  void follow();
  void showDrive(const QString& root);

  QString dirList_;
  QPointer<TDirectoryListBox> linked_;
  QList<DriveInfo> drives_;
  QString drive_;
  QHash<QString, QString> current_;  // mount point -> last open directory
};
