// Lists the regular files of a directory that match a mask, sorted by name
// as the user's locale sorts, case ignored; hidden files are left out.
#pragma once

#include <QListWidget>
#include <QLocale>
#include <QThreadPool>
#include <memory>

class QStyledItemDelegate;

class TFileListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE setItemHeight)
  Q_PROPERTY(QString Mask READ Mask WRITE setMask)
  Q_PROPERTY(QString Directory READ Directory WRITE setDirectory)

 public:
  // A directory with at most this many entries is read and shown at once.
  // A larger one is read and sorted on a worker thread and shown when ready
  // (Filling() until then), so that the event loop never waits on it.
  static constexpr int kSyncEntryLimit = 10000;

  explicit TFileListBox(QWidget* parent = nullptr);
  ~TFileListBox() override;

  int ItemHeight() const { return itemHeight_; }
  void setItemHeight(int height);
  QString Mask() const { return mask_; }
  // Refills only when the mask differs.
  void setMask(const QString& mask);
  QString Directory() const { return directory_; }
  // Refills, also when the directory is the same one.
  void setDirectory(const QString& directory);
  // Full path of the selected item, or empty.
  QString FileName() const;
  // Reads the directory again; leaves no item selected.
  void Update();
  bool Filling() const { return scan_ != nullptr; }

  // Sorts names as the list does.
  static void SortNames(QStringList& names, const QLocale& locale = QLocale());

 signals:
  // A double-click anywhere in the list, or Enter on the row under the focus
  // mark (selected first if nothing is).
  void OnDblClick();
  // The items of a refill are in place.
  void OnFilled();

 protected:
  void showEvent(QShowEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Scan;
  void refill();
  void finish(const std::shared_ptr<Scan>& scan, const QStringList& names);

  int itemHeight_ = 16;
  QString mask_ = QStringLiteral("*.*");
  QString directory_;
  bool filled_ = false;
  QStyledItemDelegate* rows_ = nullptr;
  // UI thread only. The one scan whose result is still wanted; a worker
  // holds its own reference and hands the names back through a queued call
  // on this object, at most one result per scan.
  std::shared_ptr<Scan> scan_;
  QThreadPool workers_;  // one thread; waited for on destruction
};
