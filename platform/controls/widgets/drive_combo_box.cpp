#include "drive_combo_box.h"

#include "application/accessibility.h"
#include "application.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#include "directory_list_box.h"
#include "drives.h"
#include "exceptions.h"
#include "widgets/glyphs.h"

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  accessibility::install();
  setAccessibleName(QStringLiteral("Drives"));
  setEditable(false);
  fillDrives();
  // The drive holding the working directory starts there.
  if (!drive_.isEmpty()) current_.insert(drive_, QDir::currentPath());
  connect(this, &QComboBox::activated, this, &TDriveComboBox::choose);
}

void TDriveComboBox::fillDrives() {
  drives_ = MountedDrives();
  const QSignalBlocker quiet(this);
  clear();
  for (const DriveInfo& drive : drives_) {
    const QString root = QDir::toNativeSeparators(drive.root);
    const QString text = drive.label.isEmpty() ? root : QStringLiteral("%1 [%2]").arg(root, drive.label);
    addItem(DriveGlyph(drive.kind), text, drive.root);
  }
  // The drive chosen before, else the one holding the directory list's or the working directory.
  QString keep = drive_;
  if (findData(keep, RootRole) < 0) {
    const QString where = linked_ ? linked_->Directory() : QDir::currentPath();
    const qsizetype holding = DriveHolding(drives_, where);
    keep = holding >= 0 ? drives_[holding].root : QString();
  }
  setCurrentIndex(findData(keep, RootRole));
  drive_ = currentData(RootRole).toString();
}

void TDriveComboBox::setDirList(const QString& name) {
  dirList_ = name;
  if (linked_) disconnect(linked_, nullptr, this, nullptr);
  linked_.clear();
}

TDirectoryListBox* TDriveComboBox::LinkedDirList() {
  if (!linked_ && !dirList_.isEmpty()) {
    linked_ = window()->findChild<TDirectoryListBox*>(dirList_);
    if (linked_) {
      connect(linked_, &TDirectoryListBox::OnChange, this, &TDriveComboBox::follow);
      follow();
    }
  }
  return linked_;
}

void TDriveComboBox::setDrive(const QString& root) {
  const int index = findData(root, RootRole);
  if (index < 0) throw Exception(QStringLiteral("No drive is mounted at %1").arg(QDir::toNativeSeparators(root)));
  if (root == drive_) return;  // the lists and their selection stay as they are
  if (TDirectoryListBox* dirs = LinkedDirList()) {
    // The last directory may have gone since; the mount point stands in.
    QString target = DriveDirectory(root);
    if (!QFileInfo(target).isDir()) target = root;
    dirs->setDirectory(target);  // follow() shows the drive
  }
  showDrive(root);
}

void TDriveComboBox::choose(int index) {
  const QString root = itemData(index, RootRole).toString();
  try {
    setDrive(root);
  } catch (const Exception& error) {
    showDrive(drive_);
    if (Application) Application->HandleException(error);
  }
}

// The directory list moved: note the directory as its drive's current one
// and show that drive.
void TDriveComboBox::follow() {
  if (!linked_) return;
  const QString directory = linked_->Directory();
  const qsizetype holding = DriveHolding(drives_, directory);
  if (holding < 0) return;
  current_.insert(drives_[holding].root, directory);
  showDrive(drives_[holding].root);
}

void TDriveComboBox::showDrive(const QString& root) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(findData(root, RootRole));
  drive_ = root;
}

void TDriveComboBox::showEvent(QShowEvent* event) {
  LinkedDirList();  // start following the directory list before anyone moves it
  QComboBox::showEvent(event);
}

void TDriveComboBox::showPopup() {
  fillDrives();
  QComboBox::showPopup();
}
